/*
 * Checks the vector, quaternion and matrix helpers against results worked out by hand. Quaternions
 * are written x, y, z, w, and a matrix product applies its right operand first, so a parent stands
 * on the left. Most results are compared within a tolerance, because the quarter-turn constant
 * 0.7071068 and the float arithmetic are rounded.
 */
#include <gtest/gtest.h>

#include "SceneMath.h"

namespace {

// Compares component by component, so a failure shows which axis is off.
void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(SceneMath, QuaternionQuarterTurnAboutYMapsXToMinusZ)
{
    Mat4 r = rotationMatrix({0.0f, 0.7071068f, 0.0f, 0.7071068f});
    expectNear(transformDirection(r, {1, 0, 0}), {0, 0, -1});
    expectNear(transformDirection(r, {0, 0, 1}), {1, 0, 0});
}

TEST(SceneMath, ComposeAppliesScaleThenRotationThenTranslation)
{
    Mat4 m = composeTRS({10, 0, 0}, {0.0f, 0.7071068f, 0.0f, 0.7071068f}, {2, 3, 4});
    // (1, 0, 0) scaled to (2, 0, 0), turned to (0, 0, -2), moved to (10, 0, -2).
    expectNear(transformPoint(m, {1, 0, 0}), {10, 0, -2}, 1e-5f);
    expectNear(matrixTranslation(m), {10, 0, 0});
}

TEST(SceneMath, ProductReadsParentTimesChild)
{
    Mat4 parent = composeTRS({0, 0, 0}, {0.0f, 0.7071068f, 0.0f, 0.7071068f}, {1, 1, 1});
    Mat4 child = composeTRS({1, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
    // The parent's rotation turns the child's offset: +X becomes -Z.
    expectNear(matrixTranslation(multiply(parent, child)), {0, 0, -1}, 1e-6f);
}

TEST(SceneMath, InverseUndoesAGeneralTransform)
{
    // Uneven scale is used on purpose: a shortcut that merely transposes the rotation part would
    // pass for a pure rotation but fail here.
    Mat4 m = composeTRS({1, -2, 3}, normalizeQuat({0.2f, 0.3f, -0.1f, 0.9f}), {2, 0.5f, 3});
    Mat4 product = multiply(m, inverse(m));
    Mat4 identity = identityMatrix();
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(product[i], identity[i], 1e-5f) << "element " << i;
    }
}

TEST(SceneMath, QuaternionFromMatrixRoundTripsEachBranch)
{
    // One rotation per branch of the conversion: w, x, y and z largest.
    const Vec4 rotations[] = {
        normalizeQuat({0.1f, 0.2f, 0.3f, 0.9f}),
        normalizeQuat({0.9f, 0.1f, -0.2f, 0.1f}),
        normalizeQuat({0.1f, -0.9f, 0.2f, 0.1f}),
        normalizeQuat({-0.2f, 0.1f, 0.9f, 0.1f}),
    };
    for (Vec4 q : rotations) {
        Vec4 back = quatFromRotationMatrix(rotationMatrix(q));
        // A quaternion and its negation are the same rotation, so the conversion may return
        // either. A negative dot product means the opposite one came back, and the sign turns it
        // round before comparing.
        float sign = dot(back, q) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.x * sign, q.x, 1e-5f);
        EXPECT_NEAR(back.y * sign, q.y, 1e-5f);
        EXPECT_NEAR(back.z * sign, q.z, 1e-5f);
        EXPECT_NEAR(back.w * sign, q.w, 1e-5f);
    }
}

TEST(SceneMath, LookAtLooksAlongMinusZTowardTheTarget)
{
    Mat4 m = lookAtCameraToWorld({0, 0, 5}, {0, 0, 0}, {0, 1, 0});
    // The camera's own forward is -Z. From (0, 0, 5) toward the origin that is also world -Z, so
    // the rotation is the identity.
    expectNear(transformDirection(m, {0, 0, -1}), {0, 0, -1});
    expectNear(transformDirection(m, {0, 1, 0}), {0, 1, 0});
    expectNear(matrixTranslation(m), {0, 0, 5});
}

TEST(SceneMath, NormalizeOrFallsBackOnZeroLength)
{
    expectNear(normalizeOr({0, 0, 0}, {0, 1, 0}), {0, 1, 0});
    expectNear(normalizeOr({3, 0, 4}, {0, 1, 0}), {0.6f, 0, 0.8f});
    // A zero quaternion has no direction to keep, so w must become 1, as in the identity rotation,
    // instead of a division by zero.
    Vec4 q = normalizeQuat({0, 0, 0, 0});
    EXPECT_EQ(q.w, 1.0f);
}

} // namespace
