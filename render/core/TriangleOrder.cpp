#include "TriangleOrder.h"

#include <algorithm>
#include <cmath>
#include <utility>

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

std::vector<uint32_t> rayFriendlyIndices(const Scene& scene)
{
    std::vector<uint32_t> indices = scene.indices;
    for (const MeshPrimitive& primitive : scene.primitives) {
        if (primitive.indexCount / 3 < MIN_TRIANGLES_TO_ORDER || blended(scene, primitive)) {
            continue;
        }
        const std::vector<Vec3> centroids = triangleCentroids(scene, primitive);
        if (scatterOf(centroids) <= MAX_TRIANGLE_SCATTER) {
            continue;
        }
        const Bounds b = boundsOf(centroids);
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
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        for (uint32_t slot = 0; slot < keyed.size(); ++slot) {
            const uint32_t from = primitive.firstIndex + 3 * keyed[slot].second;
            const uint32_t to = primitive.firstIndex + 3 * slot;
            for (uint32_t corner = 0; corner < 3; ++corner) {
                indices[to + corner] = scene.indices[from + corner];
            }
        }
    }
    return indices;
}
