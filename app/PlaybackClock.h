#pragma once

// Scene time from real time. Running, scene time advances with real time whatever the camera
// does; paused, it holds and may be stepped a frame of 1/30 s at a time. Scene time is never
// negative. All arguments `now` are real seconds on one clock (glfwGetTime, say).
class PlaybackClock {
public:
    static constexpr double STEP_SECONDS = 1.0 / 30.0;

    explicit PlaybackClock(double now, double sceneTime = 0.0);

    double time(double now) const;
    bool paused() const { return isPaused; }

    void pause(double now);
    void resume(double now);
    void togglePause(double now);

    // While paused only; false (and nothing changes) while running.
    bool stepForward();
    bool stepBackward();

    // The time slider: scene time becomes `sceneTime` (0 if below) and runs on from there
    // unless paused.
    void setTime(double sceneTime, double now);

private:
    double base = 0.0; // scene time at `baseReal`, or the held time while paused
    double baseReal = 0.0;
    bool isPaused = false;
};
