#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Scene.h"
#include "SceneMath.h"

// Rows 0..2 of a model matrix as the 3x4 row-major transform of an acceleration-structure
// instance record (its first 48 bytes): row r = (model[0][r], model[1][r], model[2][r],
// model[3][r]). The row the matrix drops is (0, 0, 0, 1) for any affine model.
struct TransformRows {
    std::array<float, 12> values;
};
static_assert(sizeof(TransformRows) == 48);

TransformRows transformRows(const Mat4& model);

// Ray-query mask of instance `index` of `scene`: RAY_MASK_REFLECTIVE when the instance or
// its material is reflective, RAY_MASK_SHADOW_CASTER when either casts shadows. An instance
// whose primitive or material index is out of range, or whose primitive has no material,
// counts as having both material flags set. What every shadow ray passes through anyway
// (the sky, an unlit instance or material: a lamp's own glowing bulb) is no shadow caster,
// so shadow rays skip it in the tree. 0 hides the instance from every ray query.
uint8_t instanceMask(const Scene& scene, size_t index);

// Writes transformRows of every animated instance into its record of `dst` (records of
// `recordStride` bytes, the transform first) and returns how many were written; a refit is
// needed only when that is not 0. Instance i's record is entry `records[i]` of `dst`, or
// entry i when `records` is empty; an instance whose entry is NO_RECORD has none.
constexpr uint32_t NO_RECORD = UINT32_MAX;
size_t writeAnimatedTransforms(const Scene& scene, void* dst, size_t recordStride,
                               const std::vector<uint32_t>& records = {});

// Whether the primitive's triangles are opaque to rays: its material exists, is OPAQUE and lets
// no light through. Others are handed to the shader's candidate test.
bool opaqueGeometry(const Scene& scene, const MeshPrimitive& primitive);
