#include "CameraMatrices.h"

#include <gtest/gtest.h>

#include "TestScenes.h"

namespace {

constexpr float EPS = 1e-5f;

void expectMatrixNear(const Mat4& got, const Mat4& want, float eps = EPS)
{
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(got[c * 4 + r], want[c * 4 + r], eps) << "column " << c << ", row " << r;
        }
    }
}

// Camera-to-world of a camera at `eye` turned by `yaw` radians about +Y.
Mat4 yawedCamera(Vec3 eye, float yaw, float scale = 1.0f)
{
    return composeTRS(eye, {0.0f, std::sin(yaw / 2), 0.0f, std::cos(yaw / 2)}, {scale, scale, scale});
}

TEST(ViewMatrix, CameraTurnedToLookAlongMinusXAtOneTwoThree)
{
    // Turned 90 degrees about +Y the camera looks along -X: s = (0, 0, -1), u = (0, 1, 0),
    // -f = (1, 0, 0); column 3 = (-s.eye, -u.eye, f.eye) = (3, -2, -1).
    SceneCamera camera = testscene::originCamera();
    camera.transform = yawedCamera({1, 2, 3}, testscene::PI / 2);
    Mat4 want = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 3, -2, -1, 1};
    expectMatrixNear(getViewMatrix(camera), want);
}

TEST(ViewMatrix, IsTheInverseOfTheCameraTransformWithoutItsScale)
{
    struct Case {
        const char* name;
        Vec3 eye;
        float yaw;
        float scale;
    };
    const Case cases[] = {
        {"identity", {0, 0, 0}, 0.0f, 1.0f},
        {"moved and turned", {-4, 0.5f, 9}, 0.7f, 1.0f},
        {"scaled node", {2, -3, 1}, -2.1f, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneCamera camera = testscene::originCamera();
        camera.transform = yawedCamera(c.eye, c.yaw, c.scale);
        expectMatrixNear(getViewMatrix(camera), inverse(yawedCamera(c.eye, c.yaw)));
    }
}

TEST(ViewMatrix, LookAtFollowsTheRightHandedFormula)
{
    // From (0, 0, 5) toward the origin with +Y up: the identity rotation, moved back 5.
    expectMatrixNear(lookAtView({0, 0, 5}, {0, 0, 0}, {0, 1, 0}), testscene::translation({0, 0, -5}));
}

TEST(Projection, ElementsByHand)
{
    // yfov 90 degrees: t = 1. aspect 2, near 0.5, far 100.
    SceneCamera camera = testscene::originCamera();
    camera.aspectRatio = 2.0f;
    camera.znear = 0.5f;
    camera.zfar = 100.0f;
    Mat4 want{};
    want[0] = 0.5f;                      // [0][0] = 1 / (t * aspect)
    want[5] = -1.0f;                     // [1][1] = -1 / t
    want[10] = 100.0f / (0.5f - 100.0f); // [2][2]
    want[11] = -1.0f;                    // [2][3]
    want[14] = -50.0f / 99.5f;           // [3][2] = -near * far / (far - near)
    expectMatrixNear(getProjectionMatrix(camera), want);
}

TEST(Projection, MapsNearToDepthZeroFarToOneAndUpToNegativeY)
{
    SceneCamera camera = testscene::originCamera();
    camera.yfov = 1.1f;
    camera.aspectRatio = 16.0f / 9.0f;
    camera.znear = 0.1f;
    camera.zfar = 250.0f;
    Mat4 p = getProjectionMatrix(camera);

    Vec4 nearPoint = transform(p, {0, 0, -0.1f, 1});
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0f, EPS);
    Vec4 farPoint = transform(p, {0, 0, -250.0f, 1});
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, EPS);

    // The top edge of the view at distance 10 is at y = 10 * tan(yfov / 2): clip y = -w.
    float top = 10.0f * std::tan(0.55f);
    Vec4 topPoint = transform(p, {0, top, -10.0f, 1});
    EXPECT_NEAR(topPoint.y / topPoint.w, -1.0f, EPS);
    float right = top * camera.aspectRatio;
    Vec4 rightPoint = transform(p, {right, 0, -10.0f, 1});
    EXPECT_NEAR(rightPoint.x / rightPoint.w, 1.0f, EPS);
}

TEST(ViewProjection, IsProjectionTimesView)
{
    SceneCamera camera = testscene::originCamera();
    camera.transform = yawedCamera({3, 1, -2}, 0.4f);
    Mat4 want = multiply(getProjectionMatrix(camera), getViewMatrix(camera));
    expectMatrixNear(getViewProjection(camera), want, 0.0f);

    // A point straight ahead at distance 10 lands in the middle of the screen.
    Vec3 ahead = transformPoint(camera.transform, {0, 0, -10});
    Vec4 clip = transform(getViewProjection(camera), {ahead.x, ahead.y, ahead.z, 1});
    EXPECT_NEAR(clip.x / clip.w, 0.0f, EPS);
    EXPECT_NEAR(clip.y / clip.w, 0.0f, EPS);
    EXPECT_NEAR(clip.w, 10.0f, 1e-4f);
}

} // namespace
