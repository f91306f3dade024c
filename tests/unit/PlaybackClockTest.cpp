/*
 * Checks a playback clock that never reads real time itself: each test passes the current real
 * time in, so the results are exact and need no waiting. Playback time follows real time while
 * running, is held while paused, and does not go below zero.
 */
#include "PlaybackClock.h"

#include <gtest/gtest.h>

namespace {

constexpr double STEP = PlaybackClock::STEP_SECONDS;

TEST(PlaybackClock, RunsWithRealTimeFromItsStart)
{
    PlaybackClock clock(100.0);
    EXPECT_DOUBLE_EQ(clock.time(100.0), 0.0);
    EXPECT_DOUBLE_EQ(clock.time(102.5), 2.5);
    EXPECT_DOUBLE_EQ(clock.time(99.0), 0.0) << "a real clock going back does not go below the start";
    EXPECT_FALSE(clock.paused());
}

TEST(PlaybackClock, PauseHoldsAndResumeGoesOnFromThePausedTime)
{
    PlaybackClock clock(10.0);
    clock.pause(12.0);
    EXPECT_TRUE(clock.paused());
    EXPECT_DOUBLE_EQ(clock.time(12.0), 2.0);
    EXPECT_DOUBLE_EQ(clock.time(50.0), 2.0);
    // The time stays at 12 - 10 = 2 s however late the second pause comes.
    clock.pause(60.0); // already paused: still the first pause's time
    EXPECT_DOUBLE_EQ(clock.time(60.0), 2.0);
    clock.togglePause(70.0);
    EXPECT_FALSE(clock.paused());
    EXPECT_DOUBLE_EQ(clock.time(70.0), 2.0);
    EXPECT_DOUBLE_EQ(clock.time(71.5), 3.5);
    // Playback went on from 2 s at real time 70, so at 80 it is 2 + 10 = 12 s.
    clock.resume(80.0); // already running: no jump back
    EXPECT_DOUBLE_EQ(clock.time(80.0), 12.0);
}

TEST(PlaybackClock, StepsOnlyWhilePausedAndNeverBelowZero)
{
    PlaybackClock clock(0.0);
    EXPECT_FALSE(clock.stepForward());
    EXPECT_FALSE(clock.stepBackward());
    EXPECT_DOUBLE_EQ(clock.time(1.0), 1.0);

    clock.pause(0.05);
    EXPECT_TRUE(clock.stepForward());
    EXPECT_TRUE(clock.stepForward());
    EXPECT_NEAR(clock.time(9.0), 0.05 + 2 * STEP, 1e-12);
    // Two steps back undo the two forward, and the others run into zero; a step that is cut short
    // there still returns true.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(clock.stepBackward());
    EXPECT_EQ(clock.time(9.0), 0.0);

    clock.resume(20.0);
    EXPECT_DOUBLE_EQ(clock.time(21.0), 1.0);
}

TEST(PlaybackClock, SetTimeRunsOnFromTheGivenTimeOrHoldsItWhilePaused)
{
    PlaybackClock clock(0.0);
    // The playback time comes first, then the real time at which it applies: 7 s at 5 gives 8 s at
    // 6.
    clock.setTime(7.0, 5.0);
    EXPECT_DOUBLE_EQ(clock.time(6.0), 8.0);
    clock.setTime(-3.0, 6.0);
    EXPECT_DOUBLE_EQ(clock.time(6.0), 0.0);

    clock.pause(6.0);
    clock.setTime(4.0, 30.0);
    EXPECT_DOUBLE_EQ(clock.time(40.0), 4.0);
    clock.resume(50.0);
    EXPECT_DOUBLE_EQ(clock.time(51.0), 5.0);
}

} // namespace
