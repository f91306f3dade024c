#version 460
#extension GL_EXT_ray_query : require
#extension GL_EXT_nonuniform_qualifier : require
// Depth pre-pass fragment stage: lays down the nearest opaque surface of every sample, so
// the main pass shades each visible sample once and traces its rays once. The pipelines cull
// no faces, so this drops what the main pass drops: back faces of single-sided materials, and
// cut-outs below their cutoff.

#define LUMENVALE_MAIN_PASS_DESCRIPTORS
#include "scene_records.glsl"
#include "ray_queries.glsl"

layout(location = 3) in vec2 inTexCoord;
layout(location = 4) flat in uint inInstanceIndex;
layout(location = 7) in vec2 inTexCoord1;
layout(location = 8) in vec4 inColor;

void main()
{
    int materialIndex = primitives[instances[inInstanceIndex].primitiveIndex].materialIndex;
    if (materialIndex < 0) {
        // glTF's default material is single-sided and opaque.
        if (!gl_FrontFacing) {
            discard;
        }
        return;
    }
    if (!gl_FrontFacing && materials[materialIndex].doubleSided == 0) {
        discard;
    }
    if (materials[materialIndex].alphaMode == ALPHA_MODE_MASK &&
        surfaceBaseColor(materials[materialIndex], materialIndex, inTexCoord, inTexCoord1, inColor).a <
            materials[materialIndex].alphaCutoff) {
        discard;
    }
}
