/*
 * Carries a captured frame from raw texels to a PNG on disk. capturedFrameFromTexels puts the
 * pixels in RGBA order, which writeCapturedFrame relies on when it drops each fourth byte;
 * screenshotFileName only formats a name.
 */
#include "Screenshot.h"

#include "PngWriter.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

CapturedFrame capturedFrameFromTexels(std::span<const uint8_t> texels, uint32_t width, uint32_t height, bool bgra)
{
    const size_t count = size_t{width} * height;
    // Dividing the byte count, unlike multiplying count by 4, cannot overflow. A 2x2 frame needs 4
    // texels: 15 bytes give 3 and throw, 20 give 5 and the surplus is dropped below.
    if (texels.size() / 4 < count) {
        throw std::invalid_argument("captured texels do not fill the frame");
    }
    CapturedFrame frame;
    frame.width = width;
    frame.height = height;
    frame.rgba.assign(texels.begin(), texels.begin() + static_cast<std::ptrdiff_t>(count * 4));
    if (bgra) {
        for (size_t i = 0; i < count; ++i) {
            std::swap(frame.rgba[4 * i], frame.rgba[4 * i + 2]);
        }
    }
    return frame;
}

std::string screenshotFileName(const std::tm& t)
{
    // Wide enough for any int in every field, so nothing is ever cut.
    char name[96];
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 8 print as 202509.
    std::snprintf(name, sizeof(name), "lumenvale-%04lld%02lld%02d-%02d%02d%02d.png", t.tm_year + 1900LL, t.tm_mon + 1LL,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return name;
}

void writeCapturedFrame(const CapturedFrame& frame, const std::filesystem::path& path)
{
    const size_t count = size_t{frame.width} * frame.height;
    if (frame.rgba.size() != count * 4) {
        throw std::invalid_argument("captured frame pixels do not match its size");
    }
    Image8 image;
    image.width = frame.width;
    image.height = frame.height;
    image.channels = 3;
    image.pixels.resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
        image.pixels[3 * i + 0] = frame.rgba[4 * i + 0];
        image.pixels[3 * i + 1] = frame.rgba[4 * i + 1];
        image.pixels[3 * i + 2] = frame.rgba[4 * i + 2];
    }
    // Encoded before the file is opened, so a throw here leaves an existing file untouched.
    const std::vector<uint8_t> png = encodePng(image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // Closing flushes buffered bytes, so the test below also catches a failure there.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write the screenshot: " + path.string());
    }
}
