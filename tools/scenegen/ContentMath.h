/*
 * Provides small double-precision vector, quaternion and matrix helpers that work on values and
 * share no state. A rotation comes from an axis and angle or from an eye and target; the latter
 * builds three axes, which quatFromBasis turns into a quaternion. Rotations combine by product,
 * and trsMatrix expands one, with translation and scale, into a matrix.
 */
#pragma once

#include <array>
#include <cmath>

namespace lumenvale::content {

constexpr double PI = 3.14159265358979323846;

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(double s, Vec3 a) { return a * s; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
// A zero vector stays zero instead of dividing by zero, so the result is not unit length in that
// case.
inline Vec3 normalize(Vec3 a)
{
    const double l = length(a);
    return l > 0 ? a * (1.0 / l) : Vec3{0, 0, 0};
}

// Quaternion (x, y, z, w), as glTF stores rotations.
struct Quat {
    double x = 0, y = 0, z = 0, w = 1;
};

inline Quat axisAngle(Vec3 axis, double angle)
{
    const Vec3 a = normalize(axis);
    const double s = std::sin(angle / 2);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle / 2)};
}

// Hamilton product: a * b turns by b first and then by a.
inline Quat operator*(Quat a, Quat b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

inline double dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// Rotation whose columns are the given orthonormal axes.
inline Quat quatFromBasis(Vec3 c0, Vec3 c1, Vec3 c2)
{
    const double m00 = c0.x, m11 = c1.y, m22 = c2.z;
    const double trace = m00 + m11 + m22;
    Quat q;
    // Each branch starts from a component well away from zero, because the others are divided by
    // s, which is four times its size. A half turn about Y has trace -1 and m11 = 1, so the third
    // branch gives s = 4, y = 1 and w = 0.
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
inline Quat lookRotation(Vec3 eye, Vec3 target, Vec3 up = {0, 1, 0})
{
    // With the eye at (0, 0, 5) and the target at the origin, back is (0, 0, 1) and right is (1,
    // 0, 0), which gives the identity.
    const Vec3 back = normalize(eye - target);
    const Vec3 right = normalize(cross(up, back));
    const Vec3 trueUp = cross(back, right);
    return quatFromBasis(right, trueUp, back);
}

// Column-major 4x4 with translation in elements 12..14, as glTF's node matrix.
using Mat4 = std::array<double, 16>;

// Scales, then rotates, then translates, so each scale factor multiplies a whole column. The
// formula holds for a unit q, which is not normalised here.
inline Mat4 trsMatrix(Vec3 t, Quat q, Vec3 s)
{
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    return {(1 - 2 * (y * y + z * z)) * s.x,
            2 * (x * y + w * z) * s.x,
            2 * (x * z - w * y) * s.x,
            0,
            2 * (x * y - w * z) * s.y,
            (1 - 2 * (x * x + z * z)) * s.y,
            2 * (y * z + w * x) * s.y,
            0,
            2 * (x * z + w * y) * s.z,
            2 * (y * z - w * x) * s.z,
            (1 - 2 * (x * x + y * y)) * s.z,
            0,
            t.x,
            t.y,
            t.z,
            1};
}

} // namespace lumenvale::content
