#pragma once

#include "FreeCamera.h"
#include "InputEvents.h"

#include <string>
#include <vector>

enum class ViewerActionType : uint8_t {
    ToggleFreeCamera,
    CinematicCamera,
    NextCamera,
    NextVariant,
    NextAnimation,
    PreviousAnimation,
    TogglePause,
    StepBackward, // 1/30 s, while paused
    StepForward,
    Screenshot,
    TogglePanel,
    PrintHelp,
    Orbit,     // dx, dy: cursor pixels since the last one
    Pan,       // dx, dy: cursor pixels
    Dolly,     // dy: wheel steps, > 0 toward the focus
    Focus,     // x, y: the cursor where the double click landed
    OpenFiles, // paths dropped on the window
};

struct ViewerAction {
    ViewerActionType type;
    double dx = 0.0;
    double dy = 0.0;
    double x = 0.0;
    double y = 0.0;
    std::vector<std::string> paths{};
};

// What the caller knows at the start of a frame. The modes are the caller's; a toggle among
// this frame's events changes how the events after it are read.
struct ViewerInputState {
    bool freeCamera = false;
    bool paused = false;
    bool panelWantsMouse = false;    // ImGui's WantCaptureMouse
    bool panelWantsKeyboard = false; // ImGui's WantCaptureKeyboard
};

// Turns a frame's events into the viewer's actions. Toggles fire on a key's first press, so
// a tap between two frames counts once, a repeat or a key held over many frames never again.
// The free camera's keys are held state instead: held for a frame if down at its end or
// pressed during it, so a tap shorter than a frame still moves.
class ViewerInput {
public:
    static constexpr double DOUBLE_CLICK_SECONDS = 0.4;
    static constexpr double DOUBLE_CLICK_PIXELS = 5.0;
    static constexpr double DRAG_START_PIXELS = 3.0;

    std::vector<ViewerAction> frame(const std::vector<InputEvent>& events, const ViewerInputState& state);

    // The held movement keys of the last frame and the latest cursor position, for
    // FreeCamera::applyInput.
    FreeCameraInput freeCameraInput() const { return movement; }

    bool keyDown(int key) const;

private:
    struct Button {
        bool down = false;
        bool dragging = false;
        double pressX = 0.0, pressY = 0.0;
        double lastX = 0.0, lastY = 0.0;
    };

    void key(const InputEvent& e, ViewerInputState& state, std::vector<ViewerAction>& out);
    void mouseButton(const InputEvent& e, const ViewerInputState& state, std::vector<ViewerAction>& out);
    void cursorMove(const InputEvent& e, const ViewerInputState& state, std::vector<ViewerAction>& out);

    std::vector<int> down;      // keys pressed and not yet released
    std::vector<int> tappedNow; // keys pressed during the current frame
    Button buttons[3];
    double cursorX = 0.0, cursorY = 0.0;
    bool clickPending = false; // a left click that a second one may make double
    double clickTime = 0.0, clickX = 0.0, clickY = 0.0;
    FreeCameraInput movement;
};

struct KeyHelp {
    const char* keys;
    const char* action;
};

// The bindings, one table for the terminal and the panel.
const std::vector<KeyHelp>& keyHelp();

// keyHelp() as aligned lines: the key column padded to one width.
std::vector<std::string> keyHelpLines();
