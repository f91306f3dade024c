#pragma once

#include <array>
#include <cmath>

// Plain math shared by the scene, the free camera and the render code. No graphics API here.
// Matrices are column-major (element [c * 4 + r]), translation in elements 12..14; products
// read parent * child with column vectors on the right. Quaternions are (x, y, z, w).

struct Vec2 {
    float x, y;
};

struct Vec3 {
    float x, y, z;
};

struct Vec4 {
    float x, y, z, w;
};

using Mat4 = std::array<float, 16>;

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }

// Unit vector of `a`; `fallback` when `a` has no length (a division by zero would give NaN).
inline Vec3 normalizeOr(Vec3 a, Vec3 fallback)
{
    float len = length(a);
    return len > 0.0f ? a * (1.0f / len) : fallback;
}

inline float dot(Vec4 a, Vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Quaternion of unit length; a zero quaternion becomes the identity.
inline Vec4 normalizeQuat(Vec4 q)
{
    float len = std::sqrt(dot(q, q));
    if (len == 0.0f) {
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

inline Mat4 identityMatrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

inline Mat4 multiply(const Mat4& a, const Mat4& b)
{
    Mat4 r{};
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            r[c * 4 + row] = a[0 * 4 + row] * b[c * 4 + 0] + a[1 * 4 + row] * b[c * 4 + 1] +
                             a[2 * 4 + row] * b[c * 4 + 2] + a[3 * 4 + row] * b[c * 4 + 3];
        }
    }
    return r;
}

inline Vec4 transform(const Mat4& m, Vec4 v)
{
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w, m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}

inline Vec3 transformPoint(const Mat4& m, Vec3 p)
{
    Vec4 r = transform(m, {p.x, p.y, p.z, 1.0f});
    return {r.x, r.y, r.z};
}

inline Vec3 transformDirection(const Mat4& m, Vec3 d)
{
    Vec4 r = transform(m, {d.x, d.y, d.z, 0.0f});
    return {r.x, r.y, r.z};
}

inline Vec3 matrixTranslation(const Mat4& m) { return {m[12], m[13], m[14]}; }

// Rotation matrix of a quaternion used as given (not normalised).
inline Mat4 rotationMatrix(Vec4 q)
{
    float x = q.x, y = q.y, z = q.z, w = q.w;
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
inline Mat4 composeTRS(Vec3 t, Vec4 r, Vec3 s)
{
    Mat4 m = rotationMatrix(r);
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
