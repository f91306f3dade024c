#pragma once

struct GLFWwindow;
class InputQueue;

// Routes a window's key, mouse button, cursor, scroll, character and drop callbacks into
// `queue`, stamped with glfwGetTime(). Callbacks already on the window (a panel's, say) keep
// being called, before ours. The queue must outlive the installation. Installing again on
// the same window only changes the queue.
void installWindowEvents(GLFWwindow* window, InputQueue& queue);

// Puts back the callbacks the window had before; nothing for a window without ours.
void uninstallWindowEvents(GLFWwindow* window);

// Installation for a scope.
class WindowEvents {
public:
    WindowEvents(GLFWwindow* window, InputQueue& queue);
    ~WindowEvents();
    WindowEvents(const WindowEvents&) = delete;
    WindowEvents& operator=(const WindowEvents&) = delete;

private:
    GLFWwindow* window;
};
