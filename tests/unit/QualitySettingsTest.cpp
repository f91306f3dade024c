/*
 * Checks which texture limits are chosen for an amount of device memory. Each row of the table
 * gives a size in bytes and the settings expected for it, with sizes on and just below the
 * boundaries between tiers. A last test ties the default settings to the highest tier.
 */
#include "QualitySettings.h"

#include <gtest/gtest.h>

namespace {

// Must be 64 bits wide: 4 * GIB is already 2^32, which a 32-bit value cannot hold.
constexpr uint64_t GIB = uint64_t{1} << 30;

struct TierCase {
    uint64_t bytes;
    // Listed in the tables as mip levels, texture size, downscaling, batch size and batch pause in
    // milliseconds.
    QualitySettings expected;
};

class QualityTierTest : public testing::TestWithParam<TierCase> {};

TEST_P(QualityTierTest, PicksTheRowForTheMemorySize)
{
    const auto& [bytes, expected] = GetParam();
    const QualitySettings got = qualityForDeviceMemory(bytes);
    EXPECT_EQ(got.maxMipLevels, expected.maxMipLevels);
    EXPECT_EQ(got.maxTextureSize, expected.maxTextureSize);
    EXPECT_EQ(got.downscaleTextures, expected.downscaleTextures);
    EXPECT_EQ(got.textureBatchSize, expected.textureBatchSize);
    EXPECT_EQ(got.textureBatchPauseMs, expected.textureBatchPauseMs);
}

// Each boundary belongs to the higher tier.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, QualityTierTest,
    testing::Values(TierCase{0, {8, 512, true, 10, 150}}, TierCase{3 * GIB, {8, 512, true, 10, 150}},
                    TierCase{4 * GIB - 1, {8, 512, true, 10, 150}}, TierCase{4 * GIB, {9, 512, true, 15, 100}},
                    TierCase{6 * GIB - 1, {9, 512, true, 15, 100}}, TierCase{6 * GIB, {10, 1024, true, 30, 50}},
                    TierCase{8 * GIB, {10, 2048, true, 50, 25}}, TierCase{12 * GIB - 1, {10, 2048, true, 50, 25}},
                    TierCase{12 * GIB, {16, 8192, false, 0, 0}}, TierCase{16 * GIB, {16, 8192, false, 0, 0}},
                    TierCase{UINT64_MAX, {16, 8192, false, 0, 0}}));

// What the loader and the resource manager use when no tier is handed to them.
TEST(QualitySettings, TheDefaultIsTheTopTier)
{
    // fallback is left to the struct's own default values.
    const QualitySettings fallback, top = qualityForDeviceMemory(UINT64_MAX);
    EXPECT_EQ(fallback.maxMipLevels, top.maxMipLevels);
    EXPECT_EQ(fallback.maxTextureSize, top.maxTextureSize);
    EXPECT_EQ(fallback.downscaleTextures, top.downscaleTextures);
    EXPECT_EQ(fallback.textureBatchSize, top.textureBatchSize);
    EXPECT_EQ(fallback.textureBatchPauseMs, top.textureBatchPauseMs);
}

} // namespace
