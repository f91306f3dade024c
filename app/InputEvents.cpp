/*
 * Builds input records and queues them for the frame. Each factory fills only the fields its event
 * type uses and leaves the rest at their defaults, so a reader must look at the type before the
 * other fields.
 */
#include "InputEvents.h"

#include <utility>

InputEvent InputEvent::key(int key, KeyAction action, int mods, double time)
{
    InputEvent e;
    e.type = InputEventType::Key;
    e.code = key;
    e.action = action;
    e.mods = mods;
    e.time = time;
    return e;
}

InputEvent InputEvent::mouseButton(int button, KeyAction action, int mods, double x, double y, double time)
{
    InputEvent e;
    e.type = InputEventType::MouseButton;
    e.code = button;
    e.action = action;
    e.mods = mods;
    e.x = x;
    e.y = y;
    e.time = time;
    return e;
}

InputEvent InputEvent::cursorMove(double x, double y, double time)
{
    InputEvent e;
    e.type = InputEventType::CursorMove;
    e.x = x;
    e.y = y;
    e.time = time;
    return e;
}

// The offsets share x and y with the cursor position of other events, so they must not be read as
// a place in the window.
InputEvent InputEvent::scroll(double dx, double dy, double time)
{
    InputEvent e;
    e.type = InputEventType::Scroll;
    e.x = dx;
    e.y = dy;
    e.time = time;
    return e;
}

InputEvent InputEvent::text(char32_t character, double time)
{
    InputEvent e;
    e.type = InputEventType::Text;
    e.character = character;
    e.time = time;
    return e;
}

InputEvent InputEvent::drop(std::vector<std::string> paths, double time)
{
    InputEvent e;
    e.type = InputEventType::Drop;
    e.paths = std::move(paths);
    e.time = time;
    return e;
}

void InputQueue::push(InputEvent event)
{
    // Only the newest event is replaced: move, move, press, move is stored as move, press, move,
    // which keeps the press after the move that led to it.
    if (event.type == InputEventType::CursorMove && !events.empty() &&
        events.back().type == InputEventType::CursorMove) {
        events.back() = std::move(event);
        return;
    }
    events.push_back(std::move(event));
}

std::vector<InputEvent> InputQueue::drain()
{
    std::vector<InputEvent> drained;
    // Swapping with an empty vector hands over the events without copying them and leaves the
    // queue empty for the next frame.
    drained.swap(events);
    return drained;
}
