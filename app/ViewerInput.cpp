/*
 * Turns a frame's input events into a list of viewer actions and a snapshot of the free camera's
 * movement input. The events go in order through the key, button and cursor handlers, which append
 * to one list and share a working copy of the viewer's state, so a toggle already affects the
 * events behind it in the same batch. Held keys, button drags and a pending first click live in
 * the object and carry over between frames. The help table at the end describes the bindings for
 * the user.
 */
#include "ViewerInput.h"

#include <algorithm>
#include <cmath>

namespace {

bool contains(const std::vector<int>& keys, int key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

bool isMovementKey(int key)
{
    using namespace input;
    return key == KEY_W || key == KEY_A || key == KEY_S || key == KEY_D || key == KEY_SPACE ||
           key == KEY_LEFT_CONTROL || key == KEY_LEFT_SHIFT;
}

// Drags and wheel turns arrive as many small events: one action a frame carries their sum.
void addMotion(std::vector<ViewerAction>& out, ViewerActionType type, double dx, double dy)
{
    // Only the newest action can absorb more motion, which keeps the order: Dolly 1, Dolly 1,
    // Focus, Dolly 1 becomes Dolly 2, Focus, Dolly 1.
    if (!out.empty() && out.back().type == type) {
        out.back().dx += dx;
        out.back().dy += dy;
        return;
    }
    ViewerAction action{type};
    action.dx = dx;
    action.dy = dy;
    out.push_back(std::move(action));
}

double distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

} // namespace

// True from an accepted press until its release; a press made while the panel wanted the keyboard
// is not recorded.
bool ViewerInput::keyDown(int key) const { return contains(down, key); }

std::vector<ViewerAction> ViewerInput::frame(const std::vector<InputEvent>& events, const ViewerInputState& initial)
{
    std::vector<ViewerAction> out;
    // The handlers change this copy only. The caller's state stays as it was, and the caller
    // learns of a change from the returned actions.
    ViewerInputState state = initial;
    tappedNow.clear();
    for (const InputEvent& e : events) {
        switch (e.type) {
        case InputEventType::Key:
            key(e, state, out);
            break;
        case InputEventType::MouseButton:
            mouseButton(e, state, out);
            break;
        case InputEventType::CursorMove:
            cursorMove(e, state, out);
            break;
        case InputEventType::Scroll:
            // The wheel acts only on the orbit camera; a purely sideways scroll has y 0 and adds
            // nothing.
            if (!state.panelWantsMouse && !state.freeCamera && e.y != 0.0)
                addMotion(out, ViewerActionType::Dolly, 0.0, e.y);
            break;
        case InputEventType::Drop:
            if (!e.paths.empty()) {
                ViewerAction action{ViewerActionType::OpenFiles};
                action.paths = e.paths;
                out.push_back(std::move(action));
            }
            break;
        case InputEventType::Text:
            break; // the panel reads text itself
        }
    }

    // A key pressed and released between two frames is gone from `down` by now; tappedNow still
    // counts it as held for this one frame, so a short tap moves the camera.
    auto held = [this](int k) { return contains(down, k) || contains(tappedNow, k); };
    movement.forward = held(input::KEY_W);
    movement.backward = held(input::KEY_S);
    movement.left = held(input::KEY_A);
    movement.right = held(input::KEY_D);
    movement.up = held(input::KEY_SPACE);
    movement.down = held(input::KEY_LEFT_CONTROL);
    movement.sprint = held(input::KEY_LEFT_SHIFT);
    // Taken after the loop, so the snapshot has the position of the batch's last button or move
    // event, or the earlier one if there was none.
    movement.cursorX = cursorX;
    movement.cursorY = cursorY;
    return out;
}

void ViewerInput::key(const InputEvent& e, ViewerInputState& state, std::vector<ViewerAction>& out)
{
    using namespace input;
    if (e.action == KeyAction::Release) {
        // Always honoured, so a key the panel saw go down cannot stay held here.
        down.erase(std::remove(down.begin(), down.end(), e.code), down.end());
        return;
    }
    if (state.panelWantsKeyboard) return;

    // A second press without a release in between is not a first one, so the key is never listed
    // twice in `down`.
    const bool first = e.action == KeyAction::Press && !keyDown(e.code);
    if (e.action == KeyAction::Press && first) {
        down.push_back(e.code);
        tappedNow.push_back(e.code);
    }
    if (!keyDown(e.code)) return; // a repeat of a press that was not ours

    const bool stepKey = e.code == KEY_LEFT || e.code == KEY_RIGHT;
    // Holding an arrow keeps stepping; every other binding acts once per press.
    if (!first && !stepKey) return;
    if (e.code == KEY_F) {
        // Flipping the copy lets a W or Space later in the same batch be judged by the new mode.
        state.freeCamera = !state.freeCamera;
        out.push_back({ViewerActionType::ToggleFreeCamera});
        return;
    }
    // While flying, Space and A move the camera and must not also pause or switch animation. They
    // are already in `down`, which is all the movement snapshot needs.
    if (state.freeCamera && isMovementKey(e.code)) return;

    switch (e.code) {
    case KEY_R:
        state.freeCamera = false;
        out.push_back({ViewerActionType::CinematicCamera});
        break;
    case KEY_C:
        out.push_back({ViewerActionType::NextCamera});
        break;
    case KEY_V:
        out.push_back({ViewerActionType::NextVariant});
        break;
    case KEY_A:
        out.push_back({(e.mods & MOD_SHIFT) ? ViewerActionType::PreviousAnimation : ViewerActionType::NextAnimation});
        break;
    case KEY_SPACE:
        // Updating the copy makes Space followed by Right in one batch pause and then step.
        state.paused = !state.paused;
        out.push_back({ViewerActionType::TogglePause});
        break;
    case KEY_LEFT:
        // Ignored while running, in line with the clock, which refuses to step unless paused.
        if (state.paused) out.push_back({ViewerActionType::StepBackward});
        break;
    case KEY_RIGHT:
        if (state.paused) out.push_back({ViewerActionType::StepForward});
        break;
    case KEY_P:
        out.push_back({ViewerActionType::Screenshot});
        break;
    case KEY_TAB:
        out.push_back({ViewerActionType::TogglePanel});
        break;
    case KEY_H:
        out.push_back({ViewerActionType::PrintHelp});
        break;
    default:
        break;
    }
}

void ViewerInput::mouseButton(const InputEvent& e, const ViewerInputState& state, std::vector<ViewerAction>& out)
{
    // There are three button slots; buttons with higher codes are dropped before they can index
    // past them.
    if (e.code < 0 || e.code > 2) return;
    Button& button = buttons[e.code];
    cursorX = e.x;
    cursorY = e.y;
    // The release comes before the panel and free-camera tests, so a drag ends even if one of them
    // took over the mouse midway.
    if (e.action == KeyAction::Release) {
        button.down = false;
        button.dragging = false;
        return;
    }
    if (e.action != KeyAction::Press || state.panelWantsMouse || state.freeCamera) return;
    // The press position is also the starting point for motion, so the first drag step covers the
    // whole way from the press and the threshold swallows nothing.
    button = {true, false, e.x, e.y, e.x, e.y};
    if (e.code != input::MOUSE_BUTTON_LEFT) return;
    // The second press has to be close to the first in both time and place. It acts on the press,
    // without waiting for the release.
    if (clickPending && e.time - clickTime <= DOUBLE_CLICK_SECONDS &&
        distance(e.x, e.y, clickX, clickY) <= DOUBLE_CLICK_PIXELS) {
        clickPending = false; // a third click starts over
        ViewerAction focus{ViewerActionType::Focus};
        focus.x = e.x;
        focus.y = e.y;
        out.push_back(std::move(focus));
        return;
    }
    // A press too late or too far away for a double click becomes the first click of a possible
    // new pair.
    clickPending = true;
    clickTime = e.time;
    clickX = e.x;
    clickY = e.y;
}

void ViewerInput::cursorMove(const InputEvent& e, const ViewerInputState& state, std::vector<ViewerAction>& out)
{
    cursorX = e.x;
    cursorY = e.y;
    // Only the actions depend on this; the tracking below runs regardless.
    const bool act = !state.panelWantsMouse && !state.freeCamera;
    bool panned = false;
    for (int b = 0; b < 3; ++b) {
        Button& button = buttons[b];
        if (!button.down) continue;
        if (!button.dragging) {
            // Movement below the threshold leaves the last position alone, so the small steps are
            // kept and delivered together once the drag starts.
            if (distance(e.x, e.y, button.pressX, button.pressY) < DRAG_START_PIXELS) continue;
            button.dragging = true;
            // A press that became a drag is no click; otherwise a quick drag followed by a click
            // nearby would count as a double click.
            if (b == input::MOUSE_BUTTON_LEFT) clickPending = false;
        }
        const double dx = e.x - button.lastX;
        const double dy = e.y - button.lastY;
        // Updated even when no action results, so motion made while the panel has the mouse does
        // not come out later as one big jump.
        button.lastX = e.x;
        button.lastY = e.y;
        if (!act) continue;
        if (b == input::MOUSE_BUTTON_LEFT) {
            addMotion(out, ViewerActionType::Orbit, dx, dy);
        } else if (!panned) { // right and middle together pan once
            // Both buttons would report the same movement, and adding it twice would pan at double
            // speed.
            addMotion(out, ViewerActionType::Pan, dx, dy);
            panned = true;
        }
    }
}

const std::vector<KeyHelp>& keyHelp()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. Nothing ties the rows to the switch in key or the mouse handlers: a changed
    // binding needs its row changed here as well.
    static const std::vector<KeyHelp> table = {
        {"F", "free-fly camera on/off"},
        {"W A S D", "free-fly: move"},
        {"Space / Left Ctrl", "free-fly: up / down"},
        {"Left Shift", "free-fly: faster"},
        {"R", "back to the cinematic camera path"},
        {"C", "next camera"},
        {"V", "next material variant"},
        {"A / Shift+A", "next / previous animation"},
        {"Space", "pause / resume"},
        {"Left / Right", "step back / forward 1/30 s while paused"},
        {"Left drag", "orbit"},
        {"Right or middle drag", "pan"},
        {"Wheel", "dolly toward / away from the focus"},
        {"Double click", "focus on the point under the cursor"},
        {"P", "screenshot"},
        {"Tab", "show / hide the panel"},
        {"H", "print this help"},
        {"Drop a file", "open a .gltf or .glb in place of the scene"},
    };
    return table;
}

std::vector<std::string> keyHelpLines()
{
    size_t width = 0;
    for (const KeyHelp& k : keyHelp())
        width = std::max(width, std::string(k.keys).size());
    std::vector<std::string> lines;
    for (const KeyHelp& k : keyHelp()) {
        std::string keys = k.keys;
        // Two spaces follow the widest entry: "Right or middle drag" has 20 characters, so every
        // description starts after 22.
        keys.resize(width + 2, ' ');
        lines.push_back(keys + k.action);
    }
    return lines;
}
