/*
 * Checks an orbiting camera through the matrix and state it reports: framing a box, orbiting,
 * dollying, panning and moving its focus. Tests first call frame(), which takes the view direction
 * from an existing camera-to-world matrix and sets the focus, distance and radius that the later
 * gestures work on. The results are then judged by projecting world points back into camera space
 * or pixels with helpers written here, so that the expected values do not come from the camera's
 * own arithmetic.
 */
#include "OrbitCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

constexpr float FOV = 0.8f;
constexpr float PI = std::numbers::pi_v<float>;

// Matrices are column-major with four floats a column, so column c starts at m[c * 4]; its fourth
// element is left out. Columns 0, 1 and 2 are the camera's right, up and backward axes in world
// space.
Vec3 column(const Mat4& m, int c) { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; }

// World point in the camera's frame (x right, y up, looking along -z).
Vec3 toCamera(const Mat4& cameraToWorld, Vec3 p)
{
    // The dot products undo the rotation only because the axes are orthonormal, which saves
    // inverting the matrix.
    const Vec3 d = p - matrixTranslation(cameraToWorld);
    return {dot(d, column(cameraToWorld, 0)), dot(d, column(cameraToWorld, 1)), dot(d, column(cameraToWorld, 2))};
}

// Window pixel of a world point, y down, for a viewport `height` pixels tall.
Vec2 toPixel(const Mat4& cameraToWorld, Vec3 p, float width, float height)
{
    const Vec3 c = toCamera(cameraToWorld, p);
    const float t = std::tan(FOV / 2);
    const float aspect = width / height;
    // Visible points have negative c.z, so -c.z is the depth, and dividing by depth times the
    // half-angle tangent gives -1 to 1 across the picture. The focus, at x = y = 0, lands on the
    // middle: (450, 300) in a 900 by 600 viewport. A point at the camera's own depth would divide
    // by zero.
    return {(c.x / (-c.z * t * aspect) + 1) * width / 2, (1 - c.y / (-c.z * t)) * height / 2};
}

// Demands a rigid, right-handed and level camera pose aimed at `focus`. The upright check also
// means that the pitch may never reach straight up or down, where y.y would be 0.
void expectOrthonormalLookingAt(const Mat4& m, Vec3 focus)
{
    const Vec3 x = column(m, 0), y = column(m, 1), z = column(m, 2);
    EXPECT_NEAR(length(x), 1, 1e-5);
    EXPECT_NEAR(length(y), 1, 1e-5);
    EXPECT_NEAR(length(z), 1, 1e-5);
    EXPECT_NEAR(dot(x, y), 0, 1e-5);
    EXPECT_NEAR(dot(y, z), 0, 1e-5);
    EXPECT_NEAR(dot(x, z), 0, 1e-5);
    EXPECT_NEAR(length(cross(x, y) - z), 0, 1e-5) << "right-handed";
    EXPECT_NEAR(x.y, 0, 1e-5) << "no roll";
    EXPECT_GT(y.y, 0) << "upright";
    const Vec3 toFocus = normalize(focus - matrixTranslation(m));
    EXPECT_NEAR(dot(toFocus, -z), 1, 1e-5) << "looks along -Z at the focus";
    EXPECT_EQ(m[3], 0);
    EXPECT_EQ(m[7], 0);
    EXPECT_EQ(m[11], 0);
    EXPECT_EQ(m[15], 1);
}

// A starting camera and a viewport shape, width over height. An aspect below 1 makes the
// horizontal half-angle the tighter one, so the cases cover both limits.
struct FrameCase {
    const char* name;
    Vec3 eye;
    Vec3 target;
    float aspect;
};

class OrbitFrameTest : public testing::TestWithParam<FrameCase> {};

TEST_P(OrbitFrameTest, CentreOnScreenCentreAndTheWholeSphereInView)
{
    const FrameCase& c = GetParam();
    const Vec3 low{-1, -2, -3}, high{3, 2, 1};
    const Vec3 centre{1, 0, -1};
    // Half the box's diagonal: the box is 4 on each side, so the sphere around it has a radius of
    // about 3.46.
    const float radius = length(high - low) / 2;
    const Mat4 before = lookAtCameraToWorld(c.eye, c.target, {0, 1, 0});

    OrbitCamera camera;
    camera.frame(low, high, before, FOV, c.aspect);
    const Mat4 after = camera.transform();
    expectOrthonormalLookingAt(after, centre);
    EXPECT_NEAR(dot(column(after, 2), column(before, 2)), 1, 1e-5) << "keeps the view direction";

    const Vec3 seen = toCamera(after, centre);
    EXPECT_NEAR(seen.x, 0, 1e-4);
    EXPECT_NEAR(seen.y, 0, 1e-4);
    // The sphere's angular radius fits inside both half-angles, with some room to spare.
    const float angular = std::asin(radius / -seen.z);
    // FOV is the full vertical angle; the horizontal half-angle follows from scaling its tangent,
    // not the angle itself. For an aspect of 0.5 it is atan(0.423 * 0.5), about 0.21 against 0.4
    // vertically.
    const float halfY = FOV / 2;
    const float halfX = std::atan(std::tan(halfY) * c.aspect);
    const float tighter = std::min(halfX, halfY);
    EXPECT_LT(angular, tighter);
    // With the vertical limit of 0.4, the two bounds hold the distance between about 8.9 and 11.0
    // for this sphere.
    EXPECT_GT(angular, tighter * 0.8f) << "not framed from needlessly far";
    EXPECT_FLOAT_EQ(camera.radius(), radius);
}

INSTANTIATE_TEST_SUITE_P(Views, OrbitFrameTest,
                         testing::Values(FrameCase{"Wide", {0, 0, 10}, {0, 0, 0}, 16.0f / 9},
                                         FrameCase{"Tall", {4, 5, 6}, {1, 0, -1}, 0.5f},
                                         FrameCase{"FromBelowOffCentre", {-8, -3, 2}, {0, 1, 7}, 1.0f}),
                         [](const testing::TestParamInfo<FrameCase>& param) { return param.param.name; });

TEST(OrbitCamera, FramingStraightDownKeepsTheHeadingOfTheCameraUp)
{
    // Looking down with the top of the picture toward +X.
    const Mat4 down = {0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 0, 1};
    OrbitCamera camera;
    camera.frame({-1, -1, -1}, {1, 1, 1}, down, FOV, 1.0f);
    const Mat4 m = camera.transform();
    // Straight down is beyond the pitch limit, so the view is clamped just short of it. The
    // heading cannot come from the view direction, which has no horizontal part here; it has to
    // come from the up axis, +X.
    EXPECT_NEAR(camera.pitch(), -OrbitCamera::PITCH_LIMIT, 1e-6);
    EXPECT_GT(column(m, 1).x, 0.99f);
}

TEST(OrbitCamera, EmptyBoundsKeepTheCameraWhereItIs)
{
    const Mat4 before = lookAtCameraToWorld({1, 2, 3}, {0, 2, 0}, {0, 1, 0});
    OrbitCamera camera;
    // The low corner lies above the high one on each axis, which marks the box as empty.
    camera.frame({1, 1, 1}, {-1, -1, -1}, before, FOV, 1.5f);
    const Mat4 after = camera.transform();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(after[i], before[i], 1e-5) << i;
}

TEST(OrbitCamera, OrbitKeepsFocusAndDistanceAndAFullWidthTurnsAllTheWayRound)
{
    OrbitCamera camera;
    camera.frame({-1, -1, -1}, {1, 1, 1}, lookAtCameraToWorld({0, 1, 5}, {0, 0, 0}, {0, 1, 0}), FOV, 1.0f);
    const float distance = camera.distance();
    const float yaw = camera.yaw();
    const Vec3 eye = camera.eye();

    // A full width is a whole turn, so 300 of 1200 pixels turn by a quarter.
    camera.orbit(300, -120, 1200);
    EXPECT_NEAR(camera.yaw() - yaw, PI / 2, 1e-5) << "a quarter width, a quarter turn";
    EXPECT_GT(camera.pitch(), 0) << "dragging up looks up from below";
    EXPECT_NEAR(length(camera.eye() - camera.focus()), distance, 1e-4);
    expectOrthonormalLookingAt(camera.transform(), {0, 0, 0});

    // 300 + 900 pixels complete the turn and the vertical drags cancel, which works only while
    // neither drag reaches the pitch limit.
    camera.orbit(900, 120, 1200);
    EXPECT_NEAR(length(camera.eye() - eye), 0, 1e-4) << "back where it started";

    camera.orbit(0, 1e6, 1200);
    EXPECT_EQ(camera.pitch(), -OrbitCamera::PITCH_LIMIT);
    expectOrthonormalLookingAt(camera.transform(), {0, 0, 0});
    camera.orbit(0, -1e6, 1200);
    EXPECT_EQ(camera.pitch(), OrbitCamera::PITCH_LIMIT);
    expectOrthonormalLookingAt(camera.transform(), {0, 0, 0});
}

TEST(OrbitCamera, DraggingRightCarriesTheModelRight)
{
    OrbitCamera camera;
    camera.frame({-1, -1, -1}, {1, 1, 1}, identityMatrix(), FOV, 1.0f);
    const Vec3 front{0, 0, 1}; // the model's side facing the camera
    const float before = toPixel(camera.transform(), front, 800, 800).x;
    camera.orbit(20, 0, 800);
    EXPECT_GT(toPixel(camera.transform(), front, 800, 800).x, before);
}

TEST(OrbitCamera, DollyIsExponentialTowardTheFocusAndStopsShortOfIt)
{
    OrbitCamera camera;
    camera.frame({-2, -2, -2}, {2, 2, 2}, identityMatrix(), FOV, 1.0f);
    const float start = camera.distance();
    const Vec3 focus = camera.focus();
    const Vec3 direction = camera.viewDirection();

    camera.dolly(1);
    EXPECT_NEAR(camera.distance(), start * OrbitCamera::DOLLY_STEP, 1e-5);
    // The steps add up in the exponent: 1 - 3 = -2, hence the division by the step squared, and
    // the next 2 bring it back to the start.
    camera.dolly(-3);
    EXPECT_NEAR(camera.distance(), start / (OrbitCamera::DOLLY_STEP * OrbitCamera::DOLLY_STEP), 1e-4);
    camera.dolly(2);
    EXPECT_NEAR(camera.distance(), start, 1e-4);
    EXPECT_NEAR(length(camera.focus() - focus), 0, 1e-6);
    EXPECT_NEAR(dot(camera.viewDirection(), direction), 1, 1e-6);

    camera.dolly(1e4);
    EXPECT_FLOAT_EQ(camera.distance(), camera.radius() * OrbitCamera::MIN_DISTANCE_RATIO);
    // So many steps outward would overflow a float if simply raised to a power; the distance must
    // still end at its upper limit.
    camera.dolly(-1e6);
    EXPECT_TRUE(std::isfinite(camera.distance()));
    EXPECT_FLOAT_EQ(camera.distance(), camera.radius() * OrbitCamera::MAX_DISTANCE_RATIO);
}

TEST(OrbitCamera, PanCarriesTheFocusPlaneWithTheCursor)
{
    OrbitCamera camera;
    camera.frame({-1, -1, -1}, {1, 1, 1}, lookAtCameraToWorld({3, 4, 5}, {0, 0, 0}, {0, 1, 0}), FOV, 1.5f);
    const Vec3 focus = camera.focus();
    const float distance = camera.distance();
    const Vec3 direction = camera.viewDirection();
    const Vec2 before = toPixel(camera.transform(), focus, 900, 600);

    camera.pan(40, -25, 600);
    // The focus stays at the same depth, so one scale from pixels to world units is exact for
    // points in its plane. The old focus, first at the centre, must follow the cursor by (40, -25)
    // pixels.
    EXPECT_NEAR(dot(camera.focus() - focus, direction), 0, 1e-5) << "moves in the view plane";
    EXPECT_GT(length(camera.focus() - focus), 0.01f);
    EXPECT_FLOAT_EQ(camera.distance(), distance);
    const Vec2 after = toPixel(camera.transform(), focus, 900, 600);
    EXPECT_NEAR(after.x - before.x, 40, 1e-2);
    EXPECT_NEAR(after.y - before.y, -25, 1e-2);
}

TEST(OrbitCamera, SetFocusKeepsOrientationAndDistance)
{
    OrbitCamera camera;
    camera.frame({-1, -1, -1}, {1, 1, 1}, lookAtCameraToWorld({3, 4, 5}, {0, 0, 0}, {0, 1, 0}), FOV, 1.0f);
    const Mat4 before = camera.transform();
    camera.setFocus({10, -2, 7});
    const Mat4 after = camera.transform();
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(length(column(after, c) - column(before, c)), 0, 1e-6);
    // The eye has to move along with the focus, since the axes and the distance stay as they were.
    EXPECT_NEAR(length(matrixTranslation(after) - Vec3{10, -2, 7}), camera.distance(), 1e-4);
    expectOrthonormalLookingAt(after, {10, -2, 7});
}

} // namespace
