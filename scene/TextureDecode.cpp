/*
 * Turns a parsed image into a four-channel texture ready for upload, shrinking it first if the
 * quality settings ask for that. The pixels go through decodeImage in the source's own layout
 * until their size is final, and only then are widened or narrowed to four channels, so no work is
 * spent on pixels that are dropped. The colour space decides the depth: sRGB ends at 8 bits per
 * channel, linear data keeps the source's 8 or 16.
 */
#include "TextureDecode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "SceneError.h"

namespace {

// Float to unsigned, truncating; the values here are never negative nor beyond the source.
uint32_t truncateToUint(float v) { return v > 0.0f ? static_cast<uint32_t>(v) : 0u; }

// Channel c of a pixel of `components` channels of `bytes` each, widened to four: grey
// fills red, green and blue, and a missing alpha is opaque. 16-bit values are little-endian.
uint32_t channel(const uint8_t* pixel, int components, int bytes, int c)
{
    // `from` is the source channel to read, or -1 where the source has no alpha. A two-channel
    // pixel holding 40, 200 gives 40, 40, 40, 200; with 40 alone, 8-bit alpha becomes 255.
    int from = c;
    if (components <= 2) {
        from = c < 3 ? 0 : (components == 2 ? 1 : -1);
    } else if (components == 3 && c == 3) {
        from = -1;
    }
    if (from < 0) {
        return bytes == 2 ? 65535u : 255u;
    }
    const uint8_t* at = pixel + static_cast<size_t>(from) * static_cast<size_t>(bytes);
    return bytes == 2 ? (at[0] | (uint32_t{at[1]} << 8)) : at[0];
}

// `count` pixels to four channels: 8-bit out for sRGB (16-bit values rounded to their high
// byte's scale), the source depth for linear.
std::vector<uint8_t> toFourChannels(const uint8_t* pixels, size_t count, int components, int bytes, ColorSpace space)
{
    const int outBytes = space == ColorSpace::Srgb ? 1 : bytes;
    std::vector<uint8_t> out(count * 4 * static_cast<size_t>(outBytes));
    const size_t pixelSize = static_cast<size_t>(components) * static_cast<size_t>(bytes);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* in = pixels + i * pixelSize;
        uint8_t* dst = &out[i * 4 * static_cast<size_t>(outBytes)];
        for (int c = 0; c < 4; ++c) {
            const uint32_t value = channel(in, components, bytes, c);
            if (outBytes == 2) {
                // Low byte first, the same order in which `channel` reads 16-bit values.
                dst[2 * c] = static_cast<uint8_t>(value & 0xFF);
                dst[2 * c + 1] = static_cast<uint8_t>(value >> 8);
            } else {
                // Adding 32767, half the divisor, rounds to nearest: 32768 becomes 128 and 65535
                // becomes 255. The largest product, 65535 * 255, still fits 32 bits.
                dst[c] = static_cast<uint8_t>(bytes == 2 ? (value * 255 + 32767) / 65535 : value);
            }
        }
    }
    return out;
}

} // namespace

// Scales both sides by one factor so that the longer becomes `maxSize`: 4096 x 1024 with a limit
// of 2048 gives 2048 x 512. A thin image could truncate to 0, so each side is kept at 1 or more. A
// smaller image would be enlarged, so callers test the limit first.
TextureSize downscaledSize(uint32_t width, uint32_t height, uint32_t maxSize)
{
    float factor = static_cast<float>(maxSize) / static_cast<float>(std::max(width, height));
    uint32_t w = truncateToUint(static_cast<float>(width) * factor);
    uint32_t h = truncateToUint(static_cast<float>(height) * factor);
    return {std::max(w, 1u), std::max(h, 1u)};
}

uint32_t mipLevelCount(uint32_t width, uint32_t height, uint32_t maxMipLevels)
{
    uint32_t longest = std::max({width, height, 1u});
    // Counts the halvings down to one pixel plus level 0: a longest side of 2048 gives 12 levels,
    // 1 gives 1.
    uint32_t levels = static_cast<uint32_t>(std::floor(std::log2(static_cast<double>(longest)))) + 1;
    return std::min(maxMipLevels, levels);
}

// With `consume` the image gives up its pixels and is left empty, so it can be decoded only once
// that way; otherwise the image is unchanged.
TextureData decodeImage(tinygltf::Image& image, int imageIndex, const QualitySettings& quality, ColorSpace space,
                        bool consume)
{
    std::string owner = "image " + std::to_string(imageIndex);
    // Besides refusing unusable images, this keeps the width and the pixel size above zero for the
    // divisions that follow.
    if (image.width <= 0 || image.height <= 0 || image.component < 1 || image.component > 4 ||
        (image.bits != 8 && image.bits != 16)) {
        throwInvalidScene(owner + " has no decoded pixels");
    }
    uint32_t w = static_cast<uint32_t>(image.width);
    uint32_t h = static_cast<uint32_t>(image.height);
    const int bytes = image.bits / 8;
    size_t pixelSize = static_cast<size_t>(image.component) * static_cast<size_t>(bytes);
    // Dividing step by step avoids overflow. A 100 x 50 RGB image at 8 bits needs 15000 bytes;
    // 14999 give 4999 whole pixels, 49 full rows, and are refused.
    if (image.image.size() / pixelSize / w < h) {
        throwInvalidScene(owner + " holds fewer bytes than its size needs");
    }

    // Level 0 at the image's own layout, downscaled when the tier asks for it.
    std::vector<uint8_t> pixels;
    if (quality.downscaleTextures && (w > quality.maxTextureSize || h > quality.maxTextureSize)) {
        TextureSize size = downscaledSize(w, h, quality.maxTextureSize);
        float xStep = static_cast<float>(w) / static_cast<float>(size.width);
        float yStep = static_cast<float>(h) / static_cast<float>(size.height);
        pixels.resize(static_cast<size_t>(size.width) * size.height * pixelSize);
        uint8_t* dst = pixels.data();
        for (uint32_t y = 0; y < size.height; ++y) {
            // Takes the nearest source row at or above the scaled position, without blending: from
            // 5 rows to 2 the step is 2.5, so rows 0 and 2 are used. The limit keeps float
            // rounding from passing the last row.
            uint32_t sy = std::min(truncateToUint(static_cast<float>(y) * yStep), h - 1);
            const uint8_t* row = image.image.data() + static_cast<size_t>(sy) * w * pixelSize;
            for (uint32_t x = 0; x < size.width; ++x) {
                uint32_t sx = std::min(truncateToUint(static_cast<float>(x) * xStep), w - 1);
                std::memcpy(dst, row + static_cast<size_t>(sx) * pixelSize, pixelSize);
                dst += pixelSize;
            }
        }
        w = size.width;
        h = size.height;
        if (consume) {
            image.image = {};
        }
    } else if (consume) {
        pixels = std::move(image.image);
        image.image.clear();
        // Cuts off bytes beyond the last pixel; the size check above means this never grows the
        // buffer.
        pixels.resize(static_cast<size_t>(w) * h * pixelSize);
    } else {
        pixels.assign(image.image.begin(),
                      image.image.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(w) * h * pixelSize));
    }

    TextureData texture;
    // Four channels can be passed on untouched unless the depth must change, which happens only
    // for 16-bit sRGB.
    const bool asStored = image.component == 4 && (space == ColorSpace::Linear || bytes == 1);
    if (asStored) {
        texture.pixels = std::move(pixels);
    } else {
        texture.pixels = toFourChannels(pixels.data(), static_cast<size_t>(w) * h, image.component, bytes, space);
    }
    if (space == ColorSpace::Srgb) {
        texture.format = FORMAT_R8G8B8A8_SRGB;
    } else {
        texture.format = bytes == 2 ? FORMAT_R16G16B16A16_UNORM : FORMAT_R8G8B8A8_UNORM;
    }
    texture.width = w;
    texture.height = h;
    texture.mipLevels = mipLevelCount(w, h, quality.maxMipLevels);
    return texture;
}
