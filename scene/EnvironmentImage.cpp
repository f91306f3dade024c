#include "EnvironmentImage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <string_view>

#include <Iex.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <stb_image.h>

namespace {

// The largest finite half float: environments are uploaded as halves.
constexpr float LARGEST_HALF = 65504.0f;

[[noreturn]] void refuse(const std::string& reason) { throw std::runtime_error(reason); }

void checkSize(int64_t width, int64_t height)
{
    if (width < 1 || height < 1) {
        refuse("no pixels (" + std::to_string(width) + " x " + std::to_string(height) + ")");
    }
    if (width > MAX_ENVIRONMENT_SIZE || height > MAX_ENVIRONMENT_SIZE) {
        refuse(std::to_string(width) + " x " + std::to_string(height) + " is larger than " +
               std::to_string(MAX_ENVIRONMENT_SIZE) + " a side");
    }
}

std::vector<uint8_t> readFileBytes(const std::filesystem::path& file, size_t limit)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) refuse("cannot open the file");
    std::vector<uint8_t> bytes;
    if (limit != SIZE_MAX) {
        bytes.resize(limit);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
        bytes.resize(static_cast<size_t>(in.gcount()));
        return bytes;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes;
}

bool startsWith(const std::vector<uint8_t>& bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// stb reads past the end of a Radiance stream as zeros, and a run length of zero makes its
// decoder spin forever, so a truncated run-length file hangs it. The stream is walked here
// first, the way stb decodes it. Returns why it cannot be read, or nothing.
std::string radianceStreamProblem(const uint8_t* data, size_t size, uint32_t width, uint32_t height)
{
    // The signature line, lines up to the first empty one, then the resolution line. A line
    // that starts with a NUL byte is empty to stb too.
    size_t pos = 0;
    for (int stage = 0; stage < 3;) {
        if (pos >= size) return "the header ends early";
        const bool empty = data[pos] == '\n' || data[pos] == '\0';
        const void* newline = std::memchr(data + pos, '\n', size - pos);
        if (newline == nullptr) return "the header ends early";
        pos = static_cast<size_t>(static_cast<const uint8_t*>(newline) - data) + 1;
        if (stage == 0 || (stage == 1 && empty) || stage == 2) ++stage;
    }

    const std::string shortData = "the pixel data ends early";
    // A flat stream, or one that turns flat, holds every pixel as 4 bytes from there on.
    const size_t flatBytes = size_t{width} * height * 4;
    if (width < 8 || width >= 32768) return size - pos >= flatBytes ? "" : shortData;
    for (uint32_t y = 0; y < height; ++y) {
        if (size - pos < 4) return shortData;
        if (data[pos] != 2 || data[pos + 1] != 2 || (data[pos + 2] & 0x80) != 0) {
            return size - pos >= flatBytes ? "" : shortData;
        }
        if ((uint32_t{data[pos + 2]} << 8 | data[pos + 3]) != width) return "a scanline's length is not the width";
        pos += 4;
        for (int channel = 0; channel < 4; ++channel) {
            for (uint32_t x = 0; x < width;) {
                if (pos >= size) return shortData;
                uint32_t count = data[pos++];
                size_t bytes = count;
                if (count > 128) {
                    count -= 128;
                    bytes = 1;
                } else if (count == 0) {
                    return "a scanline holds a run of length 0";
                }
                if (count > width - x) return "a run crosses the end of its scanline";
                if (size - pos < bytes) return shortData;
                pos += bytes;
                x += count;
            }
        }
    }
    return "";
}

std::vector<float> readRadiance(const std::filesystem::path& file, uint32_t& width, uint32_t& height)
{
    const std::vector<uint8_t> bytes = readFileBytes(file, SIZE_MAX);
    if (bytes.size() > INT_MAX) refuse("larger than 2 GiB");
    const int size = static_cast<int>(bytes.size());
    int w = 0;
    int h = 0;
    int components = 0;
    if (stbi_info_from_memory(bytes.data(), size, &w, &h, &components) == 0) {
        refuse("not a Radiance header that can be read (it needs FORMAT=32-bit_rle_rgbe and -Y H +X W)");
    }
    checkSize(w, h);
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    if (const std::string problem = radianceStreamProblem(bytes.data(), bytes.size(), width, height);
        !problem.empty()) {
        refuse(problem);
    }

    float* pixels = stbi_loadf_from_memory(bytes.data(), size, &w, &h, &components, 3);
    if (pixels == nullptr) refuse(std::string("unreadable Radiance data: ") + stbi_failure_reason());
    std::vector<float> rgb(pixels, pixels + size_t{width} * height * 3);
    stbi_image_free(pixels);
    return rgb;
}

// OpenEXR allocates what an attribute's size claims before reading it (2 GiB and seconds of
// reading for one damaged string), so every header is walked first and a size past the end of
// the file refused.
std::string openExrHeaderProblem(const std::vector<uint8_t>& bytes)
{
    const std::string shortHeader = "the header ends early";
    if (bytes.size() < 8) return shortHeader;
    const bool multipart = (bytes[5] & 0x10) != 0; // bit 12 of the version field
    size_t pos = 8;
    // Skips a NUL-terminated string; false if it runs off the end.
    auto skipString = [&](bool& empty) {
        const void* end = std::memchr(bytes.data() + pos, '\0', bytes.size() - pos);
        if (end == nullptr) return false;
        const size_t next = static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes.data()) + 1;
        empty = next == pos + 1;
        pos = next;
        return true;
    };
    for (bool emptyHeader = false; !emptyHeader;) {
        emptyHeader = true;
        for (bool endOfHeader = false; !endOfHeader;) {
            bool empty = false;
            if (pos >= bytes.size() || !skipString(empty)) return shortHeader;
            if (empty) {
                endOfHeader = true;
                continue;
            }
            emptyHeader = false;
            if (pos >= bytes.size() || !skipString(empty) || bytes.size() - pos < 4) return shortHeader;
            const uint32_t size = uint32_t{bytes[pos]} | uint32_t{bytes[pos + 1]} << 8 |
                                  uint32_t{bytes[pos + 2]} << 16 | uint32_t{bytes[pos + 3]} << 24;
            pos += 4;
            if (size > bytes.size() - pos) return "a header attribute claims more bytes than the file holds";
            pos += size;
        }
        if (!multipart) break;
    }
    return "";
}

// The file's bytes as OpenEXR's input, so that it reads what was checked.
class MemoryStream : public Imf::IStream {
public:
    MemoryStream(const std::vector<uint8_t>& bytes, const std::string& name) : Imf::IStream(name.c_str()), bytes_(bytes)
    {
    }

    bool read(char c[], int n) override
    {
        if (n < 0 || position_ > bytes_.size() || static_cast<uint64_t>(n) > bytes_.size() - position_) {
            throw Iex::InputExc("unexpected end of file");
        }
        std::memcpy(c, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += static_cast<uint64_t>(n);
        return position_ < bytes_.size();
    }
    uint64_t tellg() override { return position_; }
    void seekg(uint64_t pos) override { position_ = pos; }

private:
    const std::vector<uint8_t>& bytes_;
    uint64_t position_ = 0;
};

std::vector<float> readOpenExr(const std::filesystem::path& file, uint32_t& width, uint32_t& height)
{
    // OpenEXR sizes its tables from the header as it opens the file: cap them before any read.
    static const bool capped = [] {
        Imf::Header::setMaxImageSize(MAX_ENVIRONMENT_SIZE, MAX_ENVIRONMENT_SIZE);
        Imf::Header::setMaxTileSize(4096, 4096);
        return true;
    }();
    (void)capped;

    const std::vector<uint8_t> bytes = readFileBytes(file, SIZE_MAX);
    if (const std::string problem = openExrHeaderProblem(bytes); !problem.empty()) refuse(problem);
    MemoryStream stream(bytes, file.string());
    Imf::RgbaInputFile in(stream);
    const Imath::Box2i window = in.dataWindow();
    const int64_t w = int64_t{window.max.x} - window.min.x + 1;
    const int64_t h = int64_t{window.max.y} - window.min.y + 1;
    checkSize(w, h);
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);

    std::vector<Imf::Rgba> pixels(size_t{width} * height);
    // The frame buffer is addressed in data-window coordinates, which need not start at 0,0;
    // the origin is reckoned in integers since it may lie far outside the buffer.
    const int64_t originOffset = (int64_t{window.min.y} * w + window.min.x) * int64_t{sizeof(Imf::Rgba)};
    const uintptr_t origin = reinterpret_cast<uintptr_t>(pixels.data()) - static_cast<uintptr_t>(originOffset);
    in.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(origin), 1, width);
    in.readPixels(window.min.y, window.max.y);

    std::vector<float> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgb[3 * i] = pixels[i].r;
        rgb[3 * i + 1] = pixels[i].g;
        rgb[3 * i + 2] = pixels[i].b;
    }
    return rgb;
}

// NaN and negative radiance read as 0, infinite or past-half values as the largest half.
std::vector<std::string> mendValues(std::vector<float>& rgb, const std::string& prefix)
{
    size_t notANumber = 0;
    size_t negative = 0;
    size_t tooLarge = 0;
    for (float& v : rgb) {
        if (std::isnan(v)) {
            v = 0.0f;
            ++notANumber;
        } else if (v < 0.0f) {
            v = 0.0f;
            ++negative;
        } else if (v > LARGEST_HALF) {
            v = LARGEST_HALF;
            ++tooLarge;
        }
    }
    std::vector<std::string> warnings;
    if (notANumber > 0) warnings.push_back(prefix + std::to_string(notANumber) + " NaN values read as 0");
    if (negative > 0) warnings.push_back(prefix + std::to_string(negative) + " negative values read as 0");
    if (tooLarge > 0) {
        warnings.push_back(prefix + std::to_string(tooLarge) + " infinite or above-65504 values read as 65504");
    }
    return warnings;
}

// A single line whatever a library put in its message.
std::string oneLine(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

float smoothstep(float edge0, float edge1, float x)
{
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// 1 inside a box of half-extent `half` around 0, falling to 0 over `feather` either side.
float softInside(float distance, float half, float feather)
{
    return 1.0f - smoothstep(half - feather, half + feather, std::abs(distance));
}

} // namespace

EnvironmentImage loadEnvironmentImage(const std::filesystem::path& file)
{
    const std::string prefix = "Environment image " + file.string() + ": ";
    EnvironmentImage image;
    try {
        const std::vector<uint8_t> head = readFileBytes(file, 16);
        if (head.empty()) refuse("the file is empty");
        if (startsWith(head, "#?RADIANCE") || startsWith(head, "#?RGBE")) {
            image.rgb = readRadiance(file, image.width, image.height);
        } else if (startsWith(head, "\x76\x2f\x31\x01")) {
            image.rgb = readOpenExr(file, image.width, image.height);
        } else {
            refuse("neither a Radiance (#?RADIANCE, #?RGBE) nor an OpenEXR file");
        }
    } catch (const std::exception& e) {
        // OpenEXR's exceptions and allocation failures alike become the one line.
        throw std::runtime_error(prefix + oneLine(e.what()));
    }
    image.warnings = mendValues(image.rgb, prefix);
    return image;
}

EnvironmentImage makeStudioEnvironment(uint32_t width, uint32_t height)
{
    struct Softbox {
        float azimuth; // radians around +Y
        float elevation;
        float halfWidth;
        float halfHeight;
        float radiance;
    };
    // Two boxes on either side, high enough that a sphere shows them on its upper half.
    constexpr float DEGREE = std::numbers::pi_v<float> / 180.0f;
    constexpr Softbox BOXES[] = {{60 * DEGREE, 25 * DEGREE, 18 * DEGREE, 12 * DEGREE, 4.0f},
                                 {215 * DEGREE, 35 * DEGREE, 12 * DEGREE, 16 * DEGREE, 2.5f}};
    constexpr float FEATHER = 4 * DEGREE;
    constexpr float CEILING[3] = {0.95f, 0.9f, 0.82f};
    constexpr float OVERHEAD[3] = {2.6f, 2.45f, 2.2f};
    constexpr float HORIZON = 0.42f;
    constexpr float FLOOR = 0.1f;

    EnvironmentImage image;
    image.width = width;
    image.height = height;
    image.rgb.resize(size_t{width} * height * 3);

    // Each box is a product of a column and a row falloff, so each is computed once.
    std::vector<float> columnWeight(std::size(BOXES) * width);
    for (uint32_t x = 0; x < width; ++x) {
        const float azimuth = 2.0f * std::numbers::pi_v<float> * (static_cast<float>(x) + 0.5f) / width;
        for (size_t b = 0; b < std::size(BOXES); ++b) {
            const float d = std::remainder(azimuth - BOXES[b].azimuth, 2.0f * std::numbers::pi_v<float>);
            columnWeight[b * width + x] = softInside(d, BOXES[b].halfWidth, FEATHER);
        }
    }
    for (uint32_t y = 0; y < height; ++y) {
        const float polar = std::numbers::pi_v<float> * (static_cast<float>(y) + 0.5f) / height;
        const float up = std::cos(polar);
        const float elevation = std::numbers::pi_v<float> / 2 - polar;
        const float toHorizon = smoothstep(-0.35f, 0.0f, up);
        const float toCeiling = smoothstep(0.1f, 0.6f, up);
        const float overhead = smoothstep(0.82f, 0.96f, up);
        float row[3];
        for (int c = 0; c < 3; ++c) {
            const float wall = FLOOR + (HORIZON - FLOOR) * toHorizon;
            row[c] = wall + (CEILING[c] - wall) * toCeiling + OVERHEAD[c] * overhead;
        }
        float rowWeight[std::size(BOXES)];
        for (size_t b = 0; b < std::size(BOXES); ++b) {
            rowWeight[b] = softInside(elevation - BOXES[b].elevation, BOXES[b].halfHeight, FEATHER);
        }
        float* out = &image.rgb[size_t{y} * width * 3];
        for (uint32_t x = 0; x < width; ++x) {
            float box = 0.0f;
            for (size_t b = 0; b < std::size(BOXES); ++b) {
                box += BOXES[b].radiance * rowWeight[b] * columnWeight[b * width + x];
            }
            for (int c = 0; c < 3; ++c) {
                out[3 * x + c] = row[c] + box;
            }
        }
    }
    return image;
}
