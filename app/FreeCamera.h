#pragma once

#include <array>

// Cursor history shared by every update of the process: the first update only records
// the cursor, so the view never jumps to wherever the cursor happened to be.
struct MouseState {
    bool firstMouse = true;
    double lastX = 0.0;
    double lastY = 0.0;
};

// One frame of free-camera input, as read from the window.
struct FreeCameraInput {
    double cursorX = 0.0;
    double cursorY = 0.0;
    bool forward = false;  // W
    bool backward = false; // S
    bool left = false;     // A
    bool right = false;    // D
    bool up = false;       // Space
    bool down = false;     // Left Control
    bool sprint = false;   // Left Shift
};

// User-driven fly camera. Yaw 0 looks along +X, growing yaw turns toward +Z; pitch is
// clamped just short of straight up or down so the basis never degenerates.
class FreeCamera {
public:
    std::array<float, 3> position{0.0f, 5.0f, 0.0f};
    float yaw = 0.0f;
    float pitch = 0.0f;
    float moveSpeed = 10.0f;
    float sprintMultiplier = 3.0f;
    float mouseSensitivity = 0.002f;

    static constexpr float PITCH_LIMIT = 1.5f;

    // One frame's step on input the viewer has read; `mouse` is the cursor history to use.
    void applyInput(MouseState& mouse, const FreeCameraInput& input, float deltaTime);

    // Camera-to-world matrix, column-major: (right, up, -front, position).
    std::array<float, 16> getTransform() const;

    std::array<float, 3> front() const;
    std::array<float, 3> right() const;
    std::array<float, 3> up() const;
};
