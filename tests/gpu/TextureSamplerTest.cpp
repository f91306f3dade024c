// Scene samplers on the device: a small texture read back through samplers built from the
// scene's settings, at coordinates outside [0, 1] and at a level past the first.
#include "ComputeProbe.h"
#include "GpuTestEnvironment.h"
#include "ImageManager.h"
#include "SceneTextures.h"

#include <array>
#include <span>
#include <string>
#include <vector>

namespace {

class TextureSamplerTest : public GpuTest {
protected:
    CommandManager commands{*context};
    BufferManager buffers{*context, commands};
    ImageManager images{*context, commands, buffers};

    // The rgba8 texels `setting` gives at each (u, v, level) of `coordinates`.
    std::vector<uint32_t> probe(const TextureData& texture, const SamplerSetting& setting,
                                const std::vector<std::array<float, 4>>& coordinates)
    {
        vk::raii::Image image = nullptr;
        vk::raii::ImageView view = nullptr;
        vk::raii::DeviceMemory memory = nullptr;
        images.createTextureImage(texture, image, view, memory);
        const vk::raii::Sampler sampler = images.createTextureSampler(samplerStateOf(setting));

        const auto count = static_cast<uint32_t>(coordinates.size());
        const MappedBuffer in = buffers.createMappedBuffer(count * sizeof(coordinates[0]),
                                                           vk::BufferUsageFlagBits::eStorageBuffer, coordinates.data());
        const MappedBuffer out =
            buffers.createMappedBuffer(count * sizeof(uint32_t), vk::BufferUsageFlagBits::eStorageBuffer);
        const std::array<ProbeBinding, 3> bindings = {textureBinding(*view, *sampler), storageBinding(*in.buffer),
                                                      storageBinding(*out.buffer)};
        runComputeProbe(context->getDevice(), commands, TEXTURE_PROBE_SPV, bindings, count);
        const auto* texels = out.as<const uint32_t>();
        return {texels, texels + count};
    }
};

// 4 x 4 UNORM texels, red = 20 + 50 x, green = 20 + 50 y.
TextureData gradient()
{
    TextureData texture;
    texture.format = FORMAT_R8G8B8A8_UNORM;
    texture.width = 4;
    texture.height = 4;
    texture.mipLevels = 1;
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            texture.pixels.insert(texture.pixels.end(),
                                  {static_cast<uint8_t>(20 + 50 * x), static_cast<uint8_t>(20 + 50 * y), 0, 255});
        }
    }
    return texture;
}

TEST_F(TextureSamplerTest, EachWrapModeFoldsOutsideCoordinatesOntoItsTexel)
{
    using W = TextureWrap;
    struct Case {
        W wrapS, wrapT;
        float u, v; // texel centres lie at 0.125 + 0.25 i
        uint32_t x, y;
    };
    const Case cases[] = {
        {W::Repeat, W::Repeat, 1.125f, -0.625f, 0, 1},
        {W::Repeat, W::Repeat, -0.125f, 2.375f, 3, 1},
        {W::ClampToEdge, W::ClampToEdge, 1.375f, -0.625f, 3, 0},
        {W::ClampToEdge, W::ClampToEdge, -3.0f, 5.0f, 0, 3},
        {W::MirroredRepeat, W::MirroredRepeat, 1.125f, -0.625f, 3, 2},
        {W::MirroredRepeat, W::MirroredRepeat, 2.125f, -1.375f, 0, 2},
        // S and T each follow their own setting.
        {W::Repeat, W::ClampToEdge, -0.125f, -0.125f, 3, 0},
        {W::ClampToEdge, W::MirroredRepeat, -0.125f, 1.375f, 0, 2},
    };
    for (const Case& c : cases) {
        SamplerSetting setting;
        setting.wrapS = c.wrapS;
        setting.wrapT = c.wrapT;
        setting.magFilter = TextureFilter::Nearest;
        setting.minFilter = TextureFilter::Nearest;
        const std::vector<uint32_t> texels = probe(gradient(), setting, {{c.u, c.v, 0.0f, 0.0f}});
        const std::string name = "at (" + std::to_string(c.u) + ", " + std::to_string(c.v) + ")";
        EXPECT_EQ(texels[0] & 0xff, 20 + 50 * c.x) << name;
        EXPECT_EQ((texels[0] >> 8) & 0xff, 20 + 50 * c.y) << name;
    }
}

TEST_F(TextureSamplerTest, OnlySamplersWithAMipmapModeReachPastLevelZero)
{
    // A black and white checker: level 1 is its grey average, level 0 black or white.
    TextureData checker;
    checker.format = FORMAT_R8G8B8A8_UNORM;
    checker.width = 2;
    checker.height = 2;
    checker.mipLevels = 2;
    checker.pixels = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    struct Case {
        MipmapMode mode;
        uint32_t lowest, highest; // red at level 1, texel (0, 0)
    };
    const Case cases[] = {
        {MipmapMode::None, 0, 0},
        {MipmapMode::Nearest, 120, 135},
        {MipmapMode::Linear, 120, 135},
    };
    for (const Case& c : cases) {
        SamplerSetting setting;
        setting.magFilter = TextureFilter::Nearest;
        setting.minFilter = TextureFilter::Nearest;
        setting.mipmapMode = c.mode;
        const std::vector<uint32_t> texels = probe(checker, setting, {{0.25f, 0.25f, 1.0f, 0.0f}});
        EXPECT_GE(texels[0] & 0xff, c.lowest) << static_cast<int>(c.mode);
        EXPECT_LE(texels[0] & 0xff, c.highest) << static_cast<int>(c.mode);
    }
}

TEST(SceneSamplerRoom, IsTheSmallestOfTheBindingAndTheDeviceLimits)
{
    struct Case {
        uint32_t perStage, perSet, allocations, room;
    };
    const Case cases[] = {
        {1000000, 1000000, 4000, MAX_SCENE_SAMPLERS},
        {16, 1000000, 4000, 13},    // the sky and the environment's two take three of the stage's samplers
        {1000000, 96, 4000, 93},    // and three of the pipeline layout's
        {1000000, 1000000, 40, 37}, // sky, post-processing and environment samplers are objects too
        {1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        vk::PhysicalDeviceLimits limits;
        limits.maxPerStageDescriptorSamplers = c.perStage;
        limits.maxDescriptorSetSamplers = c.perSet;
        limits.maxSamplerAllocationCount = c.allocations;
        EXPECT_EQ(sceneSamplerRoom(limits), c.room) << c.perStage << " " << c.perSet << " " << c.allocations;
    }
}

} // namespace
