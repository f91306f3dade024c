#include "TriangleOrder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>

#include "TraversalModel.h"

namespace {

// Fewer triangles than this trace fast in any order.
constexpr uint32_t MIN_TRIANGLES_TO_ORDER = 64;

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

struct Bounds {
    Vec3 min{INFINITY, INFINITY, INFINITY};
    Vec3 max{-INFINITY, -INFINITY, -INFINITY};
};

Bounds boundsOf(const std::vector<Vec3>& points)
{
    Bounds b;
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
    const Bounds b = boundsOf(centroids);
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

// The 10 low bits of v spread to every third bit.
uint32_t spreadBits(uint32_t v)
{
    v &= 0x3FFu;
    v = (v | (v << 16)) & 0x030000FFu;
    v = (v | (v << 8)) & 0x0300F00Fu;
    v = (v | (v << 4)) & 0x030C30C3u;
    v = (v | (v << 2)) & 0x09249249u;
    return v;
}

uint32_t cell(float value, float lo, float hi)
{
    const float extent = hi - lo;
    if (!(extent > 0.0f)) {
        return 0;
    }
    const float scaled = (value - lo) / extent * 1024.0f;
    return static_cast<uint32_t>(std::clamp(scaled, 0.0f, 1023.0f));
}

// The builder's first child takes ceil(n/2) of a range.
size_t firstChildCount(size_t n) { return (n + 1) / 2; }

// The rule of middleSplitOrder (InstanceOrder.h): each range split at the builder's middle
// along the axis whose median split costs the lower surface area, by box centre. Only the
// halves matter to the builder, not the order inside them, so a selection finds the median
// instead of a sort: O(n log n) in all, which a mesh of a million triangles needs.
class MiddleSplitPartition {
public:
    explicit MiddleSplitPartition(std::span<const Aabb> boxes) : boxes_(boxes)
    {
        for (int axis = 0; axis < 3; ++axis) {
            centres_[axis].reserve(boxes.size());
        }
        for (const Aabb& box : boxes) {
            // A NaN would break the selection's ordering; such a box sorts as if at the origin.
            const Vec3 c = (box.min + box.max) * 0.5f;
            centres_[0].push_back(std::isnan(c.x) ? 0.0f : c.x);
            centres_[1].push_back(std::isnan(c.y) ? 0.0f : c.y);
            centres_[2].push_back(std::isnan(c.z) ? 0.0f : c.z);
        }
    }

    void order(std::span<uint32_t> range)
    {
        // Two leaves share one node whatever their order.
        if (range.size() <= 2) {
            return;
        }
        const size_t left = firstChildCount(range.size());
        float bestCost = INFINITY;
        trial_.assign(range.begin(), range.end());
        for (int axis = 0; axis < 3; ++axis) {
            select(trial_, left, axis);
            const std::span<const uint32_t> all(trial_);
            const float cost = halfArea(boundsOf(all.first(left))) * static_cast<float>(left) +
                               halfArea(boundsOf(all.subspan(left))) * static_cast<float>(range.size() - left);
            if (cost < bestCost) {
                bestCost = cost;
                best_.assign(trial_.begin(), trial_.end());
            }
        }
        std::copy(best_.begin(), best_.end(), range.begin());
        order(range.first(left));
        order(range.subspan(left));
    }

private:
    // The `left` lowest along `axis` to the front; ties by index, so the result is the
    // input's alone.
    void select(std::vector<uint32_t>& ids, size_t left, int axis) const
    {
        const std::vector<float>& key = centres_[axis];
        std::nth_element(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(left), ids.end(),
                         [&key](uint32_t a, uint32_t b) { return key[a] < key[b] || (key[a] == key[b] && a < b); });
    }

    Aabb boundsOf(std::span<const uint32_t> ids) const
    {
        Aabb b;
        for (uint32_t i : ids) {
            b = unite(b, boxes_[i]);
        }
        return b;
    }

    std::span<const Aabb> boxes_;
    std::array<std::vector<float>, 3> centres_;
    std::vector<uint32_t> trial_;
    std::vector<uint32_t> best_;
};

// What the builder's tree over `boxes` taken in `order` costs a ray: the chance a ray
// visits a node goes with its area, and the leaves are the same boxes in any order.
double builderTreeArea(std::span<const Aabb> boxes, std::span<const uint32_t> order)
{
    std::vector<Aabb> leaves;
    leaves.reserve(order.size());
    for (uint32_t t : order) {
        leaves.push_back(boxes[t]);
    }
    const Bvh bvh = buildLavapipeBvh(leaves);
    double area = 0.0;
    for (const BvhNode& node : bvh.nodes) {
        area += halfArea(unite(node.bounds[0], node.bounds[1]));
    }
    return area;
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

std::vector<uint32_t> rayFriendlyIndices(const Scene& scene, TriangleOrderChoice choice)
{
    std::vector<uint32_t> indices = scene.indices;
    std::vector<Aabb> boxes;
    std::vector<uint32_t> order;
    for (const MeshPrimitive& primitive : scene.primitives) {
        if (primitive.indexCount / 3 < MIN_TRIANGLES_TO_ORDER || blended(scene, primitive)) {
            continue;
        }
        const std::vector<Vec3> centroids = triangleCentroids(scene, primitive);
        if (centroids.empty() || (choice.scatteredOnly && scatterOf(centroids) <= MAX_TRIANGLE_SCATTER)) {
            continue;
        }
        if (choice.mirrored) {
            boxes.clear();
            for (uint32_t t = 0; t < centroids.size(); ++t) {
                Aabb box;
                for (uint32_t corner = 0; corner < 3; ++corner) {
                    const uint32_t index = scene.indices[primitive.firstIndex + 3 * t + corner];
                    const Vec3 p = scene.vertices[static_cast<size_t>(primitive.vertexOffset) + index].position;
                    box.min = componentMin(box.min, p);
                    box.max = componentMax(box.max, p);
                }
                boxes.push_back(box);
            }
            order.resize(boxes.size());
            for (uint32_t t = 0; t < order.size(); ++t) {
                order[t] = t;
            }
            std::vector<uint32_t> authored = order;
            MiddleSplitPartition(boxes).order(order);
            if (choice.keepCheaper && builderTreeArea(boxes, authored) <= builderTreeArea(boxes, order)) {
                continue;
            }
        } else {
            const Bounds b = boundsOf(centroids);
            if (!(b.min.x <= b.max.x)) {
                continue;
            }
            std::vector<std::pair<uint32_t, uint32_t>> keyed; // (Morton code, triangle)
            keyed.reserve(centroids.size());
            for (uint32_t t = 0; t < centroids.size(); ++t) {
                const Vec3& c = centroids[t];
                const uint32_t code = spreadBits(cell(c.x, b.min.x, b.max.x)) |
                                      (spreadBits(cell(c.y, b.min.y, b.max.y)) << 1) |
                                      (spreadBits(cell(c.z, b.min.z, b.max.z)) << 2);
                keyed.emplace_back(code, t);
            }
            // Ties keep their authored order, so the result depends on the input alone.
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            order.clear();
            for (const auto& k : keyed) {
                order.push_back(k.second);
            }
        }
        for (uint32_t slot = 0; slot < order.size(); ++slot) {
            const uint32_t from = primitive.firstIndex + 3 * order[slot];
            const uint32_t to = primitive.firstIndex + 3 * slot;
            for (uint32_t corner = 0; corner < 3; ++corner) {
                indices[to + corner] = scene.indices[from + corner];
            }
        }
    }
    return indices;
}
