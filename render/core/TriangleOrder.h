#pragma once

#include <cstdint>
#include <vector>

#include "Scene.h"

// Some ray-tracing drivers (lavapipe among them) build bottom-level structures whose
// quality follows the order of the triangles they are given: a mesh exported with its
// triangles scattered across its surface made every ray visit most of its nodes, a hundred
// times the cost of the same mesh in a coherent order. The index list is therefore uploaded
// with such primitives' triangles put in Morton order of their centroids.
//
// Only primitives that are scattered change: well-ordered meshes keep their authored
// (often vertex-cache optimised) order, and blended primitives keep theirs, since it is
// the order in which their triangles blend over each other. Each triangle keeps its corner
// order, hence its winding.

// Mean distance between the centroids of consecutive triangles, in units of the spacing a
// coherent order would have (the diagonal of the primitive's bounds over the square root of
// its triangle count, as on a surface): a few for meshes emitted strip by strip or optimised
// for the vertex cache, growing with the square root of the count for scattered ones. 0
// when there are fewer than two triangles, no extent, or an index out of range.
float triangleScatter(const Scene& scene, const MeshPrimitive& primitive);

// Primitives scattered beyond this are reordered.
constexpr float MAX_TRIANGLE_SCATTER = 8.0f;

// Which order the non-blended primitives take, to compare them by ray work.
struct TriangleOrderChoice {
    bool mirrored = false;     // Morton order of centroids, or the builder's mirrored median split
    bool scatteredOnly = true; // only primitives scattered beyond MAX_TRIANGLE_SCATTER
    bool keepCheaper = false;  // the mirrored order only where the builder's tree has less area
};

// scene.indices with the triangles of each chosen non-blended primitive reordered; every
// other index is copied as it stands.
std::vector<uint32_t> rayFriendlyIndices(const Scene& scene, TriangleOrderChoice choice = {});
