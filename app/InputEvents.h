#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The window's input as records, in the order it happened, for the frame to drain. Codes are
// GLFW's own numbers as plain ints, so nothing here needs the GLFW header; WindowEvents.cpp
// holds them against GLFW's.
namespace input {

constexpr int KEY_SPACE = 32;
constexpr int KEY_A = 65;
constexpr int KEY_C = 67;
constexpr int KEY_D = 68;
constexpr int KEY_F = 70;
constexpr int KEY_H = 72;
constexpr int KEY_P = 80;
constexpr int KEY_R = 82;
constexpr int KEY_S = 83;
constexpr int KEY_V = 86;
constexpr int KEY_W = 87;
constexpr int KEY_TAB = 258;
constexpr int KEY_RIGHT = 262;
constexpr int KEY_LEFT = 263;
constexpr int KEY_LEFT_SHIFT = 340;
constexpr int KEY_LEFT_CONTROL = 341;

constexpr int MOD_SHIFT = 0x0001;
constexpr int MOD_CONTROL = 0x0002;
constexpr int MOD_ALT = 0x0004;
constexpr int MOD_SUPER = 0x0008;

constexpr int MOUSE_BUTTON_LEFT = 0;
constexpr int MOUSE_BUTTON_RIGHT = 1;
constexpr int MOUSE_BUTTON_MIDDLE = 2;

} // namespace input

enum class InputEventType : uint8_t { Key, MouseButton, CursorMove, Scroll, Text, Drop };

// GLFW_RELEASE, GLFW_PRESS and GLFW_REPEAT, in that order.
enum class KeyAction : uint8_t { Release = 0, Press = 1, Repeat = 2 };

struct InputEvent {
    InputEventType type = InputEventType::Key;
    KeyAction action = KeyAction::Press; // keys and mouse buttons
    int code = 0;                        // key or mouse button
    int mods = 0;                        // input::MOD_* bits
    // Cursor position in window pixels (top left origin) for buttons and moves; the wheel's
    // offsets for a scroll (y > 0: away from the user).
    double x = 0.0;
    double y = 0.0;
    double time = 0.0;              // seconds, on the clock the events were stamped with
    char32_t character = 0;         // Text
    std::vector<std::string> paths; // Drop

    static InputEvent key(int key, KeyAction action, int mods, double time);
    static InputEvent mouseButton(int button, KeyAction action, int mods, double x, double y, double time);
    static InputEvent cursorMove(double x, double y, double time);
    static InputEvent scroll(double dx, double dy, double time);
    static InputEvent text(char32_t character, double time);
    static InputEvent drop(std::vector<std::string> paths, double time);
};

// Filled by the window callbacks during polling, drained once a frame. A run of cursor moves
// with nothing between them keeps only the last: a slow frame sees hundreds of them and
// only the position matters.
class InputQueue {
public:
    void push(InputEvent event);
    std::vector<InputEvent> drain();
    bool empty() const { return events.empty(); }
    size_t size() const { return events.size(); }

private:
    std::vector<InputEvent> events;
};
