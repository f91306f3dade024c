// Environment images: files the tests write with OpenEXR and stb, the shared environments,
// hostile files that must end in one line naming the file, and the generated studio.
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfStringAttribute.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "EnvironmentImage.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The process id in the directory name keeps test processes that run at the same time out of each
// other's files. Only the directory is created, not the file, so a name nothing has written stays
// absent. The same name gives the same path within a process, and a later write replaces the
// earlier file.
fs::path scratch(const std::string& name)
{
    const fs::path dir = fs::path(::testing::TempDir()) / ("environment-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / name;
}

void writeBytes(const fs::path& file, const std::string& bytes)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before a test loads it. Opening it truncates, so a shorter rewrite leaves
    // no old tail.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // Stream buffer iterators copy raw bytes without skipping whitespace, which binary files need.
    // A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A pattern that differs along both axes, so a flip or a shifted window shows; every value
// is exact in a half float.
float pattern(int x, int y, int c) { return 0.25f * static_cast<float>(x) + 0.5f * static_cast<float>(y) + 0.125f * c; }

// Writes one OpenEXR file whose display and data windows are the same. `value` takes coordinates
// counted from the first stored pixel, not from `origin`, so a test can expect the same image
// wherever the window lies.
void writeExr(const fs::path& file, int width, int height, Imath::V2i origin, Imf::Compression compression,
              Imf::RgbaChannels channels, const std::function<half(int, int, int)>& value)
{
    // Box corners are inclusive, hence the minus one: 24 x 12 at (-5, 7) spans (-5, 7) to (18,
    // 18).
    const Imath::Box2i window(origin, origin + Imath::V2i(width - 1, height - 1));
    Imf::Header header(window, window);
    header.compression() = compression;
    // exrPatched() finds this attribute by name to falsify its length, so the name and string type
    // must match what the huge-attribute case searches for.
    header.insert("note", Imf::StringAttribute("written by a test"));
    std::vector<Imf::Rgba> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels[static_cast<size_t>(y) * width + x] =
                Imf::Rgba(value(x, y, 0), value(x, y, 1), value(x, y, 2), 1.0f);
        }
    }
    Imf::RgbaOutputFile out(file.c_str(), header, channels);
    // OpenEXR finds pixel (x, y) at base + x * xStride + y * yStride in window coordinates, so the
    // base must be moved back for the first window pixel to land on pixels[0]. With width 24 and
    // origin (-5, 7) that is 7 * 24 - 5 = 163 pixels. The sum is done on integers because the
    // resulting base may lie outside the vector, where pointer arithmetic would be undefined.
    const intptr_t originOffset = (intptr_t{origin.y} * width + origin.x) * intptr_t{sizeof(Imf::Rgba)};
    out.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(reinterpret_cast<uintptr_t>(pixels.data()) - originOffset), 1,
                       width);
    out.writePixels(height);
}

void writeHdr(const fs::path& file, int width, int height)
{
    std::vector<float> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = pattern(x, y, c);
            }
        }
    }
    // A fatal assertion leaves only this function, not the test that called it; the caller goes on
    // with whatever file is there.
    ASSERT_NE(stbi_write_hdr(file.c_str(), width, height, 3, rgb.data()), 0);
}

double meanRadiance(const EnvironmentImage& image)
{
    // The 0.0 start value makes the sum run in double; an integer start would truncate at each
    // step. Pixels count equally here, without the row weights of sphereMean(), and an empty image
    // would divide zero by zero.
    return std::accumulate(image.rgb.begin(), image.rgb.end(), 0.0) / static_cast<double>(image.rgb.size());
}

struct ExrCase {
    const char* name;
    Imf::Compression compression;
    Imf::RgbaChannels channels;
    Imath::V2i origin;
    // Scaled by the larger of 1 and the expected value, so it acts as an absolute bound for dark
    // pixels. Zero demands an exact match, which suits lossless compression of values a half float
    // holds exactly.
    float relativeTolerance;
};

TEST(EnvironmentImage, ReadsOpenExrWrittenHere)
{
    // The cases vary one reading path at a time: lossless and lossy compression, a data window
    // away from the origin with an alpha channel that must be dropped, and a luminance-only file
    // that must be spread over three channels.
    const ExrCase cases[] = {
        {"zip.exr", Imf::ZIP_COMPRESSION, Imf::WRITE_RGB, {0, 0}, 0.0f},
        {"dwaa.exr", Imf::DWAA_COMPRESSION, Imf::WRITE_RGB, {0, 0}, 0.03f},
        {"window.exr", Imf::ZIP_COMPRESSION, Imf::WRITE_RGBA, {-5, 7}, 0.0f},
        {"luminance.exr", Imf::PIZ_COMPRESSION, Imf::WRITE_Y, {0, 0}, 0.002f},
    };
    constexpr int W = 24;
    constexpr int H = 12;
    for (const ExrCase& test : cases) {
        SCOPED_TRACE(test.name);
        const bool grey = test.channels == Imf::WRITE_Y;
        // A luminance file stores one value per pixel, so the grey case gives the three channels
        // the same input. Their weighted sum is then that value again, up to rounding, and can be
        // compared directly.
        auto value = [grey](int x, int y, int c) { return half(pattern(x, y, grey ? 0 : c)); };
        const fs::path file = scratch(test.name);
        writeExr(file, W, H, test.origin, test.compression, test.channels, value);

        const EnvironmentImage image = loadEnvironmentImage(file);
        ASSERT_EQ(image.width, uint32_t{W});
        ASSERT_EQ(image.height, uint32_t{H});
        ASSERT_EQ(image.rgb.size(), size_t{W} * H * 3);
        EXPECT_TRUE(image.warnings.empty());
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const float expected = value(x, y, c);
                    // For the last pixel, (23, 11), channel 2 is 5.75 + 5.5 + 0.25 = 11.5, so the
                    // 0.03 of the DWAA case allows a difference of 0.345.
                    const float tolerance = test.relativeTolerance * std::max(1.0f, expected);
                    ASSERT_NEAR(image.rgb[(static_cast<size_t>(y) * W + x) * 3 + c], expected, tolerance)
                        << "at " << x << ", " << y << " channel " << c;
                }
            }
        }
    }
}

TEST(EnvironmentImage, ReadsRadianceWrittenHere)
{
    // stb writes run-length scanlines from 8 pixels wide, flat ones below.
    for (const auto& [width, height] : {std::pair{16, 6}, std::pair{4, 3}}) {
        SCOPED_TRACE(width);
        const fs::path file = scratch("pattern" + std::to_string(width) + ".hdr");
        writeHdr(file, width, height);

        const EnvironmentImage image = loadEnvironmentImage(file);
        ASSERT_EQ(image.width, uint32_t(width));
        ASSERT_EQ(image.height, uint32_t(height));
        EXPECT_TRUE(image.warnings.empty());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const float expected = pattern(x, y, c);
                    // RGBE keeps 8 bits of mantissa against the largest channel.
                    ASSERT_NEAR(image.rgb[(static_cast<size_t>(y) * width + x) * 3 + c], expected,
                                0.01f * std::max(1.0f, expected))
                        << "at " << x << ", " << y << " channel " << c;
                }
            }
        }
    }
}

TEST(EnvironmentImage, ReadsTheSharedEnvironments)
{
    for (const char* name : {"studio.exr", "courtyard.exr", "chinese_garden_1k.hdr"}) {
        SCOPED_TRACE(name);
        const EnvironmentImage image = loadEnvironmentImage(fs::path(LUMENVALE_ENVIRONMENTS) / name);
        EXPECT_EQ(image.width, 1024u);
        EXPECT_EQ(image.height, 512u);
        ASSERT_EQ(image.rgb.size(), size_t{1024} * 512 * 3);
        // DWAB rings below zero near sharp edges, so a few negative values are mended.
        for (const std::string& warning : image.warnings) {
            // Warnings are allowed for these files, but one that does not name its file would be
            // of no use when several are loaded.
            EXPECT_THAT(warning, HasSubstr(name));
        }
        // 65504 is the largest finite half float, so values in this range can be stored as halves
        // without becoming infinite.
        EXPECT_TRUE(std::all_of(image.rgb.begin(), image.rgb.end(),
                                [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 65504.0f; }));
        const double mean = meanRadiance(image);
        // Means 0.26 to 0.56 as delivered; the sun of the garden is past the half range.
        EXPECT_GT(mean, 0.1);
        EXPECT_LT(mean, 2.0);
    }
}

// A Radiance file of the given resolution line and pixel bytes.
std::string radiance(const std::string& resolution, const std::string& pixels)
{
    // The empty line ends the header and the resolution line must follow it directly. `pixels` is
    // a std::string, so it may hold zero bytes as long as the caller builds it with an explicit
    // length.
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + resolution + "\n" + pixels;
}

// The bytes of a small OpenEXR file written by OpenEXR itself.
std::string exrBytes(int width, int height)
{
    // The name is shared by all calls, so the bytes are read back at once, before another call
    // overwrites the file.
    const fs::path file = scratch("source.exr");
    writeExr(file, width, height, {0, 0}, Imf::ZIP_COMPRESSION, Imf::WRITE_RGB,
             [](int x, int y, int c) { return half(pattern(x, y, c)); });
    return readBytes(file);
}

// A small OpenEXR file with `value` written over the bytes that follow `attribute`.
std::string exrPatched(const std::string& attribute, const void* value, size_t size)
{
    // An OpenEXR header stores an attribute as name, zero, type, zero, a four-byte size, then the
    // value. What gets overwritten depends on where `attribute` stops: after the type it is the
    // size, after the size it is the value. As many bytes go in as come out, so the rest of the
    // file keeps its offsets.
    std::string bytes = exrBytes(4, 4);
    const size_t at = bytes.find(attribute);
    EXPECT_NE(at, std::string::npos) << attribute;
    bytes.replace(at + attribute.size(), size, static_cast<const char*>(value), size);
    return bytes;
}

// An OpenEXR file whose header claims another data window than its pixels have.
std::string exrClaiming(int maxX, int maxY)
{
    // The order is xMin, yMin, xMax, yMax with inclusive corners, so a maxX of 65535 claims 65536
    // columns.
    const int32_t box[4] = {0, 0, maxX, maxY};
    // The search string includes the size field, 16 for four 32-bit integers, so the patch starts
    // at the box itself. Its length is passed explicitly, 11 + 6 + 4 = 21, because the literal
    // contains zero bytes that would otherwise end it.
    return exrPatched(std::string("dataWindow\0box2i\0\x10\0\0\0", 21), box, sizeof(box));
}

std::string hdrBytes(int width, int height)
{
    const fs::path file = scratch("source.hdr");
    writeHdr(file, width, height);
    return readBytes(file);
}

// Cuts by byte count, so the header must be shorter than half the file for the cut to fall into
// the pixel data.
std::string firstHalf(const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }

struct HostileCase {
    const char* name;
    // Called inside the loop, after SCOPED_TRACE, so a failure while making the bytes is reported
    // under the name of its case.
    std::function<std::string()> bytes;
    const char* reason; // nullptr: the file reads
};

TEST(EnvironmentImage, HostileFilesEndInOneLineNamingTheFile)
{
    // Opens a run-length scanline: two marker bytes, then the width with the high byte first,
    // 0x0010 = 16, which must agree with the +X 16 of the cases using it. In the data that
    // follows, a count above 128 repeats one byte count - 128 times, so 0xff asks for 127 values
    // in a row of 16, and a count of 0 would make no progress.
    const std::string scanline = std::string("\x02\x02\x00\x10", 4);
    // huge.hdr has no pixels at all, so the size must be refused from the resolution line.
    // wide.hdr brings its 65536 * 2 * 4 bytes in full, which leaves the width as the only reason
    // to refuse it.
    const HostileCase cases[] = {
        {"empty.hdr", [] { return std::string(); }, "empty"},
        {"wrong-magic.exr", [] { return std::string("GIF89a\x01\x00\x01\x00", 10); }, "neither"},
        {"no-format.hdr", [] { return std::string("#?RADIANCE\n\n-Y 1 +X 1\n\x80\x80\x80\x81"); }, "Radiance header"},
        {"truncated-rle.hdr", [] { return firstHalf(hdrBytes(16, 8)); }, "ends early"},
        {"truncated-flat.hdr", [] { return firstHalf(hdrBytes(4, 32)); }, "ends early"},
        {"header-only.hdr", [] { return std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"); }, "Radiance header"},
        {"zero-run.hdr", [&] { return radiance("-Y 1 +X 16", scanline + std::string(1, '\0')); }, "length 0"},
        {"long-run.hdr", [&] { return radiance("-Y 1 +X 16", scanline + "\xff\x01"); }, "crosses"},
        {"huge.hdr", [] { return radiance("-Y 1000000000 +X 2000000000", ""); }, "larger than 16384"},
        {"wide.hdr", [] { return radiance("-Y 2 +X 65536", std::string(65536 * 2 * 4, '\x40')); }, "larger than 16384"},
        {"one-pixel.hdr", [] { return radiance("-Y 1 +X 1", "\x80\x40\x20\x81"); }, nullptr},
        {"truncated.exr", [] { return firstHalf(exrBytes(24, 12)); }, ""},
        {"magic-only.exr", [] { return std::string("\x76\x2f\x31\x01", 4); }, ""},
        {"huge.exr", [] { return exrClaiming(1999999999, 999999999); }, "data window"},
        {"wide.exr", [] { return exrClaiming(65535, 1); }, "16384"},
        {"one-pixel.exr", [] { return exrBytes(1, 1); }, nullptr},
        {"huge-attribute.exr",
         [] {
             // The largest 32-bit signed length. The search string ends after the type, 5 + 7 = 12
             // bytes, so this replaces the size of the attribute and not its text.
             const int32_t size = 0x7fffffff;
             return exrPatched(std::string("note\0string\0", 12), &size, sizeof(size));
         },
         "claims more bytes"},
    };
    for (const HostileCase& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path file = scratch(test.name);
        writeBytes(file, test.bytes());
        if (test.reason == nullptr) {
            const EnvironmentImage image = loadEnvironmentImage(file);
            EXPECT_EQ(image.width, 1u);
            EXPECT_EQ(image.height, 1u);
            ASSERT_EQ(image.rgb.size(), 3u);
            EXPECT_GT(image.rgb[0] + image.rgb[1] + image.rgb[2], 0.0f);
            continue;
        }
        // Only std::runtime_error is accepted. Another exception, such as a failed allocation for
        // a claimed size, escapes the handler and fails the test.
        try {
            loadEnvironmentImage(file);
            ADD_FAILURE() << "read without complaint";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_THAT(message, StartsWith("Environment image " + file.string() + ": "));
            EXPECT_THAT(message, HasSubstr(test.reason));
            EXPECT_THAT(message, Not(HasSubstr("\n")));
        }
    }
}

TEST(EnvironmentImage, MissingFileIsOneLine)
{
    const fs::path file = scratch("absent.exr");
    try {
        loadEnvironmentImage(file);
        ADD_FAILURE() << "read without complaint";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Environment image " + file.string() + ": cannot open the file");
    }
}

TEST(EnvironmentImage, NonFiniteAndNegativeValuesAreMendedAndReported)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One pixel row: NaN, -2, +inf, -inf, 1.5 and a plain value, twice over the channels.
    const float values[] = {nan, -2.0f, inf, -inf, 1.5f, 0.75f};
    const float mended[] = {0.0f, 0.0f, 65504.0f, 0.0f, 1.5f, 0.75f};
    const fs::path file = scratch("broken-values.exr");
    // The index x * 3 + c runs from 0 to 5 over two pixels, giving (NaN, -2, +inf) and (-inf, 1.5,
    // 0.75). ZIP is lossless, so the special values reach the reader unchanged.
    writeExr(file, 2, 1, {0, 0}, Imf::ZIP_COMPRESSION, Imf::WRITE_RGB,
             [&](int x, int, int c) { return half(values[(x * 3 + c) % 6]); });

    const EnvironmentImage image = loadEnvironmentImage(file);
    ASSERT_EQ(image.rgb.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(image.rgb[i], mended[i]) << i;
    }
    const std::string prefix = "Environment image " + file.string() + ": ";
    // The order of the warnings is checked too. Negative infinity counts as negative and not as
    // infinite: -2 and -inf make the 2, and +inf alone makes the 1.
    EXPECT_THAT(image.warnings,
                ::testing::ElementsAre(prefix + "1 NaN values read as 0", prefix + "2 negative values read as 0",
                                       prefix + "1 infinite or above-65504 values read as 65504"));

    // Radiance holds no NaN nor negative, but its exponent reaches far past a half float.
    const fs::path bright = scratch("bright.hdr");
    // An RGBE channel is mantissa * 2^(exponent - 136). Exponent 0x91 is 145, a factor of 512, so
    // 128 gives 65536, just above the limit, and 1 gives 512, which must survive.
    writeBytes(bright, radiance("-Y 1 +X 1", "\x80\x80\x01\x91"));
    const EnvironmentImage hdr = loadEnvironmentImage(bright);
    ASSERT_EQ(hdr.rgb.size(), 3u);
    EXPECT_EQ(hdr.rgb[0], 65504.0f);
    EXPECT_EQ(hdr.rgb[1], 65504.0f);
    EXPECT_EQ(hdr.rgb[2], 512.0f);
    EXPECT_THAT(hdr.warnings, ::testing::ElementsAre("Environment image " + bright.string() +
                                                     ": 2 infinite or above-65504 values read as 65504"));
}

// Mean radiance over the sphere: rows weighted by the solid angle they cover.
double sphereMean(const EnvironmentImage& image, uint32_t firstRow, uint32_t endRow)
{
    double sum = 0.0;
    double weight = 0.0;
    for (uint32_t y = firstRow; y < endRow; ++y) {
        // The sine of the polar angle at the row centre is proportional to the solid angle of the
        // row. With 32 rows the first weighs about 0.05 and row 15 about 1.0, so the stretched
        // pole rows do not dominate.
        const double w = std::sin(M_PI * (y + 0.5) / image.height);
        for (size_t i = size_t{y} * image.width * 3; i < size_t{y + 1} * image.width * 3; ++i) {
            sum += w * image.rgb[i];
        }
        // Counts the same width * 3 values that were summed, so a constant image returns its
        // constant.
        weight += w * image.width * 3;
    }
    return sum / weight;
}

TEST(EnvironmentImage, StudioIsDeterministicFiniteAndLitFromAbove)
{
    for (const auto& [width, height] : {std::pair{2048u, 1024u}, std::pair{64u, 32u}, std::pair{1u, 1u}}) {
        SCOPED_TRACE(width);
        const EnvironmentImage studio = makeStudioEnvironment(width, height);
        EXPECT_EQ(studio.width, width);
        EXPECT_EQ(studio.height, height);
        ASSERT_EQ(studio.rgb.size(), size_t{width} * height * 3);
        EXPECT_TRUE(studio.warnings.empty());
        // Compares a second run value for value, with no tolerance.
        EXPECT_EQ(makeStudioEnvironment(width, height).rgb, studio.rgb);
        EXPECT_TRUE(std::all_of(studio.rgb.begin(), studio.rgb.end(),
                                [](float v) { return std::isfinite(v) && v >= 0.0f && v <= 65504.0f; }));
        // With one row, height / 2 is 0 and the upper half would be empty, making sphereMean()
        // divide zero by zero.
        if (height < 2) continue;

        const double upper = sphereMean(studio, 0, height / 2);
        const double lower = sphereMean(studio, height / 2, height);
        EXPECT_GT(upper, 2.0 * lower);
        // The same bounds apply to 2048 x 1024 and 64 x 32, so overall brightness must not depend
        // on the resolution.
        const double mean = sphereMean(studio, 0, height);
        EXPECT_GE(mean, 0.5);
        EXPECT_LE(mean, 1.0);
        const float peak = *std::max_element(studio.rgb.begin(), studio.rgb.end());
        EXPECT_GE(peak, 2.0f);
        EXPECT_LE(peak, 8.0f);
    }
}

} // namespace
