// Numbers the environment prefilter shares between its compute shaders and
// render/EnvironmentMaps.cpp: included from both, written once.
#ifndef LUMENVALE_ENVIRONMENT_MAPS_H
#define LUMENVALE_ENVIRONMENT_MAPS_H

// The prefilter's one descriptor set, used by all three of its passes.
#define ENVIRONMENT_SET 0
#define ENVIRONMENT_BINDING_SOURCE 0 // the equirectangular source, every mip level
#define ENVIRONMENT_BINDING_TARGET 1 // storage image written: one cube level, or the BRDF table
#define ENVIRONMENT_BINDING_SH 2     // IrradianceShRecord

// Invocations a side of a work group of the image passes, and of the SH reduction's one group.
#define ENVIRONMENT_GROUP_SIZE 8
#define ENVIRONMENT_SH_GROUP_SIZE 64

// Hammersley points per BRDF-table texel; the table is fixed per build.
#define ENVIRONMENT_BRDF_SAMPLES 512

// Mip bias of filtered importance sampling. Krivanek and Colbert 2008 add 1 for smoothness;
// with 256 samples 0 already hides a small bright source and keeps the lobe 2-3x closer to
// the brute-force reference (tests/gpu/EnvironmentMapsTest.cpp).
#define ENVIRONMENT_FIS_LOD_BIAS 0.0

#endif
