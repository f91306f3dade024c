// The environment prefilter's records and descriptors, for its compute shaders (define
// LUMENVALE_ENVIRONMENT_MAP_DESCRIPTORS) and for whoever reads the irradiance.
#ifndef LUMENVALE_ENVIRONMENT_MAPS_GLSL
#define LUMENVALE_ENVIRONMENT_MAPS_GLSL

#include "environment_maps.h"

// Diffuse irradiance as nine SH coefficients (rgb, w unused), already convolved with the
// clamped cosine: E(n) = sum of coefficients[i].rgb * basis i (render/core/ImageBasedLight.h).
// The same in std140 and std430. C++ twin: IrradianceShRecord in render/EnvironmentMaps.h;
// one does not change without the other.
struct IrradianceShRecord {
    vec4 coefficients[9]; // 0
};

#ifdef LUMENVALE_ENVIRONMENT_MAP_DESCRIPTORS
// C++ twin: EnvironmentPushConstants in render/EnvironmentMaps.h; change both together.
layout(std430, push_constant) uniform EnvironmentPushBlock {
    uint faceSize;    // 0: texels a side of the cube level written
    float roughness;  // 4: perceptual roughness of that level
    uint sampleCount; // 8: GGX samples a texel
    uint sourceLevel; // 12: the source level the SH projection reads
} environmentPush;

layout(set = ENVIRONMENT_SET, binding = ENVIRONMENT_BINDING_SOURCE) uniform sampler2D environmentSource;

layout(std430, set = ENVIRONMENT_SET, binding = ENVIRONMENT_BINDING_SH) buffer IrradianceShBuffer {
    IrradianceShRecord irradianceSh;
};
#endif

#endif
