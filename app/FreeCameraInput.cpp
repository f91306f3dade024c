#include "FreeCamera.h"

#include <GLFW/glfw3.h>

namespace {
// One cursor history for the whole process, as the camera has always had.
MouseState processMouseState;
} // namespace

void FreeCamera::update(GLFWwindow* window, float deltaTime)
{
    FreeCameraInput input;
    glfwGetCursorPos(window, &input.cursorX, &input.cursorY);
    auto pressed = [window](int key) { return glfwGetKey(window, key) == GLFW_PRESS; };
    input.forward = pressed(GLFW_KEY_W);
    input.backward = pressed(GLFW_KEY_S);
    input.left = pressed(GLFW_KEY_A);
    input.right = pressed(GLFW_KEY_D);
    input.up = pressed(GLFW_KEY_SPACE);
    input.down = pressed(GLFW_KEY_LEFT_CONTROL);
    input.sprint = pressed(GLFW_KEY_LEFT_SHIFT);
    applyInput(processMouseState, input, deltaTime);
}
