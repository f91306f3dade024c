#pragma once

#include <array>
#include <algorithm>
#include <cmath>
#include <type_traits>

// Plain math shared by the scene, the free camera, the render code and the content tools. No
// graphics API here. Matrices are column-major (element [c * 4 + r]), translation in elements
// 12..14; products read parent * child with column vectors on the right. Quaternions are
// (x, y, z, w).
//
// The product computes in float. The tools that generate content compute in double and round
// to float only when they write a file, so the vector types and their arithmetic are templates
// over the scalar. T defaults to float, which is also what braced arguments such as
// normalizeOr({0, 1, 0}, {0, 0, 1}) stand for; `inline` keeps the compiler inlining the float
// code as it did before these were templates.

template <typename T>
struct Vector3 {
    T x, y, z;
};

template <typename T>
struct Vector4 {
    T x, y, z, w;
};

template <typename T>
using Matrix4 = std::array<T, 16>;

struct Vec2 {
    float x, y;
};
using Vec3 = Vector3<float>;
using Vec4 = Vector4<float>;
using Mat4 = Matrix4<float>;

using Vec3d = Vector3<double>;
using Quatd = Vector4<double>;
using Mat4d = Matrix4<double>;

template <typename T = float>
inline Vector3<T> operator+(Vector3<T> a, Vector3<T> b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

template <typename T = float>
inline Vector3<T> operator-(Vector3<T> a, Vector3<T> b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

template <typename T = float>
inline Vector3<T> operator-(Vector3<T> a)
{
    return {-a.x, -a.y, -a.z};
}

template <typename T = float>
inline Vector3<T> operator*(Vector3<T> a, std::type_identity_t<T> s)
{
    return {a.x * s, a.y * s, a.z * s};
}

template <typename T = float>
inline Vector3<T> operator*(std::type_identity_t<T> s, Vector3<T> a)
{
    return a * s;
}

template <typename T = float>
inline T dot(Vector3<T> a, Vector3<T> b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <typename T = float>
inline Vector3<T> cross(Vector3<T> a, Vector3<T> b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <typename T = float>
inline T length(Vector3<T> a)
{
    return std::sqrt(dot(a, a));
}

// Unit vector of `a`; `fallback` when `a` has no length (a division by zero would give NaN).
template <typename T = float>
inline Vector3<T> normalizeOr(Vector3<T> a, Vector3<T> fallback)
{
    T len = length(a);
    return len > 0 ? a * (1 / len) : fallback;
}

// Unit vector of `a`; the zero vector when `a` has no length.
template <typename T = float>
inline Vector3<T> normalize(Vector3<T> a)
{
    return normalizeOr(a, {0, 0, 0});
}

// Per-component minimum and maximum: what a bounding box grows by.
template <typename T = float>
inline Vector3<T> componentMin(Vector3<T> a, Vector3<T> b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}

template <typename T = float>
inline Vector3<T> componentMax(Vector3<T> a, Vector3<T> b)
{
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

// Corner i of the box from `low` to `high`: bits 0, 1 and 2 of i take the high x, y and z.
template <typename T = float>
inline Vector3<T> boxCorner(Vector3<T> low, Vector3<T> high, int i)
{
    return {(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z};
}

template <typename T = float>
inline T dot(Vector4<T> a, Vector4<T> b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Quaternion of unit length; a zero quaternion becomes the identity.
template <typename T = float>
inline Vector4<T> normalizeQuat(Vector4<T> q)
{
    T len = std::sqrt(dot(q, q));
    if (len == 0) {
        return {0, 0, 0, 1};
    }
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

template <typename T = float>
inline Matrix4<T> identityMatrix()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

template <typename T = float>
inline Matrix4<T> multiply(const Matrix4<T>& a, const Matrix4<T>& b)
{
    Matrix4<T> r{};
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            r[c * 4 + row] = a[0 * 4 + row] * b[c * 4 + 0] + a[1 * 4 + row] * b[c * 4 + 1] +
                             a[2 * 4 + row] * b[c * 4 + 2] + a[3 * 4 + row] * b[c * 4 + 3];
        }
    }
    return r;
}

template <typename T = float>
inline Vector4<T> transform(const Matrix4<T>& m, Vector4<T> v)
{
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

template <typename T = float>
inline Vector3<T> transformPoint(const Matrix4<T>& m, Vector3<T> p)
{
    Vector4<T> r = transform(m, {p.x, p.y, p.z, 1});
    return {r.x, r.y, r.z};
}

template <typename T = float>
inline Vector3<T> transformDirection(const Matrix4<T>& m, Vector3<T> d)
{
    Vector4<T> r = transform(m, {d.x, d.y, d.z, 0});
    return {r.x, r.y, r.z};
}

template <typename T = float>
inline Vector3<T> matrixTranslation(const Matrix4<T>& m)
{
    return {m[12], m[13], m[14]};
}

// Rotation matrix of a quaternion used as given (not normalised).
template <typename T = float>
inline Matrix4<T> rotationMatrix(Vector4<T> q)
{
    T x = q.x, y = q.y, z = q.z, w = q.w;
    return {1 - 2 * (y * y + z * z),
            2 * (x * y + w * z),
            2 * (x * z - w * y),
            0,
            2 * (x * y - w * z),
            1 - 2 * (x * x + z * z),
            2 * (y * z + w * x),
            0,
            2 * (x * z + w * y),
            2 * (y * z - w * x),
            1 - 2 * (x * x + y * y),
            0,
            0,
            0,
            0,
            1};
}

// T * R * S.
template <typename T = float>
inline Matrix4<T> composeTRS(Vector3<T> t, Vector4<T> r, Vector3<T> s)
{
    Matrix4<T> m = rotationMatrix(r);
    for (int row = 0; row < 3; ++row) {
        m[0 + row] *= s.x;
        m[4 + row] *= s.y;
        m[8 + row] *= s.z;
    }
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    return m;
}

// General inverse by the adjugate over the determinant. No singularity check: a singular
// matrix gives infinities, as callers expect from the plain formula.
Mat4 inverse(const Mat4& m);

// Camera-to-world matrix of a camera at `eye` looking at `target` (local -Z forward, +Y up).
Mat4 lookAtCameraToWorld(Vec3 eye, Vec3 target, Vec3 up);

// Quaternion of a pure rotation matrix's upper 3x3, branching on the largest of
// 4w^2-1, 4x^2-1, 4y^2-1, 4z^2-1 (w first, then x, y, z on ties).
Vec4 quatFromRotationMatrix(const Mat4& m);

// The content tools' rotations, in double precision.

// Rotation by `angle` radians about `axis`.
inline Quatd axisAngle(Vec3d axis, double angle)
{
    const Vec3d a = normalize(axis);
    const double s = std::sin(angle / 2);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle / 2)};
}

// Rotation whose columns are the given orthonormal axes. Its branching and rounding are not
// quatFromRotationMatrix's: the generated files' bytes depend on them.
inline Quatd quatFromBasis(Vec3d c0, Vec3d c1, Vec3d c2)
{
    const double m00 = c0.x, m11 = c1.y, m22 = c2.z;
    const double trace = m00 + m11 + m22;
    Quatd q;
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        q = {(c1.z - c2.y) / s, (c2.x - c0.z) / s, (c0.y - c1.x) / s, 0.25 * s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
        q = {0.25 * s, (c1.x + c0.y) / s, (c2.x + c0.z) / s, (c1.z - c2.y) / s};
    } else if (m11 > m22) {
        const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
        q = {(c1.x + c0.y) / s, 0.25 * s, (c2.y + c1.z) / s, (c2.x - c0.z) / s};
    } else {
        const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
        q = {(c2.x + c0.z) / s, (c2.y + c1.z) / s, 0.25 * s, (c0.y - c1.x) / s};
    }
    const double l = std::sqrt(dot(q, q));
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

// Orientation of a camera or light at `eye` whose local -Z points at `target`, +Y kept up.
inline Quatd lookRotation(Vec3d eye, Vec3d target, Vec3d up = {0, 1, 0})
{
    const Vec3d back = normalize(eye - target);
    const Vec3d right = normalize(cross(up, back));
    const Vec3d trueUp = cross(back, right);
    return quatFromBasis(right, trueUp, back);
}
