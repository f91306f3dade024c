#version 460
#extension GL_EXT_ray_query : require
#extension GL_EXT_nonuniform_qualifier : require
// Depth pre-pass fragment stage: lays down the nearest opaque surface of every sample, so
// the main pass shades each visible sample once and traces its rays once. Only cut-outs
// have anything to do here: they drop the fragments the main pass drops.

#define LUMENVALE_MAIN_PASS_DESCRIPTORS
#include "scene_records.glsl"
#include "ray_queries.glsl"

layout(location = 3) in vec2 inTexCoord;
layout(location = 4) flat in uint inInstanceIndex;

void main()
{
    int materialIndex = primitives[instances[inInstanceIndex].primitiveIndex].materialIndex;
    if (materialIndex >= 0 && materials[materialIndex].alphaMode == ALPHA_MODE_MASK &&
        surfaceBaseColor(materials[materialIndex], inTexCoord).a < materials[materialIndex].alphaCutoff) {
        discard;
    }
}
