#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "AccelerationInstances.h"
#include "SceneMath.h"

// A host-side model of how lavapipe (Mesa 25.0) builds and walks acceleration structures,
// so that an instance or triangle order can be judged by the work it costs a ray without
// rendering. The builder ignores build flags and keeps leaves in input order: each box node
// has two children and splits its range at the middle index, the first child taking
// ceil(n/2) leaves. Traversal tests both child boxes of a node against the ray (tMax prunes,
// tMin does not), walks instances in world space and their triangles in object space, and
// hands non-opaque candidates to the shader.

struct Aabb {
    Vec3 min{INFINITY, INFINITY, INFINITY};
    Vec3 max{-INFINITY, -INFINITY, -INFINITY};
};

Aabb unite(const Aabb& a, const Aabb& b);
// Half the surface area; 0 for an empty box.
float halfArea(const Aabb& box);

struct BvhChild {
    enum class Kind : uint8_t { Empty, Node, Leaf };
    Kind kind = Kind::Empty;
    uint32_t index = 0; // in Bvh::nodes, or the leaf's input index
};

struct BvhNode {
    std::array<BvhChild, 2> children;
    std::array<Aabb, 2> bounds; // an empty child's box is empty
};

// Box nodes in the order the builder writes them (depth first, a node before its children);
// nodes[0] is the root. There are max(n, 2) - 1 of them for n leaves: one leaf leaves the
// second child of the root empty, none leaves both empty.
struct Bvh {
    std::vector<BvhNode> nodes;
    Aabb bounds;
};

Bvh buildLavapipeBvh(std::span<const Aabb> leafBoxes);

// One bottom-level structure: a primitive's triangles in object space, in index order.
struct TriangleMesh {
    std::vector<std::array<Vec3, 3>> triangles;
    bool opaque = true; // the geometry's opaque flag
    Bvh bvh;
};

struct TopLevelInstance {
    TransformRows objectToWorld;
    TransformRows worldToObject;
    uint8_t mask = 0xff;
    uint32_t mesh = 0; // in TraversalScene::meshes
    uint32_t id = 0;   // the custom index a hit reports
};

struct TraversalScene {
    std::vector<TriangleMesh> meshes;
    std::vector<TopLevelInstance> instances; // in upload order
    Bvh bvh;                                 // over instances
};

// Builds every mesh's tree, each instance's inverse transform and the top-level tree.
void buildTraversalTrees(TraversalScene& scene);

// The world box the builder gives an instance: its mesh's box through its transform.
Aabb instanceWorldBox(const TraversalScene& scene, const TopLevelInstance& instance);

struct TraceRay {
    Vec3 origin{0.0f, 0.0f, 0.0f};
    Vec3 direction{0.0f, 0.0f, -1.0f};
    float tMin = 0.0f;
    float tMax = 1.0e5f;
    uint8_t cullMask = 0xff;
    bool terminateOnFirstHit = false;
    bool noOpaque = false; // every candidate goes to the shader
};

// Work one ray cost, as the traversal loop counts it.
struct TraversalCounts {
    uint64_t topBoxVisits = 0;    // box nodes of the top level popped and tested
    uint64_t bottomBoxVisits = 0; // box nodes of bottom levels
    uint64_t instanceVisits = 0;  // instance leaves reached, masked out or not
    uint64_t instancesEntered = 0;
    uint64_t triangleTests = 0;
    uint64_t candidates = 0; // non-opaque hits handed to the shader

    uint64_t boxVisits() const { return topBoxVisits + bottomBoxVisits; }
    // Every step of the loop: a box node, an instance or a triangle.
    uint64_t visits() const { return boxVisits() + instanceVisits + triangleTests; }
    TraversalCounts& operator+=(const TraversalCounts& other);
};

struct TraceHit {
    bool hit = false;
    float t = INFINITY;
    uint32_t instance = 0; // the instance's id
    uint32_t triangle = 0; // in its mesh
};

// Whether the shader confirms a non-opaque candidate of instance id `instance`.
using ConfirmCandidate = std::function<bool(uint32_t instance, uint32_t triangle)>;

struct TraversalOptions {
    // The nearer of two hit children first. Some lavapipe releases meant to sort them but
    // kept the stored order; the other releases sort.
    bool nearChildFirst = true;
    ConfirmCandidate confirm; // empty: every candidate is confirmed
};

TraceHit traceRay(const TraversalScene& scene, const TraceRay& ray, TraversalCounts& counts,
                  const TraversalOptions& options = {});

// Watertight ray-triangle test of the traversal: the hit's parameter along `direction`, or
// infinity on a miss (edge-on, behind, or outside).
float rayTriangleT(Vec3 origin, Vec3 direction, const std::array<Vec3, 3>& triangle);

Vec3 transformRowsPoint(const TransformRows& rows, Vec3 p);
Vec3 transformRowsDirection(const TransformRows& rows, Vec3 d);
