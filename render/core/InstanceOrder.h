#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Scene.h"
#include "TraversalModel.h"

// An upload order of instances that suits a builder splitting every range at its middle
// index (lavapipe's: the first child takes ceil(n/2)). The builder cannot sort, so the
// order does it for it: each range is sorted by box centroid along the axis whose median
// split gives the two halves the lower surface-area cost, and split where the builder will.

// A permutation of box indices (entry i is the box uploaded i-th). With `keep`, boxes whose
// flag is false are left out: a mask-0 instance costs every ray that reaches its leaf.
std::vector<uint32_t> middleSplitOrder(std::span<const Aabb> boxes, const std::vector<bool>& keep = {});

// middleSplitOrder of the scene's instances by the world box of their primitive's bounds;
// with `dropHidden`, instances whose instanceMask is 0 are left out.
std::vector<uint32_t> mirroredInstanceOrder(const Scene& scene, bool dropHidden);

// The box `model` makes of the object-space box from `min` to `max`.
Aabb worldBox(const Mat4& model, Vec3 min, Vec3 max);
