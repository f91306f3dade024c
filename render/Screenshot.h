#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// A picture copied out of the window's frame: 8-bit RGBA as the image stores it (sRGB-encoded),
// rows from the top, tightly packed.
struct CapturedFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// Tightly packed 4-byte texels to RGBA, swapping red and blue when they are stored BGRA. Throws
// std::invalid_argument when `texels` holds fewer than width * height texels.
CapturedFrame capturedFrameFromTexels(std::span<const uint8_t> texels, uint32_t width, uint32_t height, bool bgra);

// "lumenvale-YYYYMMDD-HHMMSS.png" for a local time.
std::string screenshotFileName(const std::tm& localTime);

// Writes the frame as an RGB PNG: the window shows its picture opaque, so alpha is left out.
// Throws std::invalid_argument for a frame whose pixels do not fill its size, and
// std::runtime_error("cannot write the screenshot: <path>") when the file cannot be written.
void writeCapturedFrame(const CapturedFrame& frame, const std::filesystem::path& path);
