#include "FrustumCulling.h"

#include <gtest/gtest.h>

#include "CameraMatrices.h"
#include "TestScenes.h"

namespace {

constexpr float EPS = 1e-5f;
const float INV_SQRT2 = 1.0f / std::sqrt(2.0f);

TEST(FrustumPlanes, ByHandForASquareNinetyDegreeView)
{
    // Camera at the origin looking down -Z, t = 1, aspect 1, near 1, far 3:
    // r0 = (1, 0, 0, 0), r1 = (0, -1, 0, 0), r2 = (0, 0, -1.5, -1.5), r3 = (0, 0, -1, 0).
    SceneCamera camera = testscene::originCamera();
    camera.zfar = 3.0f;
    FrustumPlanes planes = extractFrustumPlanes(getViewProjection(camera));
    const Vec4 want[6] = {
        {INV_SQRT2, 0, -INV_SQRT2, 0},  // r3 + r0: x >= z
        {-INV_SQRT2, 0, -INV_SQRT2, 0}, // r3 - r0
        {0, -INV_SQRT2, -INV_SQRT2, 0}, // r3 + r1: the top, Y being negated
        {0, INV_SQRT2, -INV_SQRT2, 0},  // r3 - r1
        {0, 0, -1, -0.6f},              // r3 + r2 = (0, 0, -2.5, -1.5) / 2.5
        {0, 0, 1, 3},                   // r3 - r2 = (0, 0, 0.5, 1.5) / 0.5: the far plane
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(planes[i].x, want[i].x, EPS);
        EXPECT_NEAR(planes[i].y, want[i].y, EPS);
        EXPECT_NEAR(planes[i].z, want[i].z, EPS);
        EXPECT_NEAR(planes[i].w, want[i].w, EPS);
    }
}

TEST(FrustumPlanes, PlanesAreUnitLengthAndFollowTheCamera)
{
    // Moved to (10, 0, 0): the left plane x - 10 >= z shifts with it.
    SceneCamera camera = testscene::originCamera();
    camera.transform = testscene::translation({10, 0, 0});
    FrustumPlanes planes = extractFrustumPlanes(getViewProjection(camera));
    for (const Vec4& p : planes) {
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0f, EPS);
    }
    EXPECT_NEAR(planes[0].w, -10.0f * INV_SQRT2, 1e-4f);
}

TEST(BoundingSphere, LocalFromTheBoxAndWorldFromTheModel)
{
    MeshPrimitive p;
    p.boundsMin = {1, 2, 3};
    p.boundsMax = {3, 4, 4}; // extent (2, 2, 1): diagonal 3
    BoundingSphere local = localBoundingSphere(p);
    EXPECT_FLOAT_EQ(local.center.x, 2.0f);
    EXPECT_FLOAT_EQ(local.center.y, 3.0f);
    EXPECT_FLOAT_EQ(local.center.z, 3.5f);
    EXPECT_FLOAT_EQ(local.radius, 1.5f);

    // Scale (1, 4, 2) turned about Z, then moved: the radius grows by the largest scale.
    Mat4 model = composeTRS({10, 0, 0}, {0, 0, std::sin(0.3f), std::cos(0.3f)}, {1, 4, 2});
    BoundingSphere world = worldBoundingSphere(local, model);
    Vec3 centre = transformPoint(model, local.center);
    EXPECT_FLOAT_EQ(world.center.x, centre.x);
    EXPECT_FLOAT_EQ(world.center.y, centre.y);
    EXPECT_FLOAT_EQ(world.center.z, centre.z);
    EXPECT_NEAR(world.radius, 6.0f, EPS);
}

TEST(BoundingSphere, SkippedPrimitiveIsNeverCulled)
{
    MeshPrimitive skipped;
    skipped.boundsMin = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    skipped.boundsMax = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    SceneCamera camera = testscene::originCamera();
    FrustumPlanes planes = extractFrustumPlanes(getViewProjection(camera));
    BoundingSphere sphere = worldBoundingSphere(localBoundingSphere(skipped), testscene::translation({0, 0, 50}));
    EXPECT_TRUE(sphereInFrustum(planes, sphere));
}

TEST(SphereInFrustum, Rules)
{
    // Origin camera, 90 degrees, near 1, far 100. At depth 10 the side planes are at +-10.
    // Plane 4 keeps depths beyond near * far / (2 far - near) = 0.5025.
    struct Case {
        const char* name;
        Vec3 center;
        float radius;
        bool visible;
    };
    const Case cases[] = {
        {"inside", {0, 0, -10}, 1.0f, true},
        {"straddling the left plane", {-10.5f, 0, -10}, 1.0f, true},
        {"straddling the top plane", {0, 10.5f, -10}, 1.0f, true},
        {"touching the right plane from outside", {10.0f + std::sqrt(2.0f) * 0.99f, 0, -10}, 1.0f, true},
        {"behind plane 0 (left)", {-12, 0, -10}, 1.0f, false},
        {"behind plane 1 (right)", {12, 0, -10}, 1.0f, false},
        {"behind plane 2 (top)", {0, 12, -10}, 1.0f, false},
        {"behind plane 3 (bottom)", {0, -12, -10}, 1.0f, false},
        {"behind plane 4, inside the side planes", {0, 0, -0.2f}, 0.01f, false},
        {"behind the camera", {0, 0, 5}, 1.0f, false},
        {"beyond the far plane", {0, 0, -500}, 1.0f, true},
        {"large sphere around the camera", {0, 0, 3}, 10.0f, true},
    };
    FrustumPlanes planes = extractFrustumPlanes(getViewProjection(testscene::originCamera()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sphereInFrustum(planes, {c.center, c.radius}), c.visible);
    }
}

} // namespace
