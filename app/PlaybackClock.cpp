/*
 * Holds scene time as a base plus the real time since an anchor, so pausing, resuming and seeking
 * only rewrite that pair and nothing has to tick each frame.
 */
#include "PlaybackClock.h"

#include <algorithm>
#include <cmath>

namespace {

double validTime(double t) { return std::isfinite(t) ? std::max(t, 0.0) : 0.0; }

} // namespace

PlaybackClock::PlaybackClock(double now, double sceneTime) : base(validTime(sceneTime)), baseReal(now) {}

double PlaybackClock::time(double now) const
{
    if (isPaused) return base;
    // A real clock that steps back does not take scene time with it.
    return base + std::max(now - baseReal, 0.0);
}

void PlaybackClock::pause(double now)
{
    if (isPaused) return;
    // The time must be read before the flag is set, because a paused clock returns the old base.
    base = time(now);
    isPaused = true;
}

void PlaybackClock::resume(double now)
{
    if (!isPaused) return;
    // Moving the anchor to now leaves the pause out: held at 5 and resumed at real 20, the clock
    // reads 6 at 21.
    baseReal = now;
    isPaused = false;
}

void PlaybackClock::togglePause(double now)
{
    if (isPaused)
        resume(now);
    else
        pause(now);
}

bool PlaybackClock::stepForward()
{
    if (!isPaused) return false;
    base += STEP_SECONDS;
    return true;
}

bool PlaybackClock::stepBackward()
{
    if (!isPaused) return false;
    base = std::max(base - STEP_SECONDS, 0.0);
    return true;
}

void PlaybackClock::setTime(double sceneTime, double now)
{
    base = validTime(sceneTime);
    baseReal = now;
}
