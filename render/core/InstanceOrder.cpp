/*
 * Orders boxes, or a scene's instances, for a builder that halves each range by count.
 * mirroredInstanceOrder gathers world boxes and optional keep flags, middleSplitOrder filters the
 * indices, and orderRange sorts them in place and recurses into both halves. Boxes never move; the
 * sorted values are indices into the caller's list.
 */
#include "InstanceOrder.h"

#include <algorithm>
#include <array>

namespace {

// An empty box sorts as if at the origin: its own centre is NaN, which no sort accepts.
Vec3 centroid(const Aabb& box)
{
    // The negated comparison also treats a NaN x bound as empty.
    if (!(box.min.x <= box.max.x)) {
        return {0.0f, 0.0f, 0.0f};
    }
    return (box.min + box.max) * 0.5f;
}

float axisValue(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// The first child's share of a range of n, as the builder splits it.
size_t firstChildCount(size_t n) { return (n + 1) / 2; }

void sortByAxis(std::span<uint32_t> range, std::span<const Aabb> boxes, int axis)
{
    // Stable, so boxes with equal centroids keep their relative order and the result is
    // repeatable.
    std::stable_sort(range.begin(), range.end(), [&](uint32_t a, uint32_t b) {
        return axisValue(centroid(boxes[a]), axis) < axisValue(centroid(boxes[b]), axis);
    });
}

Aabb boundsOf(std::span<const uint32_t> range, std::span<const Aabb> boxes)
{
    Aabb b;
    for (uint32_t i : range) {
        b = unite(b, boxes[i]);
    }
    return b;
}

void orderRange(std::span<uint32_t> range, std::span<const Aabb> boxes)
{
    // Two leaves share one node whatever their order.
    if (range.size() <= 2) {
        return;
    }
    const size_t left = firstChildCount(range.size());
    const auto leftCount = static_cast<float>(left);
    const auto rightCount = static_cast<float>(range.size() - left);
    int bestAxis = 0;
    float bestCost = INFINITY;
    // Axes are tried on a copy, leaving the range untouched until one is chosen.
    std::vector<uint32_t> trial(range.begin(), range.end());
    for (int axis = 0; axis < 3; ++axis) {
        sortByAxis(trial, boxes, axis);
        const std::span<const uint32_t> all(trial);
        // Five boxes split 3 and 2, so the cost is three times the left half-area plus twice the
        // right.
        const float cost = halfArea(boundsOf(all.first(left), boxes)) * leftCount +
                           halfArea(boundsOf(all.subspan(left), boxes)) * rightCount;
        // The strict comparison gives ties to the earlier axis, and x remains if no cost is
        // finite.
        if (cost < bestCost) {
            bestCost = cost;
            bestAxis = axis;
        }
    }
    sortByAxis(range, boxes, bestAxis);
    // Must follow the sort, which decides the members of each half.
    orderRange(range.first(left), boxes);
    orderRange(range.subspan(left), boxes);
}

} // namespace

std::vector<uint32_t> middleSplitOrder(std::span<const Aabb> boxes, const std::vector<bool>& keep)
{
    std::vector<uint32_t> order;
    order.reserve(boxes.size());
    for (uint32_t i = 0; i < boxes.size(); ++i) {
        // A non-empty keep needs one flag per box.
        if (keep.empty() || keep[i]) {
            order.push_back(i);
        }
    }
    orderRange(order, boxes);
    return order;
}

Aabb worldBox(const Mat4& model, Vec3 min, Vec3 max)
{
    Aabb box;
    // Rotation can make any corner an extreme, so transforming min and max alone would not be
    // enough.
    for (int i = 0; i < 8; ++i) {
        const Vec3 p = transformPoint(model, boxCorner(min, max, i));
        box.min = componentMin(box.min, p);
        box.max = componentMax(box.max, p);
    }
    return box;
}

std::vector<uint32_t> mirroredInstanceOrder(const Scene& scene, bool dropHidden)
{
    std::vector<Aabb> boxes;
    std::vector<bool> keep;
    boxes.reserve(scene.instances.size());
    for (size_t i = 0; i < scene.instances.size(); ++i) {
        const MeshInstance& instance = scene.instances[i];
        if (instance.primitiveIndex < scene.primitives.size()) {
            const MeshPrimitive& primitive = scene.primitives[instance.primitiveIndex];
            boxes.push_back(worldBox(instance.model, primitive.boundsMin, primitive.boundsMax));
        } else {
            // A placeholder keeps box i matched to instance i; skipping it would shift the later
            // indices.
            boxes.emplace_back();
        }
        // Otherwise keep stays empty, which middleSplitOrder reads as keeping everything.
        if (dropHidden) {
            keep.push_back(instanceMask(scene, i) != 0);
        }
    }
    return middleSplitOrder(boxes, keep);
}
