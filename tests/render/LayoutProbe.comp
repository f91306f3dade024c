#version 460
// Uses every shared record so the compiled module carries their offsets; the layout test
// compares those with the C++ declarations. Never run.
#extension GL_EXT_ray_query : require
#define LUMENVALE_MAIN_PASS_DESCRIPTORS
#define LUMENVALE_POST_PUSH_CONSTANTS
#include "scene_records.glsl"

layout(local_size_x = 1) in;
layout(std430, set = 3, binding = 0) buffer Sink {
    float sink[];
};

void main()
{
    sink[0] = vertices[0].tangent.w + primitives[0].boundsMax.z + instances[0].model[3][0];
    sink[1] = materials[0].roughnessFactor + pointLights[0].range + spotLights[0].outerConeAngle;
    sink[2] = camera.pad1.y + post.params.w + float(indices[0]);
}
