#pragma once

#include "InputEvents.h"

#include <vector>

// Feeds the panel's (Dear ImGui's) input from the viewer's own events. The library reads
// button and key state once a frame, so a click that starts and ends inside one slow frame
// would never reach it: a second change of the same button or key within a frame waits for
// the next frame, with everything after it.
class PanelInput {
public:
    // Call before ImGui::NewFrame with the frame's events, the seconds since the last frame
    // and the window's size in pixels.
    void feed(const std::vector<InputEvent>& events, double deltaTime, float width, float height);

private:
    std::vector<InputEvent> waiting; // held back from the previous frame
};
