#include "CraftedImages.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace {

void appendBigEndian(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>(value >> shift);
}

// A chunk with a correct CRC, so that a decoder gets past its checks to the sizes.
void appendChunk(std::string& png, const char* type, const std::string& data)
{
    std::string typed = type;
    typed += data;
    appendBigEndian(png, static_cast<uint32_t>(data.size()));
    png += typed;
    const auto* bytes = reinterpret_cast<const Bytef*>(typed.data());
    appendBigEndian(png, static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(typed.size()))));
}

} // namespace

std::string craftedPng(uint32_t width, uint32_t height, uint32_t rows)
{
    std::string header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    header += std::string{8, 6, 0, 0, 0}; // 8 bits, RGBA, deflate, no filter method, no interlace

    // Each scanline is its filter byte and four bytes a pixel.
    const std::vector<Bytef> scanlines(size_t(rows) * (1 + size_t(width) * 4), 0);
    uLongf packedSize = compressBound(static_cast<uLong>(scanlines.size()));
    std::vector<Bytef> packed(packedSize);
    if (compress2(packed.data(), &packedSize, scanlines.data(), static_cast<uLong>(scanlines.size()), 9) != Z_OK)
        throw std::runtime_error("zlib could not compress the scanlines");

    std::string png = "\x89PNG\r\n\x1a\n";
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", std::string(packed.begin(), packed.begin() + static_cast<long>(packedSize)));
    appendChunk(png, "IEND", "");
    return png;
}
