#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The frame loop's cap: 60 frames per second.
inline constexpr double TARGET_FRAME_TIME = 1.0 / 60.0;

// How long a frame sleeps, in whole microseconds, when `deltaTime` seconds have passed since
// the previous frame. Remainders of 1 ms or less are not worth a sleep: 0.
int64_t frameSleepMicroseconds(double deltaTime);

// Paces the loop to TARGET_FRAME_TIME. The sleep is measured from the end of the previous
// frame's sleep: measured from the previous frame's start, as the frame interval is, a frame
// that slept would make the next one skip its sleep, and cheap frames would run at twice
// the cap.
class FramePacer {
public:
    explicit FramePacer(double startTime) : reference(startTime) {}

    // Microseconds to sleep in the frame that reads the clock at `now`.
    int64_t sleepFor(double now) const { return frameSleepMicroseconds(now - reference); }

    // Call with the clock read after the sleep (or after the decision not to sleep).
    void frameStarted(double now) { reference = now; }

private:
    double reference;
};

// The statistics line (without its end of line) for `frameCount` frames over `elapsed`
// seconds, the last of which took `deltaTime` seconds.
std::string formatStatistics(int frameCount, double elapsed, double deltaTime);

// Counts frames and produces the statistics line once at least a second has passed.
class FrameStatistics {
public:
    explicit FrameStatistics(double startTime) : windowStart(startTime) {}

    // Call once per frame; returns the line to print when the window is complete.
    std::optional<std::string> frameDone(double now, double deltaTime);

private:
    double windowStart;
    int frameCount = 0;
};
