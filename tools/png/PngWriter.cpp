/*
 * Builds a complete PNG in memory from raw pixels. Both encodePng overloads check the pixel count
 * and hand big-endian sample bytes to encode, which filters the rows, compresses them as one zlib
 * stream and wraps the result in the IHDR, IDAT and IEND chunks. The helpers keep no state and
 * append to the vector they are given, so the order of calls is the order of bytes in the file.
 * Bad input and zlib failures are thrown as std::runtime_error.
 */
#include "PngWriter.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <stdexcept>

namespace {

// Most significant byte first, as PNG wants its integers: 258 becomes 0, 0, 1, 2.
void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data)
{
    putU32(out, static_cast<uint32_t>(data.size()));
    // Taken after the length is written, because the CRC covers the type and the data but not the
    // length. An index stays valid when the inserts below reallocate the vector.
    const size_t typeStart = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + typeStart, uInt(out.size() - typeStart));
    putU32(out, static_cast<uint32_t>(crc));
}

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours by taking the one
// nearest to a + b - c. With a=10, b=20, c=12 the estimate is 18, the distances are 8, 2 and 6,
// and b wins. Ties go to a, then b; a decoder breaks them the same way, so this order must stay.
uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Big-endian sample bytes in, filtered scanlines out; picks per row the filter with the
// smallest sum of absolute residuals (the usual heuristic).
std::vector<uint8_t> filterRows(const std::vector<uint8_t>& raw, uint32_t height, size_t stride, size_t bpp)
{
    std::vector<uint8_t> out;
    out.reserve(height * (stride + 1));
    // Stands in for the row above the first one, which PNG defines as all zeros.
    std::vector<uint8_t> zero(stride, 0);
    std::array<std::vector<uint8_t>, 5> candidates;
    for (auto& c : candidates)
        c.resize(stride);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = raw.data() + y * stride;
        const uint8_t* prev = y > 0 ? raw.data() + (y - 1) * stride : zero.data();
        for (size_t i = 0; i < stride; ++i) {
            // Neighbours come from the unfiltered rows, since a decoder has already restored those
            // bytes when it undoes the filter.
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = prev[i];
            const int c = i >= bpp ? prev[i - bpp] : 0;
            candidates[0][i] = row[i];
            // Differences wrap modulo 256: 3 - 5 is stored as 254, and adding 5 back gives 3.
            candidates[1][i] = static_cast<uint8_t>(row[i] - a);
            candidates[2][i] = static_cast<uint8_t>(row[i] - b);
            candidates[3][i] = static_cast<uint8_t>(row[i] - ((a + b) >> 1));
            candidates[4][i] = static_cast<uint8_t>(row[i] - paeth(a, b, c));
        }
        size_t best = 0;
        uint64_t bestCost = UINT64_MAX;
        for (size_t f = 0; f < candidates.size(); ++f) {
            uint64_t cost = 0;
            // Bytes count as signed residuals, so 254 costs 2, the same as a byte of 2.
            for (uint8_t v : candidates[f])
                cost += v < 128 ? v : 256 - v;
            if (cost < bestCost) {
                bestCost = cost;
                best = f;
            }
        }
        // Each row starts with its filter type. The index serves as that number, so the order of
        // the candidates is fixed by the format.
        out.push_back(static_cast<uint8_t>(best));
        out.insert(out.end(), candidates[best].begin(), candidates[best].end());
    }
    return out;
}

std::vector<uint8_t> encode(const std::vector<uint8_t>& bigEndianSamples, uint32_t width, uint32_t height,
                            uint32_t channels, uint32_t bitDepth)
{
    uint8_t colorType = 0;
    switch (channels) {
    case 1:
        colorType = 0;
        break;
    case 2:
        colorType = 4;
        break;
    case 3:
        colorType = 2;
        break;
    case 4:
        colorType = 6;
        break;
    default:
        throw std::runtime_error("PNG: unsupported channel count");
    }
    // Filters look back one whole pixel, in bytes: 8 for 16-bit RGBA, 1 for 8-bit grey.
    const size_t bpp = channels * bitDepth / 8;
    const size_t stride = static_cast<size_t>(width) * bpp;
    const std::vector<uint8_t> filtered = filterRows(bigEndianSamples, height, stride, bpp);

    uLongf compressedSize = compressBound(uLong(filtered.size()));
    std::vector<uint8_t> compressed(compressedSize);
    // compressedSize goes in as the buffer's capacity and comes back as the length used, hence the
    // resize afterwards.
    if (compress2(compressed.data(), &compressedSize, filtered.data(), uLong(filtered.size()), 6) != Z_OK)
        throw std::runtime_error("PNG: zlib compression failed");
    compressed.resize(compressedSize);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    putU32(header, width);
    putU32(header, height);
    header.insert(header.end(), {static_cast<uint8_t>(bitDepth), colorType, 0, 0, 0});
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", compressed);
    putChunk(png, "IEND", {});
    return png;
}

} // namespace

std::vector<uint8_t> encodePng(const Image8& image)
{
    // filterRows reads height * stride bytes without checking, so this test keeps it inside the
    // buffer. The cast widens the product before it can overflow 32 bits.
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * image.channels)
        throw std::runtime_error("PNG: pixel count does not match the size");
    return encode(image.pixels, image.width, image.height, image.channels, 8);
}

std::vector<uint8_t> encodePng(const Image16& image)
{
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * image.channels)
        throw std::runtime_error("PNG: pixel count does not match the size");
    std::vector<uint8_t> bytes;
    bytes.reserve(image.pixels.size() * 2);
    for (uint16_t v : image.pixels) { // PNG stores 16-bit samples big-endian
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v & 0xff));
    }
    return encode(bytes, image.width, image.height, image.channels, 16);
}
