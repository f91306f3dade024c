/*
 * Turns times in seconds into a sleep length and a statistics line, reading no clock itself.
 */
#include "FrameTiming.h"

#include <sstream>

int64_t frameSleepMicroseconds(double deltaTime)
{
    if (deltaTime >= TARGET_FRAME_TIME) return 0;
    // At 4 ms since the reference about 12.667 ms remain, giving 12666 microseconds; at 16 ms the
    // remaining 0.667 ms gives 0.
    const double remainingMs = (TARGET_FRAME_TIME - deltaTime) * 1000.0;
    if (remainingMs <= 1.0) return 0;
    return static_cast<int64_t>(remainingMs * 1000.0);
}

std::string formatStatistics(int frameCount, double elapsed, double deltaTime)
{
    std::ostringstream line;
    line << "FPS: " << static_cast<int>(frameCount / elapsed) << " | Avg: " << elapsed / frameCount * 1000.0 << "ms"
         << " | Last: " << deltaTime * 1000.0 << "ms";
    return line.str();
}

std::optional<std::string> FrameStatistics::frameDone(double now, double deltaTime)
{
    ++frameCount;
    const double elapsed = now - windowStart;
    if (elapsed < 1.0) return std::nullopt;
    std::string line = formatStatistics(frameCount, elapsed, deltaTime);
    // The next window starts at this frame, not exactly one second after the last.
    windowStart = now;
    frameCount = 0;
    return line;
}
