#pragma once

#include <array>

#include "Scene.h"
#include "SceneMath.h"

// Planes (a, b, c, d) of a view-projection matrix, each divided by the length of (a, b, c).
// With row i of the matrix written ri, they are, in order: r3 + r0 (left), r3 - r0 (right),
// r3 + r1, r3 - r1 (top and bottom; the projection negates Y), r3 + r2 and r3 - r2 (far).
// A point p is inside a plane when a*p.x + b*p.y + c*p.z + d >= 0.
using FrustumPlanes = std::array<Vec4, 6>;

FrustumPlanes extractFrustumPlanes(const Mat4& viewProjection);

// Planes 0..4 are tested; the far plane is not, so distant geometry stays drawn.
constexpr int CULLING_PLANE_COUNT = 5;

struct BoundingSphere {
    Vec3 center;
    float radius = 0.0f;
};

// The sphere around a primitive's box: centre at the box's middle, radius half its
// diagonal. A skipped primitive's inverted box gives an infinite radius, never culled.
BoundingSphere localBoundingSphere(const MeshPrimitive& primitive);

// The sphere in world space: centre through `model`, radius times the longest of the
// model's first three columns, so non-uniform scale never shrinks it below the geometry.
BoundingSphere worldBoundingSphere(const BoundingSphere& local, const Mat4& model);

// False only when the sphere lies entirely behind one of planes 0..4 (signed distance of
// the centre below -radius); straddling spheres are kept.
bool sphereInFrustum(const FrustumPlanes& planes, const BoundingSphere& sphere);
