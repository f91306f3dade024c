/*
 * Turns a view-projection matrix into normalised planes and tests bounding spheres against them. A
 * primitive's box becomes a local sphere, the instance's matrix carries it to world space, and
 * signed distances decide whether it is kept. No state is shared, but planes and sphere must be in
 * the same space.
 */
#include "FrustumCulling.h"

#include <algorithm>

namespace {

// Mat4 is stored column by column, so a row is gathered with stride 4.
Vec4 matrixRow(const Mat4& m, int row) { return {m[0 * 4 + row], m[1 * 4 + row], m[2 * 4 + row], m[3 * 4 + row]}; }

Vec4 normalizedPlane(Vec4 p)
{
    // Dividing w too leaves the plane where it was: (0, 0, 2, 6) becomes (0, 0, 1, 3).
    float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return {p.x / len, p.y / len, p.z / len, p.w / len};
}

Vec4 add(Vec4 a, Vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
Vec4 sub(Vec4 a, Vec4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }

} // namespace

FrustumPlanes extractFrustumPlanes(const Mat4& viewProjection)
{
    Vec4 r0 = matrixRow(viewProjection, 0);
    Vec4 r1 = matrixRow(viewProjection, 1);
    Vec4 r2 = matrixRow(viewProjection, 2);
    Vec4 r3 = matrixRow(viewProjection, 3);
    return {normalizedPlane(add(r3, r0)), normalizedPlane(sub(r3, r0)), normalizedPlane(add(r3, r1)),
            normalizedPlane(sub(r3, r1)), normalizedPlane(add(r3, r2)), normalizedPlane(sub(r3, r2))};
}

BoundingSphere localBoundingSphere(const MeshPrimitive& primitive)
{
    Vec3 center = (primitive.boundsMin + primitive.boundsMax) * 0.5f;
    float radius = 0.5f * length(primitive.boundsMax - primitive.boundsMin);
    return {center, radius};
}

BoundingSphere worldBoundingSphere(const BoundingSphere& local, const Mat4& model)
{
    auto columnLengthSquared = [&model](int c) {
        Vec3 axis{model[c * 4 + 0], model[c * 4 + 1], model[c * 4 + 2]};
        return dot(axis, axis);
    };
    float scale = std::sqrt(std::max({columnLengthSquared(0), columnLengthSquared(1), columnLengthSquared(2)}));
    return {transformPoint(model, local.center), local.radius * scale};
}

bool sphereInFrustum(const FrustumPlanes& planes, const BoundingSphere& sphere)
{
    for (int i = 0; i < CULLING_PLANE_COUNT; ++i) {
        const Vec4& p = planes[i];
        float distance = p.x * sphere.center.x + p.y * sphere.center.y + p.z * sphere.center.z + p.w;
        // With radius 2, a distance of -1.5 is kept and -2.5 is culled.
        if (distance < -sphere.radius) {
            return false;
        }
    }
    return true;
}
