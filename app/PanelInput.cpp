/*
 * Replays the viewer's events into ImGui's per-frame input state. Events are applied in order
 * until a button or key would change for the second time; that event and all after it are held in
 * `waiting` and go first in the next call. A fast click is thus spread over two frames instead of
 * vanishing. It needs a current ImGui context.
 */
#include "PanelInput.h"

#include <imgui.h>

#include <algorithm>
#include <iterator>

namespace {

// GLFW's codes for the keys the library's widgets use (text fields, navigation, copy).
constexpr int KEY_ENTER = 257, KEY_ESCAPE = 256, KEY_BACKSPACE = 259, KEY_INSERT = 260, KEY_DELETE = 261,
              KEY_DOWN = 264, KEY_UP = 265, KEY_PAGE_UP = 266, KEY_PAGE_DOWN = 267, KEY_HOME = 268, KEY_END = 269,
              KEY_KP_ENTER = 335, KEY_X = 88, KEY_Y = 89, KEY_Z = 90;

// The map's values are indices into io.KeysDown, which feed fills by GLFW code, so both must use
// the same numbering.
void mapKeys(ImGuiIO& io)
{
    io.KeyMap[ImGuiKey_Tab] = input::KEY_TAB;
    io.KeyMap[ImGuiKey_LeftArrow] = input::KEY_LEFT;
    io.KeyMap[ImGuiKey_RightArrow] = input::KEY_RIGHT;
    io.KeyMap[ImGuiKey_UpArrow] = KEY_UP;
    io.KeyMap[ImGuiKey_DownArrow] = KEY_DOWN;
    io.KeyMap[ImGuiKey_PageUp] = KEY_PAGE_UP;
    io.KeyMap[ImGuiKey_PageDown] = KEY_PAGE_DOWN;
    io.KeyMap[ImGuiKey_Home] = KEY_HOME;
    io.KeyMap[ImGuiKey_End] = KEY_END;
    io.KeyMap[ImGuiKey_Insert] = KEY_INSERT;
    io.KeyMap[ImGuiKey_Delete] = KEY_DELETE;
    io.KeyMap[ImGuiKey_Backspace] = KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_Space] = input::KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = KEY_ENTER;
    io.KeyMap[ImGuiKey_Escape] = KEY_ESCAPE;
    io.KeyMap[ImGuiKey_KeyPadEnter] = KEY_KP_ENTER;
    io.KeyMap[ImGuiKey_A] = input::KEY_A;
    io.KeyMap[ImGuiKey_C] = input::KEY_C;
    io.KeyMap[ImGuiKey_V] = input::KEY_V;
    io.KeyMap[ImGuiKey_X] = KEY_X;
    io.KeyMap[ImGuiKey_Y] = KEY_Y;
    io.KeyMap[ImGuiKey_Z] = KEY_Z;
}

} // namespace

void PanelInput::feed(const std::vector<InputEvent>& events, double deltaTime, float width, float height)
{
    ImGuiIO& io = ImGui::GetIO();
    // The Tab entry stands for the whole map: a context that has not been mapped yet gets it on
    // its first feed, later calls skip it.
    if (io.KeyMap[ImGuiKey_Tab] != input::KEY_TAB) mapKeys(io);
    io.DisplaySize = ImVec2(width, height);
    // A zero, negative or NaN step becomes 1/60 s, so ImGui's timers get a positive one.
    io.DeltaTime = deltaTime > 0.0 ? static_cast<float>(deltaTime) : 1.0f / 60.0f;

    // Held-back events are older than the new ones, so they must come first. The clear gives the
    // moved-from vector a known empty state.
    std::vector<InputEvent> pending = std::move(waiting);
    waiting.clear();
    pending.insert(pending.end(), events.begin(), events.end());

    bool buttonChanged[3] = {false, false, false};
    std::vector<int> keysChanged;
    for (size_t i = 0; i < pending.size(); ++i) {
        const InputEvent& e = pending[i];
        if (e.type == InputEventType::MouseButton && e.code >= 0 && e.code < 3) {
            // With press, release and press of one button in a single batch, this frame applies
            // the press, the next the release and the third the last press.
            if (buttonChanged[e.code]) {
                // This moves the events from i on out of `pending`, `e` among them, so the loop
                // has to end here.
                waiting.assign(std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(i)),
                               std::make_move_iterator(pending.end()));
                break;
            }
            buttonChanged[e.code] = true;
            io.MouseDown[e.code] = e.action != KeyAction::Release;
            io.MousePos = ImVec2(static_cast<float>(e.x), static_cast<float>(e.y));
        } else if (e.type == InputEventType::Key && e.code >= 0 &&
                   e.code < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) {
            // A repeat changes no state, so it must not count as the key's change for this frame;
            // ImGui times its own repeats from how long a key is held.
            if (e.action == KeyAction::Repeat) continue;
            if (std::find(keysChanged.begin(), keysChanged.end(), e.code) != keysChanged.end()) {
                waiting.assign(std::make_move_iterator(pending.begin() + static_cast<std::ptrdiff_t>(i)),
                               std::make_move_iterator(pending.end()));
                break;
            }
            keysChanged.push_back(e.code);
            io.KeysDown[e.code] = e.action == KeyAction::Press;
            io.KeyShift = (e.mods & input::MOD_SHIFT) != 0;
            io.KeyCtrl = (e.mods & input::MOD_CONTROL) != 0;
            io.KeyAlt = (e.mods & input::MOD_ALT) != 0;
            io.KeySuper = (e.mods & input::MOD_SUPER) != 0;
        } else if (e.type == InputEventType::CursorMove) {
            // Moves are never held back for their own sake: the last one applied sets the
            // position.
            io.MousePos = ImVec2(static_cast<float>(e.x), static_cast<float>(e.y));
        } else if (e.type == InputEventType::Scroll) {
            // Wheel offsets add up, so two events of 1 in one frame scroll by 2.
            io.MouseWheelH += static_cast<float>(e.x);
            io.MouseWheel += static_cast<float>(e.y);
        } else if (e.type == InputEventType::Text) {
            io.AddInputCharacter(static_cast<unsigned int>(e.character));
        }
    }
}
