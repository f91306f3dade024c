#include "FrameTiming.h"

#include <gtest/gtest.h>

namespace {

TEST(FramePacing, SleepsOnlyWhenMoreThanAMillisecondRemains)
{
    EXPECT_EQ(frameSleepMicroseconds(TARGET_FRAME_TIME), 0);
    EXPECT_EQ(frameSleepMicroseconds(0.5), 0);
    EXPECT_EQ(frameSleepMicroseconds(TARGET_FRAME_TIME - 0.0009), 0); // 0.9 ms left
}

TEST(FramePacing, SleepsTheRemainderInWholeMicroseconds)
{
    // 1.5 ms left: 1500 us, or 1499 where the double arithmetic lands just below.
    const int64_t sleep = frameSleepMicroseconds(TARGET_FRAME_TIME - 0.0015);
    EXPECT_TRUE(sleep == 1500 || sleep == 1499) << sleep;
    EXPECT_EQ(frameSleepMicroseconds(0.0), 16666);
}

// Frames that take no time at all must still come at most 60 times a second.
TEST(FramePacing, CheapFramesAreCappedAtSixtyPerSecond)
{
    for (double workSeconds : {0.0, 0.004, 0.0155}) {
        double clock = 0.0;
        FramePacer pacer(clock);
        int frames = 0;
        while (clock < 10.0) {
            const int64_t sleepUs = pacer.sleepFor(clock);
            clock += sleepUs * 1e-6;
            pacer.frameStarted(clock);
            clock += workSeconds;
            ++frames;
        }
        EXPECT_NEAR(frames / 10.0, 60.0, 1.0) << workSeconds;
    }
}

TEST(FramePacing, SlowFramesDoNotSleep)
{
    FramePacer pacer(0.0);
    EXPECT_EQ(pacer.sleepFor(0.5), 0);
    pacer.frameStarted(0.5);
    EXPECT_EQ(pacer.sleepFor(1.0), 0);
}

TEST(FrameStatisticsLine, UsesTheStreamsDefaultFormatting)
{
    EXPECT_EQ(formatStatistics(60, 1.0, 0.0167), "FPS: 60 | Avg: 16.6667ms | Last: 16.7ms");
    // The frame rate is truncated, not rounded.
    EXPECT_EQ(formatStatistics(59, 1.01, 0.02), "FPS: 58 | Avg: 17.1186ms | Last: 20ms");
}

TEST(FrameStatisticsLine, ComesOnceASecondAndCountsFramesSinceTheLastLine)
{
    FrameStatistics stats(10.0);
    for (int frame = 1; frame < 60; ++frame) {
        EXPECT_FALSE(stats.frameDone(10.0 + frame / 60.0, 1.0 / 60.0)) << frame;
    }
    const auto first = stats.frameDone(11.0, 0.0167);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "FPS: 60 | Avg: 16.6667ms | Last: 16.7ms");

    // The next window starts at the line just written: 30 frames over 1.5 s.
    for (int frame = 1; frame < 30; ++frame) {
        EXPECT_FALSE(stats.frameDone(11.0 + frame * 0.03, 0.05));
    }
    const auto second = stats.frameDone(12.5, 0.05);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, "FPS: 20 | Avg: 50ms | Last: 50ms");
}

} // namespace
