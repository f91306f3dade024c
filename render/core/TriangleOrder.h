#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Scene.h"
#include "TraversalModel.h"

// Some ray-tracing drivers (lavapipe among them) build bottom-level structures whose
// quality follows the order of the triangles they are given: the builder cannot sort, and
// splits every range at its middle index (TraversalModel.h). A mesh exported with its
// triangles scattered made every ray visit most of its nodes, and even a mesh emitted row by
// row gives long thin nodes. The index list is therefore uploaded with each primitive's
// triangles in the order that mirrors the builder's split, as the instances are
// (middleSplitOrder in InstanceOrder.h): every range sorted along the axis whose median
// split has the lower surface-area cost, by the centres of the triangles' boxes.
//
// A primitive keeps its authored order when the builder's tree over it has no more node
// area than over the new one, when it has fewer than 64 triangles, or fewer than 512 and is
// not scattered. Blended primitives keep theirs, since it is the order in which their
// triangles blend over each other. Each triangle keeps its corner order, hence its winding.
// Drawing reads the same index list, so meshes optimised for the vertex cache lose that
// order. A 260,000-triangle mesh takes about 0.1 s (TriangleOrderBenchmark).

// Mean distance between the centroids of consecutive triangles, in units of the spacing a
// coherent order would have (the diagonal of the primitive's bounds over the square root of
// its triangle count, as on a surface): a few for meshes emitted strip by strip or optimised
// for the vertex cache, growing with the square root of the count for scattered ones. 0
// when there are fewer than two triangles, no extent, or an index out of range.
float triangleScatter(const Scene& scene, const MeshPrimitive& primitive);

// Primitives scattered beyond this are reordered however small (from 64 triangles).
constexpr float MAX_TRIANGLE_SCATTER = 8.0f;

// A permutation of box indices with the halves middleSplitOrder (InstanceOrder.h) gives at
// every split, from one sort along each axis that every split keeps: O(n log n), where
// sorting each range anew is O(n log^2 n). The order inside a pair of leaves may differ.
std::vector<uint32_t> middleSplitPartition(std::span<const Aabb> boxes);

// scene.indices with the triangles of each primitive reordered as above; every other index
// is copied as it stands.
std::vector<uint32_t> rayFriendlyIndices(const Scene& scene);
