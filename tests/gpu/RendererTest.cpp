#include "CameraMatrices.h"
#include "GpuTestEnvironment.h"
#include "PostProcessor.h"
#include "RenderTestScene.h"
#include "Renderer.h"
#include "ResourceManager.h"
#include "Swapchain.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// The renderer opens its shaders relative to the working directory, as the program does.
struct RunDirectory {
    std::filesystem::path previous = std::filesystem::current_path();
    RunDirectory() { std::filesystem::current_path(LUMENVALE_RUN_DIR); }
    ~RunDirectory() { std::filesystem::current_path(previous); }
};

// A lit test room: a floor, a red cube and a sun from the upper right.
struct TestScene {
    Scene scene;
    uint32_t floor = 0;
    uint32_t cube = 0;

    TestScene()
    {
        scene.materials.push_back(coloredMaterial({0.6f, 0.6f, 0.6f, 1}, 0.0f, 0.8f));
        scene.materials.push_back(coloredMaterial({0.9f, 0.1f, 0.1f, 1}, 0.0f, 0.5f));
        scene.materials[0].reflective = 0;
        scene.materials[1].reflective = 0;
        const uint32_t floorPrimitive = addBoxPrimitive(scene, {6, 0.05f, 6}, 0);
        const uint32_t cubePrimitive = addBoxPrimitive(scene, {0.5f, 0.5f, 0.5f}, 1);
        floor = addInstance(scene, floorPrimitive, {0, -0.05f, 0});
        cube = addInstance(scene, cubePrimitive, {0, 0.5f, 0});
        scene.sunDirection = normalizeOr(Vec3{0.8f, 0.6f, -0.2f}, {0, 1, 0});
        scene.sunIntensity = 2.0f;
        scene.sunColor = {1, 1, 1};
        scene.camera.yfov = 0.8f;
        scene.camera.aspectRatio = 16.0f / 9.0f;
        scene.camera.znear = 0.1f;
        scene.camera.zfar = 100.0f;
        scene.camera.transform = lookAtCameraToWorld({3.5f, 2.5f, 3.5f}, {0, 0.4f, 0}, {0, 1, 0});
    }
};

class RendererTest : public GpuTest {
protected:
    // Draws `frames` frames and returns the scene colour of the last one, BGRA bytes.
    std::vector<uint8_t> render(const Scene& scene, int frames = 2)
    {
        RunDirectory runDirectory;
        ResourceManager resources(*context, commands, buffers, images);
        resources.uploadScene(scene);
        PostProcessor post(*context, resources, swapchain, images, buffers);
        Renderer renderer(*context, resources, commands, swapchain, images, buffers, post);
        for (int i = 0; i < frames; ++i) renderer.drawFrame(scene);
        context->getDevice().waitIdle();
        extent = swapchain.getExtent();
        return readBack(renderer.getSceneColorImage((renderer.getCurrentFrame() + 1) % MAX_FRAMES_IN_FLIGHT));
    }

    std::vector<uint8_t> readBack(const vk::raii::Image& image)
    {
        const vk::DeviceSize size = vk::DeviceSize{extent.width} * extent.height * 4;
        vk::raii::Buffer buffer = nullptr;
        vk::raii::DeviceMemory memory = nullptr;
        buffers.createBuffer(size, vk::BufferUsageFlagBits::eTransferDst,
                             vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent,
                             buffer, memory);
        commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) {
            const vk::ImageMemoryBarrier toSource(
                vk::AccessFlagBits::eShaderRead, vk::AccessFlagBits::eTransferRead,
                vk::ImageLayout::eShaderReadOnlyOptimal, vk::ImageLayout::eTransferSrcOptimal, VK_QUEUE_FAMILY_IGNORED,
                VK_QUEUE_FAMILY_IGNORED, *image, vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1));
            cb.pipelineBarrier(vk::PipelineStageFlagBits::eFragmentShader, vk::PipelineStageFlagBits::eTransfer, {}, {},
                               {}, toSource);
            cb.copyImageToBuffer(*image, vk::ImageLayout::eTransferSrcOptimal, *buffer,
                                 vk::BufferImageCopy(0, 0, 0,
                                                     vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1),
                                                     {}, vk::Extent3D(extent.width, extent.height, 1)));
        });
        const auto* bytes = static_cast<const uint8_t*>(memory.mapMemory(0, size));
        std::vector<uint8_t> pixels(bytes, bytes + size);
        if (const char* dir = std::getenv("LUMENVALE_RENDER_DUMP_DIR")) dumpPpm(pixels, dir);
        return pixels;
    }

    // Writes the picture as a PPM named after the test, for a person to look at.
    void dumpPpm(const std::vector<uint8_t>& bgra, const std::string& dir) const
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::ofstream out(dir + "/" + info->name() + ".ppm", std::ios::binary);
        out << "P6\n" << extent.width << " " << extent.height << "\n255\n";
        for (size_t i = 0; i < bgra.size(); i += 4) {
            const char rgb[3] = {char(bgra[i + 2]), char(bgra[i + 1]), char(bgra[i])};
            out.write(rgb, 3);
        }
    }

    // Mean luminance-like brightness (R+G+B) of a 5x5 block around the pixel where `world` projects.
    float brightnessAt(const std::vector<uint8_t>& pixels, const Scene& scene, Vec3 world) const
    {
        const Vec4 clip = transform(getViewProjection(scene.camera), {world.x, world.y, world.z, 1});
        const int px = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * extent.width);
        const int py = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * extent.height);
        float sum = 0;
        int count = 0;
        for (int y = py - 2; y <= py + 2; ++y) {
            for (int x = px - 2; x <= px + 2; ++x) {
                if (x < 0 || y < 0 || x >= int(extent.width) || y >= int(extent.height)) continue;
                const uint8_t* p = &pixels[(size_t(y) * extent.width + x) * 4];
                sum += float(p[0]) + p[1] + p[2];
                ++count;
            }
        }
        return count ? sum / count : -1.0f;
    }

    CommandManager commands{*context};
    BufferManager buffers{*context, commands};
    ImageManager images{*context, commands, buffers};
    Swapchain swapchain{*context, window};
    vk::Extent2D extent{};
};

TEST_F(RendererTest, TheSunlitSideOfACubeIsBrighterThanItsShadedSide)
{
    TestScene test;
    const std::vector<uint8_t> pixels = render(test.scene);
    const float lit = brightnessAt(pixels, test.scene, {0.5f, 0.5f, 0.0f});   // +X face, toward the sun
    const float shaded = brightnessAt(pixels, test.scene, {0.0f, 0.5f, 0.5f}); // +Z face, away from it
    EXPECT_GT(lit, 30.0f);
    EXPECT_GT(lit, shaded * 1.5f) << "lit " << lit << " shaded " << shaded;
}

} // namespace
