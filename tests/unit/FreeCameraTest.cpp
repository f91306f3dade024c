/*
 * Feeds made-up cursor positions and held keys to the free camera and compares its angles,
 * position, basis and matrix with values worked out by hand. The last cursor position is kept in a
 * MouseState outside the camera, and the first update with a new one only records it. Tests that
 * turn the camera therefore make one update before the move they measure.
 */
#include "FreeCamera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float EPS = 1e-5f;

void expectVec(const std::array<float, 3>& got, float x, float y, float z)
{
    EXPECT_NEAR(got[0], x, EPS);
    EXPECT_NEAR(got[1], y, EPS);
    EXPECT_NEAR(got[2], z, EPS);
}

// No key is held in this input, so an update with it can turn the camera but not move it.
FreeCameraInput cursorAt(double x, double y)
{
    FreeCameraInput input;
    input.cursorX = x;
    input.cursorY = y;
    return input;
}

TEST(FreeCamera, FirstUpdateOnlyRecordsTheCursor)
{
    FreeCamera camera;
    MouseState mouse;
    camera.applyInput(mouse, cursorAt(812.0, -340.0), 0.016f);
    EXPECT_EQ(camera.yaw, 0.0f);
    EXPECT_EQ(camera.pitch, 0.0f);
    EXPECT_FALSE(mouse.firstMouse);

    camera.applyInput(mouse, cursorAt(912.0, -340.0), 0.016f); // 100 units right
    // 100 units at 0.002 rad per unit make 0.2 rad.
    EXPECT_NEAR(camera.yaw, 0.2f, EPS);
    EXPECT_EQ(camera.pitch, 0.0f);
}

TEST(FreeCamera, PitchStopsAtTheLimitAndTurnsBackAtOnce)
{
    FreeCamera camera;
    MouseState mouse;
    camera.applyInput(mouse, cursorAt(0, 0), 0.0f);
    camera.applyInput(mouse, cursorAt(0, -1000), 0.0f); // cursor up: look up by 2 rad
    EXPECT_EQ(camera.pitch, 1.5f);
    camera.applyInput(mouse, cursorAt(0, -2000), 0.0f);
    EXPECT_EQ(camera.pitch, 1.5f);
    camera.applyInput(mouse, cursorAt(0, -1900), 0.0f); // back down by 0.2 rad
    // The angle counts from the limit, 1.5 - 0.2 = 1.3. Had the overshoot been kept, 4 - 0.2 = 3.8
    // rad would still show as 1.5.
    EXPECT_NEAR(camera.pitch, 1.3f, EPS);
    camera.applyInput(mouse, cursorAt(0, 5000), 0.0f);
    EXPECT_EQ(camera.pitch, -1.5f);
}

TEST(FreeCamera, BasisAtRest)
{
    FreeCamera camera;
    expectVec(camera.front(), 1, 0, 0);
    expectVec(camera.right(), 0, 0, 1);
    expectVec(camera.up(), 0, 1, 0);
}

struct MoveCase {
    const char* name;
    FreeCameraInput keys;
    // Relative to the starting position (0, 5, 0).
    std::array<float, 3> displacement; // after 0.5 s from yaw 0, pitch 0
};

class FreeCameraMoveTest : public testing::TestWithParam<MoveCase> {};

TEST_P(FreeCameraMoveTest, MovesAlongTheBasis)
{
    const MoveCase& c = GetParam();
    FreeCamera camera;
    MouseState mouse;
    camera.applyInput(mouse, c.keys, 0.5f);
    expectVec(camera.position, c.displacement[0], 5.0f + c.displacement[1], c.displacement[2]);
}

// Takes pointers to the key members, so a case can name any set of keys; those not listed stay at
// their defaults.
FreeCameraInput keys(std::initializer_list<bool FreeCameraInput::*> held)
{
    FreeCameraInput input;
    for (auto key : held)
        input.*key = true;
    return input;
}

// At 10 units per second, half a second gives 5, and sprint triples it to 15. Opposite keys
// cancel. W with D moves 5 along both axes, about 7.07 in all, so the diagonal is not scaled back.
INSTANTIATE_TEST_SUITE_P(
    Keys, FreeCameraMoveTest,
    testing::Values(MoveCase{"W", keys({&FreeCameraInput::forward}), {5, 0, 0}},
                    MoveCase{"ShiftW", keys({&FreeCameraInput::forward, &FreeCameraInput::sprint}), {15, 0, 0}},
                    MoveCase{"S", keys({&FreeCameraInput::backward}), {-5, 0, 0}},
                    MoveCase{"A", keys({&FreeCameraInput::left}), {0, 0, -5}},
                    MoveCase{"D", keys({&FreeCameraInput::right}), {0, 0, 5}},
                    MoveCase{"Space", keys({&FreeCameraInput::up}), {0, 5, 0}},
                    MoveCase{"Ctrl", keys({&FreeCameraInput::down}), {0, -5, 0}},
                    MoveCase{"WandS", keys({&FreeCameraInput::forward, &FreeCameraInput::backward}), {0, 0, 0}},
                    MoveCase{"WandD", keys({&FreeCameraInput::forward, &FreeCameraInput::right}), {5, 0, 5}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(FreeCamera, ForwardFollowsPitchButSpaceRisesStraightUp)
{
    FreeCamera camera;
    camera.pitch = 0.5f;
    MouseState mouse;
    camera.applyInput(mouse, keys({&FreeCameraInput::forward}), 1.0f);
    // Forward has a vertical part at pitch 0.5: about 8.78 along X and 4.79 up from height 5.
    expectVec(camera.position, 10 * cosf(0.5f), 5 + 10 * sinf(0.5f), 0);

    FreeCamera climber;
    climber.pitch = 0.5f;
    // The MouseState is already primed, but the cursor has not moved, so the pitch stays 0.5.
    climber.applyInput(mouse, keys({&FreeCameraInput::up}), 1.0f);
    expectVec(climber.position, 0, 15, 0);
}

TEST(FreeCamera, TransformIsCameraToWorldLookingDownMinusZ)
{
    FreeCamera camera;
    camera.position = {1, 2, 3};
    camera.yaw = 1.5707964f; // looking along +Z
    // The matrix is stored column by column: row r of column c is m[4 * c + r], so m[8] to m[11]
    // are column 2.
    const auto m = camera.getTransform();
    // Column 2 is -front, column 3 the position.
    EXPECT_NEAR(m[8], 0, EPS);
    EXPECT_NEAR(m[10], -1, EPS);
    EXPECT_EQ(m[11], 0.0f);
    EXPECT_EQ(m[12], 1.0f);
    EXPECT_EQ(m[13], 2.0f);
    EXPECT_EQ(m[14], 3.0f);
    EXPECT_EQ(m[15], 1.0f);
    // Column 0 is right = (-1, 0, 0) when looking along +Z, column 1 up.
    EXPECT_NEAR(m[0], -1, EPS);
    EXPECT_NEAR(m[5], 1, EPS);
}

} // namespace
