#version 460
// Deformation pass: one dispatch per deformed instance. Each invocation morphs one rest
// vertex by the weighted target deltas, then moves it by the weighted sum of its joints'
// matrices (the node's matrix when it has no skin or no weight), and writes it, in world
// space, to the instance's own vertices. The same arithmetic as the CPU deformer.

#define LUMENVALE_DEFORM_DESCRIPTORS
#include "scene_records.glsl"

layout(local_size_x = DEFORM_GROUP_SIZE) in;

vec3 unitOrZero(vec3 v)
{
    float len = length(v);
    return len > 0.0 ? v / len : vec3(0.0);
}

void main()
{
    DeformJob job = jobs[deformPush.job];
    uint i = gl_GlobalInvocationID.x;
    if (i >= job.vertexCount) {
        return;
    }
    Vertex v = vertices[job.sourceVertex + i];
    vec3 position = vertexPosition(v);
    vec3 normal = vertexNormal(v);
    vec3 tangent = v.tangent.xyz;
    for (uint t = 0u; t < job.targetCount; ++t) {
        float w = weights[job.firstWeight + t];
        if (w != 0.0) {
            MorphDelta d = deltas[job.firstDelta + t * job.vertexCount + i];
            position += w * d.position.xyz;
            normal += w * d.normal.xyz;
            tangent += w * d.tangent.xyz;
        }
    }

    mat4 m = matrices[job.nodeMatrix];
    if (job.firstInfluence >= 0) {
        VertexInfluence influence = influences[uint(job.firstInfluence) + i];
        if (dot(influence.weights, vec4(1.0)) > 0.0) {
            m = mat4(0.0);
            for (int k = 0; k < 4; ++k) {
                if (influence.weights[k] != 0.0) {
                    m += influence.weights[k] * matrices[job.firstJoint + influence.joints[k]];
                }
            }
        }
    }

    // Normals by the cofactor matrix (the inverse transpose up to a positive factor, sign
    // kept for mirroring matrices); tangents follow the surface.
    mat3 m3 = mat3(m);
    mat3 cofactor = mat3(cross(m3[1], m3[2]), cross(m3[2], m3[0]), cross(m3[0], m3[1]));
    if (dot(m3[0], cofactor[0]) < 0.0) {
        cofactor = -cofactor;
    }
    vec3 worldPosition = (m * vec4(position, 1.0)).xyz;
    vec3 worldNormal = unitOrZero(cofactor * normal);
    vec3 worldTangent = unitOrZero(m3 * tangent);

    Vertex outVertex;
    outVertex.position = float[3](worldPosition.x, worldPosition.y, worldPosition.z);
    outVertex.normal = float[3](worldNormal.x, worldNormal.y, worldNormal.z);
    outVertex.texCoord = v.texCoord;
    outVertex.texCoord1 = v.texCoord1;
    outVertex.color = v.color;
    outVertex.tangent = vec4(worldTangent, v.tangent.w);
    vertices[job.targetVertex + i] = outVertex;
}
