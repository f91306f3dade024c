/*
 * Chooses the one environment image that lights a scene and packs the numbers the shaders need to
 * read it. chooseEnvironment tries the user's file, then the scene's sky picture, then a generated
 * studio, and records where the image came from and how strongly it lights. File panoramas have
 * their columns reordered on the way, while a scene sky is decoded to linear, shrunk and given a
 * scale of its own. makeEnvironmentUniforms then needs that finished source together with the same
 * settings.
 */
#include "EnvironmentLight.h"

#include "ImageBasedLight.h"
#include "constants.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// The standard sRGB decoding, linear near black and a power curve above: 0 gives 0, 128 about
// 0.216 and 255 gives 1.
float srgbToLinear(uint8_t value)
{
    const float c = static_cast<float>(value) / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// There is no default label, so a compiler can warn when a new enumerator is left out.
int32_t backgroundCode(EnvironmentBackground background)
{
    switch (background) {
    case EnvironmentBackground::Blurred:
        return ENVIRONMENT_BACKGROUND_BLURRED;
    case EnvironmentBackground::None:
        return ENVIRONMENT_BACKGROUND_NONE;
    case EnvironmentBackground::Color:
        return ENVIRONMENT_BACKGROUND_COLOR;
    case EnvironmentBackground::Environment:
        break;
    }
    return ENVIRONMENT_BACKGROUND_ENVIRONMENT;
}

// Both sides must be even, as the caller checks; otherwise the last column or row would be left
// out. Output texel (3, 1) averages columns 6 and 7 of rows 2 and 3.
EnvironmentImage halved(const EnvironmentImage& image)
{
    EnvironmentImage half;
    half.width = image.width / 2;
    half.height = image.height / 2;
    half.rgb.resize(3 * static_cast<size_t>(half.width) * half.height);
    for (uint32_t y = 0; y < half.height; ++y) {
        for (uint32_t x = 0; x < half.width; ++x) {
            for (size_t c = 0; c < 3; ++c) {
                const auto at = [&](uint32_t sx, uint32_t sy) {
                    return image.rgb[3 * (static_cast<size_t>(sy) * image.width + sx) + c];
                };
                half.rgb[3 * (static_cast<size_t>(y) * half.width + x) + c] =
                    0.25f * (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1));
            }
        }
    }
    return half;
}

} // namespace

EnvironmentImage environmentFromSrgb(const TextureData& texture, uint32_t maxWidth)
{
    assert(texture.format == FORMAT_R8G8B8A8_SRGB);
    assert(texture.pixels.size() >= 4 * static_cast<size_t>(texture.width) * texture.height);
    // An 8-bit channel has only 256 values, so the power function runs once per value instead of
    // once per channel of each texel.
    std::array<float, 256> table;
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = srgbToLinear(static_cast<uint8_t>(i));
    }
    EnvironmentImage image;
    image.width = texture.width;
    image.height = texture.height;
    const size_t texels = static_cast<size_t>(texture.width) * texture.height;
    image.rgb.resize(3 * texels);
    for (size_t i = 0; i < texels; ++i) {
        for (size_t c = 0; c < 3; ++c) {
            // The source has four channels a texel and the result three: alpha is dropped.
            image.rgb[3 * i + c] = table[texture.pixels[4 * i + c]];
        }
    }
    // With a limit of 1024, 4096 x 2048 ends at 1024 x 512 and 3000 x 1500 at 750 x 375. A picture
    // of 2050 x 1025 keeps its size, because its height is odd.
    while (image.width > maxWidth && image.width % 2 == 0 && image.height % 2 == 0) {
        image = halved(image);
    }
    return image;
}

float sceneSkyScale(const EnvironmentImage& sky, Vec4 environmentParams)
{
    const ibl::EquirectangularImage view{sky.width, sky.height, sky.rgb};
    // Doubles, because a sky of 1024 x 512 adds up over half a million small terms.
    double weighted = 0.0;
    double solidAngle = 0.0;
    for (uint32_t y = 0; y < sky.height; ++y) {
        // Rows near the poles cover less of the sphere and must weigh less; the solid angle is the
        // same along a row, so it is computed once for each.
        const double texel = ibl::texelSolidAngle(view, y);
        for (uint32_t x = 0; x < sky.width; ++x) {
            const float* rgb = &sky.rgb[3 * (static_cast<size_t>(y) * sky.width + x)];
            weighted += texel * (0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2]);
            solidAngle += texel;
        }
    }
    // An image without texels has no solid angle, and the test avoids dividing by zero.
    const double mean = solidAngle > 0.0 ? weighted / solidAngle : 0.0;
    // A black sky has nothing to scale: its flat ambient is lost either way.
    const double flat = mean > 1e-4 ? environmentParams.z / mean : 0.0;
    // With y = 0.5, z = 0.1 and a mean luminance of 0.25, the scale is 0.5 + 0.4 = 0.9.
    return static_cast<float>(environmentParams.y + flat);
}

EnvironmentImage inViewerMapping(EnvironmentImage panorama)
{
    // Panoramas run their columns clockwise seen from above, the centre facing +X (the mapping
    // of three.js and the Khronos sample viewer, and what HDR sites and Blender write); the
    // viewer's own runs the other way, the scene sky's painter with it. Reordering the columns
    // once is cheaper than a second mapping in every lookup.
    const uint32_t w = panorama.width;
    // A separate buffer is needed: reordering in place would overwrite columns that are still to
    // be read.
    std::vector<float> reordered(panorama.rgb.size());
    for (uint32_t y = 0; y < panorama.height; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Eight columns are read in the order 3, 2, 1, 0, 7, 6, 5, 4. Adding w first keeps the
            // unsigned subtraction from wrapping once x passes the middle.
            const uint32_t from = (w + w / 2 - 1 - x) % w; // u' = 1/2 - u
            const size_t to = (size_t(y) * w + x) * 3;
            const size_t source = (size_t(y) * w + from) * 3;
            std::copy_n(panorama.rgb.begin() + long(source), 3, reordered.begin() + long(to));
        }
    }
    panorama.rgb = std::move(reordered);
    return panorama;
}

EnvironmentSource chooseEnvironment(const Scene& scene, const EnvironmentSettings& settings)
{
    EnvironmentSource source;
    // A named file wins over the scene's sky, and if loading it throws, no other source is tried.
    if (!settings.file.empty()) {
        source.image = inViewerMapping(loadEnvironmentImage(settings.file));
        source.origin = EnvironmentOrigin::File;
        source.scale = settings.intensity;
        return source;
    }
    if (scene.skyTextureIndex >= 0 && static_cast<size_t>(scene.skyTextureIndex) < scene.textures.size()) {
        const TextureData& sky = scene.textures[static_cast<size_t>(scene.skyTextureIndex)].image;
        // A sky texture in any other format is passed over, and the studio lights the scene.
        if (sky.format == FORMAT_R8G8B8A8_SRGB) {
            source.image = environmentFromSrgb(sky);
            source.origin = EnvironmentOrigin::SceneSky;
            // The scale is measured on the decoded image, so the image has to be set first.
            source.scale = settings.intensity * sceneSkyScale(source.image, scene.environmentParams);
            return source;
        }
    }
    source.image = makeStudioEnvironment(STUDIO_ENVIRONMENT_WIDTH, STUDIO_ENVIRONMENT_HEIGHT);
    source.origin = EnvironmentOrigin::Studio;
    source.scale = settings.intensity;
    return source;
}

EnvironmentUniforms makeEnvironmentUniforms(const EnvironmentSettings& settings, const EnvironmentSource& source,
                                            uint32_t specularLevels)
{
    // Two levels are the least allowed, which keeps specularMaxLod at 1 or more.
    assert(specularLevels >= 2);
    const float radians = settings.rotationDegrees * (ibl::PI / 180.0f);
    EnvironmentUniforms u;
    // Stored as cosine and sine so that shaders can turn a direction without trigonometry: 90
    // degrees gives about (0, 1).
    u.rotation = {std::cos(radians), std::sin(radians)};
    u.scale = source.scale;
    // Levels count from 0: a cube with 5 levels has its last at 4.
    u.specularMaxLod = static_cast<float>(specularLevels - 1);
    u.backgroundColor = {settings.backgroundColor[0], settings.backgroundColor[1], settings.backgroundColor[2]};
    u.backgroundRoughness = BLURRED_BACKGROUND_ROUGHNESS;
    u.background = backgroundCode(settings.background);
    u.sceneSky = source.origin == EnvironmentOrigin::SceneSky ? 1 : 0;
    return u;
}
