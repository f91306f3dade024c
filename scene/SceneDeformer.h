#pragma once

#include <vector>

#include "Scene.h"

// Skinning and morphing on the CPU: the reference for any faster path, and what the
// inspector reports. No graphics API here.

// The bind-pose boxes and morph reach that bound a primitive's deformed vertices, from its
// rest vertices and the deformation's influences and targets.
void measureDeformationReach(const Vertex* restVertices, PrimitiveDeformation& deformation);

// Gives each deformed instance (instance.primitiveIndex names its source primitive on entry) a
// primitive and vertex range of its own, placed as placeDeformedInstances places it and holding
// its CPU-deformed vertices at the current joint matrices and weights. Throws "Scene too
// large: ..." when the copies would need too many vertices.
void attachDeformedInstances(Scene& scene);

// Each skin's joint matrices from the nodes' world matrices: world[joint] x inverseBind.
void placeJoints(const std::vector<Mat4>& world, Scene& scene);

// After the instances were placed at their nodes' world matrices: each deformed instance
// keeps its node's matrix and takes the identity, and its own primitive gets bounds that hold
// every deformed vertex at the current joints and weights (deformedBounds).
void placeDeformedInstances(Scene& scene);

// A box in world space that holds every vertex of the deformed instance as deformInstance
// places it, found without deforming: each joint's bind-pose box, grown by the morph
// targets' reach at the current weights, through that joint's matrix; a skinned vertex is a
// weighted mean of those points, so it lies in their union.
void deformedBounds(const Scene& scene, const DeformedInstance& deformed, Vec3& boundsMin, Vec3& boundsMax);

// The world-space vertices of a deformed instance, as the scene's current joint matrices,
// morph weights and node matrix place them: morph deltas first, then the skin (a vertex
// without weights, or an instance without a skin, follows its node). Normals and tangents
// come out unit length (a zero vector stays zero); texture coordinates and the tangent's
// sign are copied.
std::vector<Vertex> deformInstance(const Scene& scene, const DeformedInstance& deformed);
