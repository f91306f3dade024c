#include "EnvironmentLight.h"

#include "ImageBasedLight.h"
#include "constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A w x h sRGB texture of one colour.
TextureData flatSrgb(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    TextureData t;
    t.format = FORMAT_R8G8B8A8_SRGB;
    t.width = w;
    t.height = h;
    for (uint32_t i = 0; i < w * h; ++i) {
        t.pixels.insert(t.pixels.end(), {r, g, b, 255});
    }
    return t;
}

Scene sceneWithSky(const TextureData& sky)
{
    Scene scene;
    scene.textures.push_back(SceneTexture{sky, ColorSpace::Srgb, 0, 0});
    scene.skyTextureIndex = 0;
    return scene;
}

TEST(EnvironmentLight, SrgbSkyIsDecodedToLinearAndHalvedInLinear)
{
    // Columns alternate black and white: the halved texel averages them in linear, 0.5.
    TextureData sky = flatSrgb(8, 4, 0, 0, 0);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 1; x < 8; x += 2) {
            for (uint32_t c = 0; c < 3; ++c) {
                sky.pixels[4 * (y * 8 + x) + c] = 255;
            }
        }
    }
    const EnvironmentImage full = environmentFromSrgb(sky, 8);
    ASSERT_EQ(full.width, 8u);
    EXPECT_FLOAT_EQ(full.rgb[0], 0.0f);
    EXPECT_FLOAT_EQ(full.rgb[3], 1.0f);

    const EnvironmentImage half = environmentFromSrgb(sky, 4);
    ASSERT_EQ(half.width, 4u);
    ASSERT_EQ(half.height, 2u);
    ASSERT_EQ(half.rgb.size(), 3u * 4 * 2);
    for (const float v : half.rgb) {
        EXPECT_FLOAT_EQ(v, 0.5f);
    }
    // sRGB 188 is linear 0.5 (to 3 places).
    EXPECT_NEAR(environmentFromSrgb(flatSrgb(2, 1, 188, 188, 188)).rgb[0], 0.5029f, 1e-3f);
}

TEST(EnvironmentLight, SceneSkyScaleKeepsTheOldMeanAmbient)
{
    // A uniform sky of luminance L lit diffusely by y L + z before; now by scale * L.
    const EnvironmentImage sky = environmentFromSrgb(flatSrgb(16, 8, 188, 188, 188));
    const float luminance = sky.rgb[0];
    const Vec4 params{0.0f, 0.11f, 0.11f, 0.035f};
    EXPECT_NEAR(sceneSkyScale(sky, params) * luminance, 0.11f * luminance + 0.11f, 1e-5f);
    // A black sky has no scale that could keep the flat term: only the sky term remains.
    EXPECT_FLOAT_EQ(sceneSkyScale(environmentFromSrgb(flatSrgb(16, 8, 0, 0, 0)), params), 0.11f);
}

TEST(EnvironmentLight, ChoosesTheFileThenTheSceneSkyThenTheStudio)
{
    EnvironmentSettings settings;
    settings.intensity = 2.0f;

    const EnvironmentSource studio = chooseEnvironment(Scene{}, settings);
    EXPECT_EQ(studio.origin, EnvironmentOrigin::Studio);
    EXPECT_EQ(studio.image.width, STUDIO_ENVIRONMENT_WIDTH);
    EXPECT_FLOAT_EQ(studio.scale, 2.0f);

    const Scene scene = sceneWithSky(flatSrgb(16, 8, 188, 188, 188));
    const EnvironmentSource sky = chooseEnvironment(scene, settings);
    EXPECT_EQ(sky.origin, EnvironmentOrigin::SceneSky);
    EXPECT_EQ(sky.image.width, 16u);
    EXPECT_FLOAT_EQ(sky.scale, 2.0f * sceneSkyScale(sky.image, scene.environmentParams));

    // A named file wins over the sky, and a missing one is an error, not a quiet fallback.
    settings.file = "/nonexistent/environment.hdr";
    EXPECT_THROW(chooseEnvironment(scene, settings), std::runtime_error);
}

TEST(EnvironmentLight, UniformsCarryTheTurnScaleAndBackground)
{
    struct Case {
        EnvironmentBackground background;
        int32_t code;
    };
    const Case cases[] = {
        {EnvironmentBackground::Environment, ENVIRONMENT_BACKGROUND_ENVIRONMENT},
        {EnvironmentBackground::Blurred, ENVIRONMENT_BACKGROUND_BLURRED},
        {EnvironmentBackground::None, ENVIRONMENT_BACKGROUND_NONE},
        {EnvironmentBackground::Color, ENVIRONMENT_BACKGROUND_COLOR},
    };
    for (const Case& c : cases) {
        EnvironmentSettings settings;
        settings.rotationDegrees = 90.0f;
        settings.background = c.background;
        settings.backgroundColor = {0.25f, 0.5f, 0.75f};
        EnvironmentSource source;
        source.origin = EnvironmentOrigin::SceneSky;
        source.scale = 0.7f;
        const EnvironmentUniforms u = makeEnvironmentUniforms(settings, source, 7);
        EXPECT_EQ(u.background, c.code);
        EXPECT_NEAR(u.rotation.x, 0.0f, 1e-6f);
        EXPECT_NEAR(u.rotation.y, 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(u.scale, 0.7f);
        EXPECT_FLOAT_EQ(u.specularMaxLod, 6.0f);
        EXPECT_FLOAT_EQ(u.backgroundRoughness, BLURRED_BACKGROUND_ROUGHNESS);
        EXPECT_FLOAT_EQ(u.backgroundColor.z, 0.75f);
        EXPECT_EQ(u.sceneSky, 1);
    }
}

} // namespace

// A file's panorama reads as other renderers read it: its column at u faces the azimuth
// atan2(z, x) = 2 pi (u - 1/2), so the centre faces +X and a quarter to the right +Z.
TEST(EnvironmentLight, FilePanoramasKeepTheirHandedness)
{
    for (const uint32_t width : {8u, 1u}) {
        EnvironmentImage panorama;
        panorama.width = width;
        panorama.height = 2;
        panorama.rgb.resize(size_t(width) * 2 * 3);
        for (size_t texel = 0; texel < size_t(width) * 2; ++texel) {
            panorama.rgb[texel * 3] = float(texel % width); // red names the column
        }
        const EnvironmentImage viewer = inViewerMapping(panorama);
        for (uint32_t column = 0; column < width; ++column) {
            const float azimuth = 2.0f * ibl::PI * ((float(column) + 0.5f) / float(width) - 0.5f);
            const Vec3 direction{std::cos(azimuth), 0.3f, std::sin(azimuth)};
            const Vec2 uv = ibl::equirectangularUv(normalize(direction));
            const auto read = std::min(uint32_t(uv.x * float(width)), width - 1);
            EXPECT_EQ(viewer.rgb[size_t(read) * 3], float(column)) << "width " << width << ", column " << column;
        }
    }
}
