#version 460
// Main pass vertex stage: places each vertex of the drawn instance in the world and on
// screen, and hands the fragment stage what it shades with and what motion needs.
// Draws have firstInstance = the MeshInstance index, so gl_InstanceIndex selects the record.

#define LUMENVALE_VERTEX_DESCRIPTORS
#include "scene_records.glsl"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inTexCoord;
layout(location = 3) in vec4 inTangent;
layout(location = 4) in vec2 inTexCoord1;
layout(location = 5) in vec4 inColor; // COLOR_0, unorm16 rgba

layout(location = 0) out vec3 outWorldPosition;
layout(location = 1) out vec3 outNormal;
layout(location = 2) out vec4 outTangent; // w: bitangent sign
layout(location = 3) out vec2 outTexCoord;
layout(location = 4) flat out uint outInstanceIndex;
layout(location = 5) out vec4 outClipPosition;
layout(location = 6) out vec4 outPreviousClipPosition;
layout(location = 7) out vec2 outTexCoord1;
layout(location = 8) out vec4 outColor;

// The depth pre-pass and the main pass run this stage for the same draws; the main pass keeps
// only samples at exactly the depth the pre-pass wrote.
invariant gl_Position;

void main()
{
    MeshInstance instance = instances[gl_InstanceIndex];
    vec4 world = instance.model * vec4(inPosition, 1.0);

    // Normals take the inverse transpose (inverseModel is stored untransposed, so multiply
    // on the left); tangents follow the surface, so they take the model matrix itself.
    outNormal = inNormal * mat3(instance.inverseModel);
    outTangent = vec4(mat3(instance.model) * inTangent.xyz, inTangent.w);
    outWorldPosition = world.xyz;
    outTexCoord = inTexCoord;
    outTexCoord1 = inTexCoord1;
    outColor = inColor;
    outInstanceIndex = uint(gl_InstanceIndex);

    vec4 clip = camera.proj * (camera.view * world);
    outClipPosition = clip;
    // Camera motion only: the previous model matrix of a moving instance is not kept.
    outPreviousClipPosition = camera.prevProj * (camera.prevView * world);
    gl_Position = clip;
}
