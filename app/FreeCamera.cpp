/*
 * Turns mouse and key input into a camera position and orientation, and those into a
 * camera-to-world matrix. Only position, yaw and pitch are stored; the axes are recomputed from
 * the angles on each call, so they cannot drift apart.
 */
#include "FreeCamera.h"

#include <algorithm>
#include <cmath>

namespace {

using Vec3 = std::array<float, 3>;

Vec3 normalize(const Vec3& v)
{
    const float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

void addScaled(Vec3& target, const Vec3& direction, float amount)
{
    for (int i = 0; i < 3; ++i)
        target[i] += direction[i] * amount;
}

constexpr Vec3 WORLD_UP{0.0f, 1.0f, 0.0f};

} // namespace

Vec3 FreeCamera::front() const { return normalize({cosf(yaw) * cosf(pitch), sinf(pitch), sinf(yaw) * cosf(pitch)}); }

// At yaw and pitch 0 the front is (1, 0, 0) and this gives (0, 0, 1). A front parallel to WORLD_UP
// would make the cross product zero and the division meaningless.
Vec3 FreeCamera::right() const { return normalize(cross(front(), WORLD_UP)); }

Vec3 FreeCamera::up() const { return cross(right(), front()); }

void FreeCamera::applyInput(MouseState& mouse, const FreeCameraInput& input, float deltaTime)
{
    if (mouse.firstMouse) {
        mouse.lastX = input.cursorX;
        mouse.lastY = input.cursorY;
        mouse.firstMouse = false;
    }
    const float xoffset = static_cast<float>(input.cursorX - mouse.lastX) * mouseSensitivity;
    const float yoffset = static_cast<float>(input.cursorY - mouse.lastY) * mouseSensitivity;
    mouse.lastX = input.cursorX;
    mouse.lastY = input.cursorY;

    yaw += xoffset;
    // Cursor y grows downward, hence the minus: moving the mouse up by 100 units raises the pitch
    // by 0.2 radians at the default sensitivity.
    pitch = std::clamp(pitch - yoffset, -PITCH_LIMIT, PITCH_LIMIT);

    const Vec3 f = front();
    const Vec3 r = right();
    const float velocity = input.sprint ? moveSpeed * sprintMultiplier : moveSpeed;
    const float step = velocity * deltaTime;

    // Moves add up: opposite keys cancel, and forward with right covers about 1.41 steps.
    if (input.forward) addScaled(position, f, step);
    if (input.backward) addScaled(position, f, -step);
    if (input.left) addScaled(position, r, -step);
    if (input.right) addScaled(position, r, step);
    if (input.up) addScaled(position, WORLD_UP, step);
    if (input.down) addScaled(position, WORLD_UP, -step);
}

std::array<float, 16> FreeCamera::getTransform() const
{
    const Vec3 f = front();
    const Vec3 r = right();
    const Vec3 u = cross(r, f);
    return {
        r[0],  r[1],  r[2],  0.0f, u[0],        u[1],        u[2],        0.0f,
        -f[0], -f[1], -f[2], 0.0f, position[0], position[1], position[2], 1.0f,
    };
}
