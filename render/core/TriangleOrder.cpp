#include "TriangleOrder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <utility>

#include "TraversalModel.h"

namespace {

// Fewer triangles than this trace fast in any order.
constexpr uint32_t MIN_TRIANGLES_TO_ORDER = 64;

// A coherent mesh smaller than this gains little from a new order, and there the area
// measure below can mislead: the showcase's pool mirror (256 triangles, its caps fans about
// their centres) came out with a fifth less node area and more visits per camera ray.
constexpr uint32_t MIN_COHERENT_TRIANGLES_TO_ORDER = 512;

// The primitive's triangles as centroids, or nothing when any index or range is out of
// bounds (such a primitive is left as it is).
std::vector<Vec3> triangleCentroids(const Scene& scene, const MeshPrimitive& primitive)
{
    const uint64_t end = uint64_t{primitive.firstIndex} + primitive.indexCount;
    if (end > scene.indices.size() || primitive.vertexOffset < 0 ||
        static_cast<uint64_t>(primitive.vertexOffset) + primitive.vertexCount > scene.vertices.size()) {
        return {};
    }
    const uint32_t triangles = primitive.indexCount / 3;
    std::vector<Vec3> centroids;
    centroids.reserve(triangles);
    for (uint32_t t = 0; t < triangles; ++t) {
        Vec3 sum{0.0f, 0.0f, 0.0f};
        for (uint32_t corner = 0; corner < 3; ++corner) {
            const uint32_t index = scene.indices[primitive.firstIndex + 3 * t + corner];
            if (index >= primitive.vertexCount) {
                return {};
            }
            sum = sum + scene.vertices[static_cast<size_t>(primitive.vertexOffset) + index].position;
        }
        centroids.push_back(sum * (1.0f / 3.0f));
    }
    return centroids;
}

Aabb pointBounds(const std::vector<Vec3>& points)
{
    Aabb b;
    for (const Vec3& p : points) {
        b.min = componentMin(b.min, p);
        b.max = componentMax(b.max, p);
    }
    return b;
}

float scatterOf(const std::vector<Vec3>& centroids)
{
    if (centroids.size() < 2) {
        return 0.0f;
    }
    const Aabb b = pointBounds(centroids);
    const float diagonal = length(b.max - b.min);
    if (!(diagonal > 0.0f) || !std::isfinite(diagonal)) {
        return 0.0f;
    }
    double sum = 0.0;
    for (size_t i = 1; i < centroids.size(); ++i) {
        sum += length(centroids[i] - centroids[i - 1]);
    }
    const double coherentSpacing = diagonal / std::sqrt(static_cast<double>(centroids.size()));
    return static_cast<float>(sum / static_cast<double>(centroids.size() - 1) / coherentSpacing);
}

// The builder's first child takes ceil(n/2) of a range.
size_t firstChildCount(size_t n) { return (n + 1) / 2; }

float component(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

float centre(const Aabb& box, int axis)
{
    // A NaN would break the sort's ordering; such a box sorts as if at the origin.
    const float c = (component(box.min, axis) + component(box.max, axis)) * 0.5f;
    return std::isnan(c) ? 0.0f : c;
}

// The float's bits as an unsigned integer that sorts as the float does; both zeros alike.
uint32_t sortableBits(float value)
{
    uint32_t bits = 0;
    const float positiveZero = value + 0.0f;
    std::memcpy(&bits, &positiveZero, sizeof bits);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

// Indices 0..n-1 sorted by key, ties by index: a least-significant-digit radix sort, which
// is stable and several times faster than a comparison sort here.
std::vector<uint32_t> sortedByKey(std::span<const uint32_t> keys)
{
    std::vector<uint32_t> order(keys.size()), next(keys.size());
    for (uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    for (int shift = 0; shift < 32; shift += 8) {
        std::array<uint32_t, 257> start{};
        for (uint32_t key : keys) {
            ++start[((key >> shift) & 0xFFu) + 1];
        }
        for (size_t d = 1; d < start.size(); ++d) {
            start[d] += start[d - 1];
        }
        for (uint32_t i : order) {
            next[start[(keys[i] >> shift) & 0xFFu]++] = i;
        }
        order.swap(next);
    }
    return order;
}

Aabb boundsOf(std::span<const uint32_t> ids, std::span<const Aabb> boxes)
{
    Aabb b;
    for (uint32_t i : ids) {
        b.min = componentMin(b.min, boxes[i].min);
        b.max = componentMax(b.max, boxes[i].max);
    }
    return b;
}

// The rule of middleSplitOrder: each range split at the builder's middle along the axis
// whose median split costs the lower surface area, by box centre (ties by index). The
// boxes are sorted along each axis once and every split keeps the three lists sorted, so a
// range's three candidate splits are read off in order: O(n log n) in all. Lists of
// indices, not of boxes: on a large mesh, fresh memory costs more than the scattered reads.
class MiddleSplitPartition {
public:
    explicit MiddleSplitPartition(std::span<const Aabb> boxes) : boxes_(boxes), inFirstHalf_(boxes.size())
    {
        std::vector<uint32_t> keys(boxes.size());
        for (int axis = 0; axis < 3; ++axis) {
            for (uint32_t i = 0; i < boxes.size(); ++i) {
                keys[i] = sortableBits(centre(boxes[i], axis));
            }
            sorted_[axis] = sortedByKey(keys);
        }
        scratch_.reserve(boxes.size() / 2);
        split(0, boxes.size());
    }

    // The box indices in the order found.
    std::vector<uint32_t> take() { return std::move(sorted_[0]); }

private:
    void split(size_t first, size_t end)
    {
        const size_t n = end - first;
        // Two leaves share one node whatever their order.
        if (n <= 2) {
            return;
        }
        const size_t left = firstChildCount(n);
        int bestAxis = 0;
        float bestCost = INFINITY;
        for (int axis = 0; axis < 3; ++axis) {
            const std::span<const uint32_t> range = std::span<const uint32_t>(sorted_[axis]).subspan(first, n);
            const float cost = halfArea(boundsOf(range.first(left), boxes_)) * static_cast<float>(left) +
                               halfArea(boundsOf(range.subspan(left), boxes_)) * static_cast<float>(n - left);
            if (cost < bestCost) {
                bestCost = cost;
                bestAxis = axis;
            }
        }
        for (size_t i = 0; i < n; ++i) {
            inFirstHalf_[sorted_[bestAxis][first + i]] = i < left;
        }
        for (int axis = 0; axis < 3; ++axis) {
            if (axis == bestAxis) {
                continue;
            }
            // Stable, so that each half stays sorted along this axis.
            uint32_t* const range = sorted_[axis].data() + first;
            scratch_.clear();
            size_t kept = 0;
            for (size_t i = 0; i < n; ++i) {
                if (inFirstHalf_[range[i]] != 0) {
                    range[kept++] = range[i];
                } else {
                    scratch_.push_back(range[i]);
                }
            }
            std::copy(scratch_.begin(), scratch_.end(), range + kept);
        }
        split(first, first + left);
        split(first + left, end);
    }

    std::span<const Aabb> boxes_;
    std::array<std::vector<uint32_t>, 3> sorted_;
    std::vector<uint8_t> inFirstHalf_;
    std::vector<uint32_t> scratch_; // the second half while the first moves down
};

// The builder's node over the boxes order[first..last] name: its box, with its area and
// those of the nodes below it added to `area`.
Aabb nodeBox(std::span<const Aabb> boxes, std::span<const uint32_t> order, size_t first, size_t last, double& area)
{
    if (first == last) {
        return boxes[order.empty() ? first : order[first]];
    }
    const size_t split = first + (last - first) / 2;
    const Aabb a = nodeBox(boxes, order, first, split, area);
    const Aabb b = nodeBox(boxes, order, split + 1, last, area);
    const Aabb box{componentMin(a.min, b.min), componentMax(a.max, b.max)};
    area += halfArea(box);
    return box;
}

// The summed area of the nodes of the builder's tree over `boxes` taken in `order` (as
// they stand when it is empty): the chance that a ray visits a node goes with its area,
// while the leaves are the same in any order.
double builderTreeArea(std::span<const Aabb> boxes, std::span<const uint32_t> order = {})
{
    double area = 0.0;
    if (!boxes.empty()) {
        nodeBox(boxes, order, 0, boxes.size() - 1, area);
    }
    return area;
}

// Whether every index of the primitive names one of its vertices and lies in the lists.
bool indexable(const Scene& scene, const MeshPrimitive& primitive)
{
    const uint64_t end = uint64_t{primitive.firstIndex} + primitive.indexCount;
    if (end > scene.indices.size() || primitive.vertexOffset < 0 ||
        static_cast<uint64_t>(primitive.vertexOffset) + primitive.vertexCount > scene.vertices.size()) {
        return false;
    }
    return std::all_of(scene.indices.begin() + primitive.firstIndex,
                       scene.indices.begin() + static_cast<std::ptrdiff_t>(end),
                       [&](uint32_t index) { return index < primitive.vertexCount; });
}

std::vector<Aabb> triangleBoxes(const Scene& scene, const MeshPrimitive& primitive)
{
    std::vector<Aabb> boxes(primitive.indexCount / 3);
    for (size_t t = 0; t < boxes.size(); ++t) {
        for (uint32_t corner = 0; corner < 3; ++corner) {
            const uint32_t index = scene.indices[primitive.firstIndex + 3 * t + corner];
            const Vec3 p = scene.vertices[static_cast<size_t>(primitive.vertexOffset) + index].position;
            boxes[t].min = componentMin(boxes[t].min, p);
            boxes[t].max = componentMax(boxes[t].max, p);
        }
    }
    return boxes;
}

bool blended(const Scene& scene, const MeshPrimitive& primitive)
{
    return primitive.materialIndex >= 0 && static_cast<size_t>(primitive.materialIndex) < scene.materials.size() &&
           scene.materials[primitive.materialIndex].alphaMode == ALPHA_MODE_BLEND;
}

} // namespace

float triangleScatter(const Scene& scene, const MeshPrimitive& primitive)
{
    return scatterOf(triangleCentroids(scene, primitive));
}

std::vector<uint32_t> middleSplitPartition(std::span<const Aabb> boxes) { return MiddleSplitPartition(boxes).take(); }

std::vector<uint32_t> rayFriendlyIndices(const Scene& scene)
{
    std::vector<uint32_t> indices = scene.indices;
    for (const MeshPrimitive& primitive : scene.primitives) {
        const uint32_t triangles = primitive.indexCount / 3;
        if (triangles < MIN_TRIANGLES_TO_ORDER || blended(scene, primitive) || !indexable(scene, primitive)) {
            continue;
        }
        if (triangles < MIN_COHERENT_TRIANGLES_TO_ORDER &&
            scatterOf(triangleCentroids(scene, primitive)) <= MAX_TRIANGLE_SCATTER) {
            continue;
        }
        const std::vector<Aabb> boxes = triangleBoxes(scene, primitive);
        const std::vector<uint32_t> order = middleSplitPartition(boxes);
        // The builder's own measure decides, so a mesh already in a good order keeps it.
        if (!(builderTreeArea(boxes, order) < builderTreeArea(boxes))) {
            continue;
        }
        for (uint32_t slot = 0; slot < triangles; ++slot) {
            const uint32_t from = primitive.firstIndex + 3 * order[slot];
            const uint32_t to = primitive.firstIndex + 3 * slot;
            for (uint32_t corner = 0; corner < 3; ++corner) {
                indices[to + corner] = scene.indices[from + corner];
            }
        }
    }
    return indices;
}
