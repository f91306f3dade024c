#pragma once

#include <cstdint>

#include "QualitySettings.h"
#include "Scene.h"
#include "TinyGltf.h"

// Turns a decoded glTF image into a TextureData under the given quality limits:
// nearest-neighbour downscale in single precision, four channels in a format of the colour
// space (sRGB: 8-bit, 16-bit channels rounded to 8; linear: UNORM at the image's depth), mip
// count. With `consume`, pixels that need no change are moved out of the image rather than
// copied. Throws "Invalid scene file: image N ..." when the image holds no usable pixels.
TextureData decodeImage(tinygltf::Image& image, int imageIndex, const QualitySettings& quality, ColorSpace space,
                        bool consume);

// Size after the downscale rule: factor = maxSize / max(w, h), each side times the factor,
// truncated, all in float; a side that truncates to 0 becomes 1.
struct TextureSize {
    uint32_t width;
    uint32_t height;
};
TextureSize downscaledSize(uint32_t width, uint32_t height, uint32_t maxSize);

// min(maxMipLevels, floor(log2(max(w, h))) + 1).
uint32_t mipLevelCount(uint32_t width, uint32_t height, uint32_t maxMipLevels);
