/*
 * Pins the byte layout of the camera uniform block and the way CameraHistory supplies the previous
 * frame's matrices. The layout test copies the block into raw bytes and reads each value at a
 * fixed offset, so a moved, resized or reordered field fails even if the code still compiles. The
 * history tests depend on call order: a slot's first update has no past and uses its own matrices,
 * and later updates return what the same slot stored last time. With two alternating slots that is
 * the frame two back.
 */
#include "CameraUniforms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CameraMatrices.h"
#include "TestScenes.h"

namespace {

Scene sceneWithCameraAt(Vec3 eye)
{
    Scene scene;
    scene.camera = testscene::originCamera();
    scene.camera.transform = testscene::translation(eye);
    return scene;
}

template <typename T>
T readAt(const std::vector<unsigned char>& bytes, size_t offset)
{
    // Copying avoids a misaligned or wrongly typed read through a cast pointer; T must be
    // trivially copyable.
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

void expectFloatsAt(const std::vector<unsigned char>& bytes, size_t offset, std::initializer_list<float> want)
{
    size_t i = 0;
    for (float w : want) {
        EXPECT_EQ(readAt<float>(bytes, offset + 4 * i), w) << "byte offset " << offset + 4 * i;
        ++i;
    }
}

void expectMatrixAt(const std::vector<unsigned char>& bytes, size_t offset, const Mat4& want)
{
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(readAt<float>(bytes, offset + 4 * i), want[i]) << "byte offset " << offset + 4 * i;
    }
}

TEST(CameraUniforms, BytesAtTheirOffsets)
{
    Scene scene;
    scene.camera = testscene::originCamera();
    // The quaternion has unit length (0.36 + 0.64 = 1), so the rotation adds no scale to the
    // camera transform.
    scene.camera.transform = composeTRS({1.5f, -2.0f, 7.25f}, {0.0f, 0.6f, 0.0f, 0.8f}, {1, 1, 1});
    scene.pointLights.resize(3);
    scene.spotLights.resize(2);
    scene.sunDirection = {0.0f, 0.6f, 0.8f};
    scene.sunIntensity = 2.5f;
    scene.sunColor = {1.0f, 0.5f, 0.25f};
    scene.skyPrimitiveIndex = 4;
    scene.skyTextureIndex = 9;
    scene.environmentParams = {0.5f, 0.25f, 0.125f, 0.0625f};

    // Two different translations, so swapping the previous view and projection would be noticed.
    Mat4 prevView = testscene::translation({1, 2, 3});
    Mat4 prevProj = testscene::translation({4, 5, 6});
    CameraUniforms u = makeCameraUniforms(scene, 12.5f, {0.25f, -0.75f}, prevView, prevProj);
    std::vector<unsigned char> bytes(sizeof u);
    std::memcpy(bytes.data(), &u, sizeof u);

    Mat4 view = getViewMatrix(scene.camera);
    Mat4 proj = getProjectionMatrix(scene.camera);
    expectMatrixAt(bytes, 0, view);
    expectMatrixAt(bytes, 64, proj);
    // Compared without a tolerance: the block must hold exactly what inverse gives for the same
    // matrix.
    expectMatrixAt(bytes, 128, inverse(view));
    expectMatrixAt(bytes, 192, inverse(proj));
    expectMatrixAt(bytes, 256, prevView);
    expectMatrixAt(bytes, 320, prevProj);
    expectFloatsAt(bytes, 384, {1.5f, -2.0f, 7.25f, 12.5f}); // camera position, time
    EXPECT_EQ(readAt<uint32_t>(bytes, 400), 3u);
    EXPECT_EQ(readAt<uint32_t>(bytes, 404), 2u);
    // The two counts end at byte 408 and the sun direction starts at 416, which leaves these eight
    // bytes between them.
    EXPECT_EQ(readAt<uint64_t>(bytes, 408), 0u); // padding, written as zeros
    // Direction and intensity fill 416 to 431, the colour starts at 432, and the float after it at
    // 444 must be zero.
    expectFloatsAt(bytes, 416, {0.0f, 0.6f, 0.8f, 2.5f, 1.0f, 0.5f, 0.25f, 0.0f});
    EXPECT_EQ(readAt<int32_t>(bytes, 448), 4);
    EXPECT_EQ(readAt<int32_t>(bytes, 452), 9);
    // The pair passed to makeCameraUniforms takes 456 to 463, which puts the four environment
    // parameters at 464, a multiple of 16.
    expectFloatsAt(bytes, 456, {0.25f, -0.75f, 0.5f, 0.25f, 0.125f, 0.0625f});
    expectFloatsAt(bytes, 480, {1920.0f, 1080.0f, 0.0f, 0.0f});
}

TEST(CameraUniforms, EmptySceneGivesZeroCountsAndNoSky)
{
    Scene scene = sceneWithCameraAt({0, 0, 0});
    CameraUniforms u = makeCameraUniforms(scene, 0.0f, {0, 0}, identityMatrix(), identityMatrix());
    EXPECT_EQ(u.pointLightCount, 0u);
    EXPECT_EQ(u.spotLightCount, 0u);
    EXPECT_EQ(u.skyPrimitiveIndex, -1);
    EXPECT_EQ(u.skyTextureIndex, -1);
    EXPECT_EQ(u.environmentParams.y, 0.11f); // the scene's default, verbatim
    EXPECT_EQ(u.environmentParams.w, 0.035f);
}

TEST(CameraHistory, FirstUpdateOfASlotUsesItsOwnMatrices)
{
    CameraHistory history;
    Scene scene = sceneWithCameraAt({5, 0, 0});
    for (uint32_t slot : {0u, 1u}) {
        SCOPED_TRACE(slot);
        // Slot 1 must still report no past after slot 0 has been updated: history is kept for each
        // slot, not shared.
        EXPECT_FALSE(history.hasPrevious(slot));
        CameraUniforms u = history.update(scene, 0.0f, slot, {0, 0});
        EXPECT_EQ(u.prevView, u.view);
        EXPECT_EQ(u.prevProj, u.proj);
        EXPECT_TRUE(history.hasPrevious(slot));
    }
}

TEST(CameraHistory, EachSlotSeesTheFrameTwoBack)
{
    // Frames 1..5 alternate slots 0, 1, 0, 1, 0 with the camera at x = frame number and the
    // field of view growing, so both matrices of every frame differ.
    CameraHistory history;
    std::vector<CameraUniforms> frames;
    for (int frame = 1; frame <= 5; ++frame) {
        Scene scene = sceneWithCameraAt({static_cast<float>(frame), 0, 0});
        scene.camera.yfov = 0.5f + 0.1f * frame;
        frames.push_back(history.update(scene, static_cast<float>(frame), (frame - 1) % 2, {0, 0}));
    }
    // Starts at 3 because frames 1 and 2 are the first updates of slots 0 and 1 and have no
    // earlier frame to return.
    for (int frame = 3; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        const CameraUniforms& now = frames[frame - 1];
        const CameraUniforms& twoBack = frames[frame - 3];
        const CameraUniforms& oneBack = frames[frame - 2];
        EXPECT_EQ(now.prevView, twoBack.view);
        EXPECT_EQ(now.prevProj, twoBack.proj);
        // Guards against a single shared history, which would return the other slot's frame.
        EXPECT_NE(now.prevView, oneBack.view);
    }
    // A view matrix moves the world opposite to the camera, so x = 1 gives -1 in element 12,
    // column 3, row 0.
    EXPECT_FLOAT_EQ(frames[2].prevView[12], -1.0f); // frame 3 sees frame 1's camera at x = 1
}

} // namespace
