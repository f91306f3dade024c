#version 460
// Uses every shared record so the compiled module carries their offsets; the layout test
// compares those with the C++ declarations. Never run.
#extension GL_EXT_ray_query : require
#define LUMENVALE_MAIN_PASS_DESCRIPTORS
#define LUMENVALE_POST_PUSH_CONSTANTS
#include "scene_records.glsl"
#include "overlay_records.glsl"

layout(local_size_x = 1) in;
layout(std430, set = 3, binding = 0) buffer Sink {
    float sink[];
};
// The deformation pass's records, declared here rather than through its descriptors, whose
// vertex list and push constants would clash with the main pass's and the post chain's.
layout(std430, set = 3, binding = 1) readonly buffer DeformJobProbe {
    DeformJob deformJobs[];
};
layout(std430, set = 3, binding = 2) readonly buffer InfluenceProbe {
    VertexInfluence vertexInfluences[];
};
layout(std430, set = 3, binding = 3) readonly buffer DeltaProbe {
    MorphDelta morphDeltas[];
};
// The overlay's push constants, in a buffer: the post chain's block holds the push range.
layout(std430, set = 3, binding = 4) readonly buffer OverlayProbe {
    OverlayPushConstants overlayProbes[];
};

void main()
{
    sink[0] = vertices[0].tangent.w + primitives[0].boundsMax.z + instances[0].model[3][0];
    sink[1] = materials[0].roughnessFactor + pointLights[0].range + spotLights[0].outerConeAngle;
    sink[2] = camera.pad1.y + post.params.w + float(indices[0]);
    sink[3] = float(deformJobs[0].pad2) + vertexInfluences[0].weights.w + morphDeltas[0].tangent.w;
    sink[4] = float(environment.pad1) + environmentSh.coefficients[8].w;
    sink[5] = overlayProbes[0].translate.y + float(overlayProbes[0].pad0);
}
