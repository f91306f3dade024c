/*
 * Checks the path from raw texels to a PNG on disk using hand-made bytes, with no device involved.
 * Texels become a tightly packed RGBA frame, the frame is written without its alpha, and the file
 * is compared with a direct encoding of the expected RGB. File names are tested separately from
 * fixed calendar times, so no result depends on the clock or time zone.
 */
#include "PngWriter.h"
#include "Screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace {

// std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2. Nothing
// normalises the fields: second 60 stays 60, and year 987 is stored as -913.
std::tm localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(ScreenshotFileName, IsTheLocalDateAndTimeZeroPadded)
{
    struct Case {
        std::tm time;
        const char* name;
    };
    const Case cases[] = {
        {localTime(2024, 3, 7, 9, 5, 2), "lumenvale-20240307-090502.png"},
        {localTime(1999, 12, 31, 23, 59, 59), "lumenvale-19991231-235959.png"},
        {localTime(2025, 1, 1, 0, 0, 0), "lumenvale-20250101-000000.png"},
        {localTime(2016, 12, 31, 23, 59, 60), "lumenvale-20161231-235960.png"}, // a leap second
        {localTime(987, 6, 5, 4, 3, 2), "lumenvale-09870605-040302.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screenshotFileName(c.time), c.name);
    }
}

TEST(CapturedFrame, BgraTexelsSwapRedAndBlueAndRgbaOnesStayAsTheyAre)
{
    // Two texels and a stray byte past them, which is not part of the frame.
    const std::vector<uint8_t> texels = {1, 2, 3, 4, 5, 6, 7, 8, 99};
    const CapturedFrame bgra = capturedFrameFromTexels(texels, 2, 1, true);
    EXPECT_EQ(bgra.width, 2u);
    EXPECT_EQ(bgra.height, 1u);
    EXPECT_EQ(bgra.rgba, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
    EXPECT_EQ(capturedFrameFromTexels(texels, 1, 2, false).rgba, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // A 3 x 1 frame needs 3 * 1 * 4 = 12 bytes and only 9 are given; too many bytes are accepted,
    // too few are not.
    EXPECT_THROW(capturedFrameFromTexels(texels, 3, 1, true), std::invalid_argument);
}

// Gives each test an empty directory named after it, so the tests cannot see each other's files.
class WriteCapturedFrame : public testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("lumenvale-screenshot-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that stopped before TearDown may have left files here; removing a path that does
        // not exist is not an error.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
};

TEST_F(WriteCapturedFrame, WritesTheRgbOfEveryPixelAsAPngAndLeavesAlphaOut)
{
    // The four alphas differ (0, 128, 255, 4), so a writer that multiplied colour by alpha would
    // fail the comparison.
    CapturedFrame frame{2, 2, {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 1, 2, 3, 4}};
    const std::filesystem::path path = dir / "shot.png";
    writeCapturedFrame(frame, path);

    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The writer gives the same bytes for the same pixels, so the expected file is exact.
    const Image8 rgb{2, 2, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3}};
    EXPECT_EQ(written, encodePng(rgb));
}

TEST_F(WriteCapturedFrame, RefusesPixelsThatDoNotFillTheFrameAndAPathItCannotWrite)
{
    // Twelve bytes would fill 2 x 2 pixels as RGB, but RGBA needs 16.
    const CapturedFrame shortFrame{2, 2, std::vector<uint8_t>(12)};
    EXPECT_THROW(writeCapturedFrame(shortFrame, dir / "short.png"), std::invalid_argument);
    // The size must be checked before the file is opened, or an empty file would remain.
    EXPECT_FALSE(std::filesystem::exists(dir / "short.png"));

    const CapturedFrame frame{1, 1, {1, 2, 3, 4}};
    // SetUp creates only `dir`, so the parent directory "missing" does not exist and the writer
    // must not create it.
    EXPECT_THROW(writeCapturedFrame(frame, dir / "missing" / "shot.png"), std::runtime_error);
}

} // namespace
