#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Raw pixels, rows top to bottom, channels interleaved; 16-bit samples in host order.
struct Image8 {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0; // 1 (grey), 3 (RGB) or 4 (RGBA)
    std::vector<uint8_t> pixels;
};

struct Image16 {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    std::vector<uint16_t> pixels;
};

// PNG encoders with per-row adaptive filtering and zlib at a fixed level, so the same
// pixels always give the same bytes.
std::vector<uint8_t> encodePng(const Image8& image);
std::vector<uint8_t> encodePng(const Image16& image);
