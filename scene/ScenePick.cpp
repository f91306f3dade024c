/*
 * Finds what a ray from the camera hits and how large the visible model is, working on the scene's
 * own vertex and index lists. A cursor position becomes a world-space ray in cameraRay, and
 * pickNearest tests that ray against each instance's world box before its triangles. Picking and
 * modelBounds share the same filter and box helper, so they agree on leaving out the sky. Both
 * read the instances' model matrices, which must be up to date before the call. Nothing here
 * changes the scene.
 */
#include "ScenePick.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Boxes are checked with this because std::min and std::max keep or drop a NaN depending on
// argument order, which would hide a broken corner.
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

const MeshPrimitive* pickablePrimitive(const Scene& scene, const MeshInstance& instance)
{
    if (instance.primitiveIndex >= scene.primitives.size()) return nullptr;
    // A negative sky index means there is no sky; without the sign test, -1 would be cast to
    // 4294967295. Every instance that uses the sky's primitive is left out, whichever node it came
    // from.
    if (scene.skyPrimitiveIndex >= 0 && instance.primitiveIndex == static_cast<uint32_t>(scene.skyPrimitiveIndex))
        return nullptr;
    return &scene.primitives[instance.primitiveIndex];
}

// The world box of a primitive's local box under `model`; empty for an empty or broken box.
WorldBounds instanceBounds(const MeshPrimitive& primitive, const Mat4& model)
{
    WorldBounds local{primitive.boundsMin, primitive.boundsMax};
    WorldBounds world;
    if (local.empty() || !finite(local.min) || !finite(local.max)) return world;
    // All eight corners are needed, since under a rotation any of them can become an extreme. The
    // result encloses the turned box and may be larger than the geometry.
    for (int i = 0; i < 8; ++i) {
        const Vec3 corner = transformPoint(model, boxCorner(local.min, local.max, i));
        if (!finite(corner)) return {};
        world.min = i == 0 ? corner : componentMin(world.min, corner);
        world.max = i == 0 ? corner : componentMax(world.max, corner);
    }
    return world;
}

// Slab test: the distance at which the ray enters the box, if it does before `limit`.
bool rayMeetsBox(const PickRay& ray, const WorldBounds& box, float limit)
{
    // The interval [tNear, tFar] is the part of the ray inside the slabs handled so far. Starting
    // at 0 drops boxes behind the origin, and ending at limit drops those beyond the best hit. For
    // a box from 2 to 3 along a ray from 0 with direction 1, a limit of 1.5 gives 2 > 1.5 and a
    // miss.
    float tNear = 0.0f;
    float tFar = limit;
    const float origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float low[3] = {box.min.x, box.min.y, box.min.z};
    const float high[3] = {box.max.x, box.max.y, box.max.z};
    for (int a = 0; a < 3; ++a) {
        // A ray parallel to the slab never crosses its planes, so only the origin's position
        // decides; dividing would give infinity or NaN.
        if (direction[a] == 0.0f) {
            if (origin[a] < low[a] || origin[a] > high[a]) return false;
            continue;
        }
        const float inverse = 1.0f / direction[a];
        float t0 = (low[a] - origin[a]) * inverse;
        float t1 = (high[a] - origin[a]) * inverse;
        // A negative direction meets the high plane first, so the two distances are put in order.
        if (t0 > t1) std::swap(t0, t1);
        tNear = std::max(tNear, t0);
        tFar = std::min(tFar, t1);
        if (tNear > tFar) return false;
    }
    return true;
}

// Moeller-Trumbore, both faces.
std::optional<float> rayMeetsTriangle(const PickRay& ray, Vec3 a, Vec3 b, Vec3 c)
{
    const Vec3 e1 = b - a;
    const Vec3 e2 = c - a;
    const Vec3 p = cross(ray.direction, e2);
    const float det = dot(e1, p);
    // The determinant nears zero when the ray lies along the triangle's plane or the triangle has
    // no area. Its sign is ignored, which lets both faces count. The negated comparisons here and
    // below also reject NaN.
    if (!(std::fabs(det) > 1e-12f)) return std::nullopt;
    const float invDet = 1.0f / det;
    const Vec3 s = ray.origin - a;
    const float u = dot(s, p) * invDet;
    if (!(u >= 0.0f && u <= 1.0f)) return std::nullopt;
    const Vec3 q = cross(s, e1);
    const float v = dot(ray.direction, q) * invDet;
    if (!(v >= 0.0f && u + v <= 1.0f)) return std::nullopt;
    const float t = dot(e2, q) * invDet;
    if (!(t > 0.0f) || !std::isfinite(t)) return std::nullopt;
    return t;
}

// Whether the primitive's ranges lie within the scene's lists.
bool rangesFit(const Scene& scene, const MeshPrimitive& primitive)
{
    // A negative offset has to go first: cast to 64 bits, -1 plus a count of 1 would wrap to 0 and
    // pass. The sums are 64-bit so that large 32-bit values cannot wrap either.
    if (primitive.vertexOffset < 0) return false;
    const uint64_t vertexEnd = static_cast<uint64_t>(primitive.vertexOffset) + primitive.vertexCount;
    const uint64_t indexEnd = static_cast<uint64_t>(primitive.firstIndex) + primitive.indexCount;
    return vertexEnd <= scene.vertices.size() && indexEnd <= scene.indices.size();
}

} // namespace

WorldBounds modelBounds(const Scene& scene)
{
    WorldBounds bounds;
    for (const MeshInstance& instance : scene.instances) {
        const MeshPrimitive* primitive = pickablePrimitive(scene, instance);
        if (!primitive) continue;
        const WorldBounds box = instanceBounds(*primitive, instance.model);
        if (box.empty()) continue;
        // The first usable box replaces the inverted starting box, whose values must not enter the
        // minimum and maximum.
        bounds.min = bounds.empty() ? box.min : componentMin(bounds.min, box.min);
        bounds.max = bounds.empty() ? box.max : componentMax(bounds.max, box.max);
    }
    return bounds;
}

PickRay cameraRay(const Mat4& cameraToWorld, float verticalFov, float aspect, Vec2 pixel, Vec2 viewport)
{
    // Maps pixels to -1..1, with y flipped because window rows run downward: in an 800 by 600
    // viewport, pixel (200, 150) gives (-0.5, 0.5). A viewport without size aims through the
    // centre.
    const float ndcX = viewport.x > 0.0f ? 2.0f * pixel.x / viewport.x - 1.0f : 0.0f;
    const float ndcY = viewport.y > 0.0f ? 1.0f - 2.0f * pixel.y / viewport.y : 0.0f;
    const float t = std::tan(verticalFov * 0.5f);
    const Vec3 local{ndcX * t * aspect, ndcY * t, -1.0f};
    const Vec3 forward = normalizeOr(transformDirection(cameraToWorld, {0.0f, 0.0f, -1.0f}), {0.0f, 0.0f, -1.0f});
    // Normalising makes the hit parameter t a world-space distance. If the pixel's direction has
    // no length, the camera's forward direction stands in.
    return {matrixTranslation(cameraToWorld), normalizeOr(transformDirection(cameraToWorld, local), forward)};
}

std::optional<PickHit> pickNearest(const Scene& scene, const PickRay& ray)
{
    std::optional<PickHit> best;
    float limit = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < scene.instances.size(); ++i) {
        const MeshInstance& instance = scene.instances[i];
        const MeshPrimitive* primitive = pickablePrimitive(scene, instance);
        if (!primitive || !rangesFit(scene, *primitive)) continue;
        const WorldBounds box = instanceBounds(*primitive, instance.model);
        // Most instances lie nowhere near the ray, or behind the nearest hit so far.
        if (box.empty() || !rayMeetsBox(ray, box, limit)) continue;

        // Hits are gathered per instance and copied to best only once all its triangles are read,
        // so a bad index found late also discards that instance's earlier hits.
        std::optional<PickHit> nearest;
        float nearestLimit = limit;
        bool broken = false;
        const uint32_t* indices = scene.indices.data() + primitive->firstIndex;
        const Vertex* vertices = scene.vertices.data() + primitive->vertexOffset;
        // Integer division ignores leftover indices: 7 indices give 2 triangles.
        const uint32_t triangles = primitive->indexCount / 3;
        for (uint32_t tri = 0; tri < triangles && !broken; ++tri) {
            Vec3 corner[3];
            for (int k = 0; k < 3; ++k) {
                const uint32_t index = indices[tri * 3 + k];
                if (index >= primitive->vertexCount) {
                    broken = true;
                    break;
                }
                corner[k] = transformPoint(instance.model, vertices[index].position);
            }
            if (broken) break;
            const std::optional<float> t = rayMeetsTriangle(ray, corner[0], corner[1], corner[2]);
            // On equal distances the earlier triangle or instance stays.
            if (!t || *t >= nearestLimit) continue;
            nearestLimit = *t;
            nearest =
                PickHit{*t, ray.origin + ray.direction * *t, static_cast<uint32_t>(i), instance.primitiveIndex, tri};
        }
        if (broken || !nearest) continue;
        // The search began at limit, so a hit found here is nearer than the previous best and
        // needs no further comparison.
        best = nearest;
        limit = nearestLimit;
    }
    return best;
}
