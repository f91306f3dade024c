#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Scene.h"

// The deformation pass's records, read by shaders/deform.comp through the declarations in
// shaders/include/scene_records.glsl; sizes and offsets pinned here.

// One deformed instance: which vertices to deform into which, and where its data sits.
struct DeformJob {
    uint32_t sourceVertex = 0; // rest vertices in the vertex list
    uint32_t targetVertex = 0; // the instance's own vertices in the same list
    uint32_t vertexCount = 0;
    int32_t firstInfluence = -1; // in the influence list; -1 without a skin
    uint32_t firstJoint = 0;     // the skin's joint 0 in the slot's matrix list
    uint32_t firstDelta = 0;     // target t, vertex i at firstDelta + t * vertexCount + i
    uint32_t targetCount = 0;
    uint32_t firstWeight = 0; // in the slot's weight list
    uint32_t nodeMatrix = 0;  // in the slot's matrix list
    uint32_t pad0 = 0;
    uint32_t pad1 = 0;
    uint32_t pad2 = 0;
};
static_assert(sizeof(DeformJob) == 48);
static_assert(offsetof(DeformJob, sourceVertex) == 0);
static_assert(offsetof(DeformJob, targetVertex) == 4);
static_assert(offsetof(DeformJob, vertexCount) == 8);
static_assert(offsetof(DeformJob, firstInfluence) == 12);
static_assert(offsetof(DeformJob, firstJoint) == 16);
static_assert(offsetof(DeformJob, firstDelta) == 20);
static_assert(offsetof(DeformJob, targetCount) == 24);
static_assert(offsetof(DeformJob, firstWeight) == 28);
static_assert(offsetof(DeformJob, nodeMatrix) == 32);
static_assert(offsetof(DeformJob, pad0) == 36);
static_assert(offsetof(DeformJob, pad1) == 40);
static_assert(offsetof(DeformJob, pad2) == 44);

struct VertexInfluence {
    uint32_t joints[4];
    float weights[4];
};
static_assert(sizeof(VertexInfluence) == 32);
static_assert(offsetof(VertexInfluence, joints) == 0);
static_assert(offsetof(VertexInfluence, weights) == 16);

// One target's deltas for one vertex; w unused.
struct MorphDelta {
    Vec4 position;
    Vec4 normal;
    Vec4 tangent;
};
static_assert(sizeof(MorphDelta) == 48);
static_assert(offsetof(MorphDelta, position) == 0);
static_assert(offsetof(MorphDelta, normal) == 16);
static_assert(offsetof(MorphDelta, tangent) == 32);

// The pass's push constants: the job of one dispatch.
struct DeformPushConstants {
    uint32_t job = 0;
};
static_assert(sizeof(DeformPushConstants) == 4);

// What the pass uploads once, and the sizes of what it writes per frame. Instances of one
// primitive share its influences and deltas.
struct DeformationLayout {
    std::vector<DeformJob> jobs;
    std::vector<VertexInfluence> influences;
    std::vector<MorphDelta> deltas;
    std::vector<uint32_t> skinFirstMatrix; // per skin, in the matrix list
    size_t matrixCount = 0;                // node matrices (one per job), then every skin's joints
    size_t weightCount = 0;
};

DeformationLayout deformationLayout(const Scene& scene);

// The slot's per-frame lists at the scene's current state: node and joint matrices, and
// morph weights, where deformationLayout put them.
void writeDeformationFrame(const Scene& scene, const DeformationLayout& layout, Mat4* matrices, float* weights);
