/*
 * Holds the float-only math that is not a template: inverting a matrix, aiming a camera and
 * turning a rotation matrix into a quaternion. The functions share no state and do not call one
 * another; what ties them is the column-major layout. Instance placement uses the inverse, the
 * default camera uses the look-at matrix, and the rest pose of a node given as a matrix uses the
 * quaternion.
 */
#include "SceneMath.h"

Mat4 inverse(const Mat4& m)
{
    Mat4 inv;
    // The cofactors go straight to their transposed places and stay unscaled until the loop below.
    // For a scale of 2 on three axes, inv[0] is 2 * 2 * 1 = 4.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] -
              m[8] * m[2] * m[5];

    // Column 0 of m times row 0 of inv gives the determinant without further cofactors, so inv
    // must still be unscaled here. With the scale of 2 it is 2 * 4 = 8, and inv[0] ends as 4 / 8 =
    // 0.5.
    float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    float invDet = 1.0f / det;
    for (float& v : inv) {
        v *= invDet;
    }
    return inv;
}

Mat4 lookAtCameraToWorld(Vec3 eye, Vec3 target, Vec3 up)
{
    Vec3 back = normalizeOr(eye - target, {0.0f, 0.0f, 1.0f}); // camera +Z
    // An up vector parallel to the view leaves a zero cross product, hence the fallback. Looking
    // straight down with up = +Y gives right = +X and trueUp = -Z.
    Vec3 right = normalizeOr(cross(up, back), {1.0f, 0.0f, 0.0f});
    Vec3 trueUp = cross(back, right);
    return {right.x, right.y, right.z, 0.0f, trueUp.x, trueUp.y, trueUp.z, 0.0f,
            back.x,  back.y,  back.z,  0.0f, eye.x,    eye.y,    eye.z,    1.0f};
}

Vec4 quatFromRotationMatrix(const Mat4& m)
{
    // r(row, col) of the upper 3x3.
    auto r = [&m](int row, int col) { return m[col * 4 + row]; };
    float trace = r(0, 0) + r(1, 1) + r(2, 2);
    // 4w^2 - 1 = trace, 4x^2 - 1 = 2 r00 - trace, and so on.
    float fw = trace;
    float fx = r(0, 0) - r(1, 1) - r(2, 2);
    float fy = r(1, 1) - r(0, 0) - r(2, 2);
    float fz = r(2, 2) - r(0, 0) - r(1, 1);
    // The strict comparisons let the earlier candidate win a tie: a quarter turn about Z has fw =
    // fz = 1 and takes the w branch.
    int biggest = 0;
    float biggestValue = fw;
    if (fx > biggestValue) {
        biggestValue = fx;
        biggest = 1;
    }
    if (fy > biggestValue) {
        biggestValue = fy;
        biggest = 2;
    }
    if (fz > biggestValue) {
        biggestValue = fz;
        biggest = 3;
    }
    // For a unit quaternion the largest component is at least 0.5, so the division below stays
    // well away from zero. The off-diagonal sums and differences are four times a product with
    // that component, which mult divides out.
    float big = std::sqrt(biggestValue + 1.0f) * 0.5f;
    float mult = 0.25f / big;
    switch (biggest) {
    case 0:
        return {(r(2, 1) - r(1, 2)) * mult, (r(0, 2) - r(2, 0)) * mult, (r(1, 0) - r(0, 1)) * mult, big};
    case 1:
        return {big, (r(1, 0) + r(0, 1)) * mult, (r(0, 2) + r(2, 0)) * mult, (r(2, 1) - r(1, 2)) * mult};
    case 2:
        return {(r(1, 0) + r(0, 1)) * mult, big, (r(2, 1) + r(1, 2)) * mult, (r(0, 2) - r(2, 0)) * mult};
    default:
        return {(r(0, 2) + r(2, 0)) * mult, (r(2, 1) + r(1, 2)) * mult, big, (r(1, 0) - r(0, 1)) * mult};
    }
}
