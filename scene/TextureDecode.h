#pragma once

#include <cstdint>

#include "QualitySettings.h"
#include "Scene.h"
#include "TinyGltf.h"

// Turns a decoded glTF image into a TextureData under the given quality limits: format by
// component count and depth, nearest-neighbour downscale in single precision, mip count.
// Throws "Invalid scene file: image N ..." when the image holds no usable pixels.
TextureData decodeImage(const tinygltf::Image& image, int imageIndex, const QualitySettings& quality);

// Size after the downscale rule: factor = maxSize / max(w, h), each side times the factor,
// truncated, all in float; a side that truncates to 0 becomes 1.
struct TextureSize {
    uint32_t width;
    uint32_t height;
};
TextureSize downscaledSize(uint32_t width, uint32_t height, uint32_t maxSize);

// min(maxMipLevels, floor(log2(max(w, h))) + 1).
uint32_t mipLevelCount(uint32_t width, uint32_t height, uint32_t maxMipLevels);
