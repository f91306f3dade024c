#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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
// counts as having both material flags set. 0 hides the instance from every ray query.
uint8_t instanceMask(const Scene& scene, size_t index);

// Writes transformRows of every animated instance into entry i of `dst` (records of
// `recordStride` bytes, the transform first) and returns how many were written; a refit is
// needed only when that is not 0. `dst` holds one record per instance.
size_t writeAnimatedTransforms(const Scene& scene, void* dst, size_t recordStride);
