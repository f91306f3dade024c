// The panel turns and scales the environment while the scene is shown: the record the main
// pass reads is rewritten on the device, and setting it back gives the first picture back.
#include "CameraMatrices.h"
#include "GpuTestEnvironment.h"
#include "OffscreenSession.h"
#include "RenderTestScene.h"

#include <filesystem>
#include <vector>

namespace {

constexpr vk::Extent2D PICTURE{96, 64};

// The mean of the red, green and blue bytes of an RGBA picture.
double meanOf(const std::vector<uint8_t>& rgba)
{
    double sum = 0.0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
    return sum / static_cast<double>(rgba.size() / 4 * 3);
}

class EnvironmentRetuneTest : public GpuTest {
protected:
    CommandManager commands{*context};
    BufferManager buffers{*context, commands};
    ImageManager images{*context, commands, buffers};
};

TEST_F(EnvironmentRetuneTest, TheLightFollowsTheIntensityAndComesBackWhenSetBack)
{
    // A grey box filling the view, lit by the studio alone: no sun, nothing behind it.
    Scene scene;
    scene.sunIntensity = 0.0f;
    scene.materials.push_back(coloredMaterial({0.8f, 0.8f, 0.8f, 1.0f}, 0.0f, 0.6f));
    addInstance(scene, addBoxPrimitive(scene, {2.0f, 2.0f, 0.5f}, 0), {0, 0, 0});
    scene.camera.yfov = 0.6f;
    scene.camera.aspectRatio = static_cast<float>(PICTURE.width) / PICTURE.height;
    scene.camera.znear = 0.1f;
    scene.camera.zfar = 50.0f;
    scene.camera.transform = lookAtCameraToWorld({0.0f, 0.0f, 4.0f}, {0, 0, 0}, {0, 1, 0});

    OffscreenSession session(*context, commands, buffers, images, PICTURE, scene, {});
    auto draw = [&] {
        session.renderer.drawOffscreenFrame(scene, 0.0f);
        return session.target.pixels();
    };

    const std::vector<uint8_t> lit = draw();
    session.resources.retuneEnvironment(0.0f, 0.0f);
    const std::vector<uint8_t> dark = draw();
    session.resources.retuneEnvironment(0.0f, 0.25f);
    const std::vector<uint8_t> dim = draw();
    session.resources.retuneEnvironment(0.0f, 1.0f);
    const std::vector<uint8_t> back = draw();

    EXPECT_GT(meanOf(lit), 40.0);
    EXPECT_LT(meanOf(dark), 2.0);
    EXPECT_GT(meanOf(dim), meanOf(dark) + 10.0);
    EXPECT_LT(meanOf(dim), meanOf(lit) - 10.0);
    EXPECT_EQ(back, lit);
}

} // namespace
