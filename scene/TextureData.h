#pragma once

#include <cstdint>
#include <vector>

// A decoded texture as the scene holds it and the device layer uploads it: the one scene
// type the device layer sees, so it needs nothing else of the scene.

// Vulkan format enumerant values, spelled out so that this header needs no Vulkan include.
enum TextureFormat : uint32_t {
    FORMAT_R8_UNORM = 9,
    FORMAT_R8G8B8_SRGB = 29,
    FORMAT_R8G8B8A8_UNORM = 37,
    FORMAT_R8G8B8A8_SRGB = 43,
    FORMAT_R16G16B16A16_UNORM = 91,
};

// Host-side texture: level 0 only, rows top to bottom, tightly packed. The GPU makes the
// other mip levels.
struct TextureData {
    uint32_t format = FORMAT_R8G8B8A8_SRGB;
    uint32_t mipLevels = 1;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};
