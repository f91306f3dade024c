#pragma once

#include <cstdint>
#include <span>

#include "Scene.h"
#include "TraversalModel.h"

// What the main pass's ray queries cost on lavapipe for one view, estimated on the host:
// one camera ray per cell of a grid, and from each surface it finds (the sky aside) the
// sun's shadow ray and one mirror reflection ray, traced through TraversalModel with the
// masks, flags and candidate rules of shaders/include/ray_queries.glsl. Lit surfaces also
// cast a shadow ray to each shadow-casting point light within its range and each spot
// light within its range whose outer cone holds them (a range of 0 reaches everywhere),
// facing the light, ending 0.999 of the way there, as
// directLighting in shaders/fragment_shader.frag does. Its skips that need the material
// (a light adding under MIN_LIGHT_RADIANCE or SHADOW_VISIBLE_FRACTION) are not modelled,
// so those counts are an upper bound. Alpha cut-outs are not sampled: a non-opaque
// candidate counts as solid, except where the shadow rule skips the sky and unlit
// surfaces. Positions are the rest pose the bottom levels are built from.

// The scene's instances as the upload would hand them to the driver, in `order` (every
// instance in file order when empty): one mesh per primitive, the instance's index as its id.
TraversalScene traversalSceneOf(const Scene& scene, std::span<const uint32_t> order = {});

struct RayKindWork {
    uint64_t rays = 0;
    uint64_t hits = 0;
    TraversalCounts counts;
};

struct RayWork {
    RayKindWork camera;
    RayKindWork sun;   // shadow rays toward the sun
    RayKindWork point; // shadow rays toward point lights, all lights together
    RayKindWork spot;  // shadow rays toward spot lights
    RayKindWork reflection;
};

// Rays through the centres of a width x height grid over scene.camera's view.
RayWork sampleRayWork(const Scene& scene, const TraversalScene& traversal, uint32_t width, uint32_t height,
                      bool nearChildFirst = true);
