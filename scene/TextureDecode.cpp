#include "TextureDecode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "SceneError.h"

namespace {

// Float to unsigned, truncating; the values here are never negative nor beyond the source.
uint32_t truncateToUint(float v) { return v > 0.0f ? static_cast<uint32_t>(v) : 0u; }

uint32_t chooseFormat(int components, int bits)
{
    uint32_t format = FORMAT_R8G8B8A8_SRGB;
    if (components == 3) {
        format = FORMAT_R8G8B8_SRGB;
    } else if (components == 1) {
        format = FORMAT_R8_UNORM;
    }
    if (bits > 8 && components >= 3) {
        format = FORMAT_R16G16B16A16_UNORM;
    }
    return format;
}

} // namespace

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
    uint32_t levels = static_cast<uint32_t>(std::floor(std::log2(static_cast<double>(longest)))) + 1;
    return std::min(maxMipLevels, levels);
}

TextureData decodeImage(const tinygltf::Image& image, int imageIndex, const QualitySettings& quality)
{
    std::string owner = "image " + std::to_string(imageIndex);
    if (image.width <= 0 || image.height <= 0 || image.component < 1 || image.component > 4 ||
        (image.bits != 8 && image.bits != 16)) {
        throwInvalidScene(owner + " has no decoded pixels");
    }
    uint32_t w = static_cast<uint32_t>(image.width);
    uint32_t h = static_cast<uint32_t>(image.height);
    size_t pixelSize = static_cast<size_t>(image.component) * static_cast<size_t>(image.bits / 8);
    if (image.image.size() / pixelSize / w < h) {
        throwInvalidScene(owner + " holds fewer bytes than its size needs");
    }

    TextureData texture;
    texture.format = chooseFormat(image.component, image.bits);
    if (quality.downscaleTextures && (w > quality.maxTextureSize || h > quality.maxTextureSize)) {
        TextureSize size = downscaledSize(w, h, quality.maxTextureSize);
        float xStep = static_cast<float>(w) / static_cast<float>(size.width);
        float yStep = static_cast<float>(h) / static_cast<float>(size.height);
        texture.pixels.resize(static_cast<size_t>(size.width) * size.height * pixelSize);
        uint8_t* dst = texture.pixels.data();
        for (uint32_t y = 0; y < size.height; ++y) {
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
    } else {
        texture.pixels.assign(image.image.begin(), image.image.begin() + static_cast<std::ptrdiff_t>(
                                                                             static_cast<size_t>(w) * h * pixelSize));
    }
    texture.width = w;
    texture.height = h;
    texture.mipLevels = mipLevelCount(w, h, quality.maxMipLevels);
    return texture;
}
