// Checks the synthesized loop and the MP3 file the build makes from it.
#include <gtest/gtest.h>

#include "Mp3Encoder.h"
#include "Synth.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

const std::vector<float>& loopPcm()
{
    static const std::vector<float> pcm = Soundtrack().renderLoop();
    return pcm;
}

std::vector<uint8_t> readFile(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Decodes with LAME's own decoder, frame by frame; returns interleaved stereo in [-1, 1].
std::vector<float> decodeMp3(const std::vector<uint8_t>& mp3)
{
    std::unique_ptr<hip_global_flags, int (*)(hip_t)> hip(hip_decode_init(), hip_decode_exit);
    std::vector<float> out;
    std::vector<short> left(8 * 1152), right(8 * 1152);
    size_t at = 0;
    for (size_t length : mp3FrameLengths(mp3)) {
        std::vector<unsigned char> frame(mp3.begin() + std::ptrdiff_t(at), mp3.begin() + std::ptrdiff_t(at + length));
        at += length;
        const int n = hip_decode(hip.get(), frame.data(), frame.size(), left.data(), right.data());
        EXPECT_GE(n, 0);
        for (int i = 0; i < n; ++i) {
            out.push_back(left[size_t(i)] / 32768.0f);
            out.push_back(right[size_t(i)] / 32768.0f);
        }
    }
    return out;
}

TEST(Soundtrack, LoopLastsBetweenOneAndTwoMinutes)
{
    EXPECT_EQ(loopPcm().size(), size_t(LOOP_SAMPLES) * CHANNELS);
    const double seconds = double(LOOP_SAMPLES) / SAMPLE_RATE;
    EXPECT_GE(seconds, 60.0);
    EXPECT_LE(seconds, 120.0);
    const auto [lo, hi] = std::minmax_element(loopPcm().begin(), loopPcm().end());
    EXPECT_GT(*hi, 0.2f) << "audible";
    EXPECT_LT(std::max(-*lo, *hi), 1.0f) << "not clipped";
}

// Playing the loop twice must sound like playing the music on: the samples around the
// seam equal those of a continuous rendering across it, and the seam's step is no bigger
// than the steps around it.
TEST(Soundtrack, LoopSeamIsContinuous)
{
    const std::vector<float>& loop = loopPcm();
    const int64_t half = 4096;
    const std::vector<float> across = Soundtrack().render(LOOP_SAMPLES - half, 2 * half);
    for (int64_t i = 0; i < 2 * half * CHANNELS; ++i) {
        const size_t inLoop = size_t((i + (LOOP_SAMPLES - half) * CHANNELS) % (LOOP_SAMPLES * CHANNELS));
        ASSERT_NEAR(across[size_t(i)], loop[inLoop], 1e-6) << "sample " << i / CHANNELS - half << " from the seam";
    }
    for (int c = 0; c < CHANNELS; ++c) {
        float largestNearby = 0;
        for (int64_t i = LOOP_SAMPLES - half; i + 1 < LOOP_SAMPLES; ++i)
            largestNearby = std::max(largestNearby,
                                     std::abs(loop[size_t((i + 1) * CHANNELS + c)] - loop[size_t(i * CHANNELS + c)]));
        const float seam = std::abs(loop[size_t(c)] - loop[size_t((LOOP_SAMPLES - 1) * CHANNELS + c)]);
        EXPECT_LE(seam, largestNearby) << "channel " << c;
    }
}

// The decoder needs about a frame to settle after the loop restarts; the music leaves that
// stretch, and the end before it, silent.
TEST(Soundtrack, LoopPointFallsInSilence)
{
    const std::vector<float>& loop = loopPcm();
    const size_t frame = size_t(MP3_FRAME_SAMPLES) * CHANNELS;
    float head = 0, tail = 0;
    for (size_t i = 0; i < frame; ++i) {
        head = std::max(head, std::abs(loop[i]));
        tail = std::max(tail, std::abs(loop[loop.size() - 1 - i]));
    }
    EXPECT_LT(head, 1e-3f);
    EXPECT_LT(tail, 1e-3f);
}

TEST(Soundtrack, Mp3HoldsExactlyOneLoopOfPlainFrames)
{
    const std::vector<uint8_t> mp3 = readFile(LUMENVALE_MUSIC_FILE);
    ASSERT_FALSE(mp3.empty());
    const std::vector<size_t> frames = mp3FrameLengths(mp3); // throws on tags or stray bytes
    EXPECT_EQ(int64_t(frames.size()) * MP3_FRAME_SAMPLES, LOOP_SAMPLES);
}

// The kept frames start on the loop's first sample, and the decoder settles during the
// silent lead-in: the whole decoded file follows the synthesized loop.
TEST(Soundtrack, Mp3DecodesInStepWithTheLoop)
{
    const std::vector<float> decoded = decodeMp3(readFile(LUMENVALE_MUSIC_FILE));
    const std::vector<float>& loop = loopPcm();
    ASSERT_EQ(decoded.size(), loop.size());
    double signal = 0, error = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
        signal += double(loop[i]) * loop[i];
        error += (double(decoded[i]) - loop[i]) * (double(decoded[i]) - loop[i]);
    }
    EXPECT_GT(10 * std::log10(signal / error), 15.0) << "dB signal to error";
}

} // namespace
