/*
 * Feeds a GLFW window's input callbacks into an InputQueue without cutting off callbacks that were
 * there before. Installing records the previous callbacks in a registry entry and puts the
 * handlers below in their place. Each handler looks up its window's entry, calls the recorded
 * callback if there is one, then pushes a timestamped event. Uninstalling restores the recorded
 * callbacks and removes the entry, and WindowEvents ties both steps to a scope.
 */
#include "WindowEvents.h"

#include "InputEvents.h"

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

// Key, button and modifier numbers go into the queue as GLFW delivers them, so the two sets must
// agree. A mismatch stops the build here instead of triggering the wrong binding.
static_assert(input::KEY_SPACE == GLFW_KEY_SPACE);
static_assert(input::KEY_A == GLFW_KEY_A);
static_assert(input::KEY_C == GLFW_KEY_C);
static_assert(input::KEY_V == GLFW_KEY_V);
static_assert(input::KEY_D == GLFW_KEY_D);
static_assert(input::KEY_F == GLFW_KEY_F);
static_assert(input::KEY_H == GLFW_KEY_H);
static_assert(input::KEY_P == GLFW_KEY_P);
static_assert(input::KEY_R == GLFW_KEY_R);
static_assert(input::KEY_S == GLFW_KEY_S);
static_assert(input::KEY_W == GLFW_KEY_W);
static_assert(input::KEY_TAB == GLFW_KEY_TAB);
static_assert(input::KEY_RIGHT == GLFW_KEY_RIGHT);
static_assert(input::KEY_LEFT == GLFW_KEY_LEFT);
static_assert(input::KEY_LEFT_SHIFT == GLFW_KEY_LEFT_SHIFT);
static_assert(input::KEY_LEFT_CONTROL == GLFW_KEY_LEFT_CONTROL);
static_assert(input::MOD_SHIFT == GLFW_MOD_SHIFT);
static_assert(input::MOD_CONTROL == GLFW_MOD_CONTROL);
static_assert(input::MOD_ALT == GLFW_MOD_ALT);
static_assert(input::MOD_SUPER == GLFW_MOD_SUPER);
static_assert(input::MOUSE_BUTTON_LEFT == GLFW_MOUSE_BUTTON_LEFT);
static_assert(input::MOUSE_BUTTON_RIGHT == GLFW_MOUSE_BUTTON_RIGHT);
static_assert(input::MOUSE_BUTTON_MIDDLE == GLFW_MOUSE_BUTTON_MIDDLE);
static_assert(static_cast<int>(KeyAction::Release) == GLFW_RELEASE);
static_assert(static_cast<int>(KeyAction::Press) == GLFW_PRESS);
static_assert(static_cast<int>(KeyAction::Repeat) == GLFW_REPEAT);

namespace {

// A registry rather than the window's user pointer, which belongs to whoever else wants it.
struct Installation {
    GLFWwindow* window = nullptr;
    InputQueue* queue = nullptr;
    GLFWkeyfun key = nullptr;
    GLFWmousebuttonfun mouseButton = nullptr;
    GLFWcursorposfun cursor = nullptr;
    GLFWscrollfun scroll = nullptr;
    GLFWcharfun character = nullptr;
    GLFWdropfun drop = nullptr;
    // Where the last cursor event put the cursor. glfwGetCursorPos asks the display server where
    // the pointer is now, which for a press read late in a slow frame is where the drag ended.
    double cursorX = 0.0, cursorY = 0.0;
};

std::vector<Installation>& installations()
{
    static std::vector<Installation> all;
    return all;
}

// The pointer leads into the registry's vector, so it holds only until an entry is added or
// erased. Null means the window has no installation, and the handlers then do nothing.
Installation* find(GLFWwindow* window)
{
    for (Installation& i : installations())
        if (i.window == window) return &i;
    return nullptr;
}

KeyAction actionOf(int action)
{
    if (action == GLFW_PRESS) return KeyAction::Press;
    if (action == GLFW_REPEAT) return KeyAction::Repeat;
    return KeyAction::Release;
}

void onKey(GLFWwindow* window, int key, int scancode, int action, int mods)
{
    Installation* i = find(window);
    if (!i) return;
    if (i->key) i->key(window, key, scancode, action, mods);
    i->queue->push(InputEvent::key(key, actionOf(action), mods, glfwGetTime()));
}

void onMouseButton(GLFWwindow* window, int button, int action, int mods)
{
    Installation* i = find(window);
    if (!i) return;
    if (i->mouseButton) i->mouseButton(window, button, action, mods);
    // Uses the position kept by onCursor, so a press is placed where the cursor events before it
    // had left the pointer.
    i->queue->push(InputEvent::mouseButton(button, actionOf(action), mods, i->cursorX, i->cursorY, glfwGetTime()));
}

void onCursor(GLFWwindow* window, double x, double y)
{
    Installation* i = find(window);
    if (!i) return;
    if (i->cursor) i->cursor(window, x, y);
    // Updated before the push, so a button event that follows this move carries its position.
    i->cursorX = x;
    i->cursorY = y;
    i->queue->push(InputEvent::cursorMove(x, y, glfwGetTime()));
}

void onScroll(GLFWwindow* window, double dx, double dy)
{
    Installation* i = find(window);
    if (!i) return;
    if (i->scroll) i->scroll(window, dx, dy);
    i->queue->push(InputEvent::scroll(dx, dy, glfwGetTime()));
}

void onChar(GLFWwindow* window, unsigned int codepoint)
{
    Installation* i = find(window);
    if (!i) return;
    if (i->character) i->character(window, codepoint);
    i->queue->push(InputEvent::text(static_cast<char32_t>(codepoint), glfwGetTime()));
}

void onDrop(GLFWwindow* window, int count, const char** paths)
{
    Installation* i = find(window);
    if (!i) return;
    if (i->drop) i->drop(window, count, paths);
    // GLFW keeps the path array valid only until the callback returns, so the strings are copied
    // for the queue.
    std::vector<std::string> dropped;
    for (int p = 0; p < count; ++p)
        if (paths[p]) dropped.emplace_back(paths[p]);
    i->queue->push(InputEvent::drop(std::move(dropped), glfwGetTime()));
}

} // namespace

void installWindowEvents(GLFWwindow* window, InputQueue& queue)
{
    // Only the queue changes on a second installation. Setting the callbacks again would record
    // our own handlers as the previous ones, and each would then call itself without end.
    if (Installation* existing = find(window)) {
        existing->queue = &queue;
        return;
    }
    Installation i;
    i.window = window;
    i.queue = &queue;
    // Gives the first button event a real position if no cursor event comes before it.
    glfwGetCursorPos(window, &i.cursorX, &i.cursorY);
    // Each GLFW setter returns the callback it replaces, or null if there was none; that is what
    // the handlers chain to and uninstalling puts back.
    i.key = glfwSetKeyCallback(window, onKey);
    i.mouseButton = glfwSetMouseButtonCallback(window, onMouseButton);
    i.cursor = glfwSetCursorPosCallback(window, onCursor);
    i.scroll = glfwSetScrollCallback(window, onScroll);
    i.character = glfwSetCharCallback(window, onChar);
    i.drop = glfwSetDropCallback(window, onDrop);
    installations().push_back(i);
}

// Restores what was recorded at installation, so a callback that someone else set on the window
// afterwards is replaced too.
void uninstallWindowEvents(GLFWwindow* window)
{
    auto& all = installations();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->window != window) continue;
        glfwSetKeyCallback(window, it->key);
        glfwSetMouseButtonCallback(window, it->mouseButton);
        glfwSetCursorPosCallback(window, it->cursor);
        glfwSetScrollCallback(window, it->scroll);
        glfwSetCharCallback(window, it->character);
        glfwSetDropCallback(window, it->drop);
        // Erasing invalidates the iterator, so the loop ends here; a window has at most one entry.
        all.erase(it);
        return;
    }
}

WindowEvents::WindowEvents(GLFWwindow* window_, InputQueue& queue) : window(window_)
{
    installWindowEvents(window, queue);
}

// The window must still exist at this point, since its callbacks are set once more.
WindowEvents::~WindowEvents() { uninstallWindowEvents(window); }
