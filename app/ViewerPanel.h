#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

// The side panel's contents, as plain data the viewer fills, and what the user changed in it.
// Drawing needs a Dear ImGui frame in progress; nothing here touches the GPU.

// What a loaded file holds, as lumenvale-inspect would say: gathered once per scene.
struct PanelFacts {
    std::string file;
    std::vector<std::pair<std::string, size_t>> counts; // ("materials", 3), ...
    std::vector<std::string> extensions;                // the file's extensionsUsed
    std::vector<std::string> warnings;                  // primitives that will not be drawn, and why
    std::vector<std::string> ignored;                   // what the file uses that the viewer does not read
};

// The state the panel shows and edits, rewritten by the viewer every frame.
struct PanelState {
    std::string problem;                 // why the last dropped file did not open, if it did not
    std::vector<std::string> animations; // the file's, in order; "all" follows them
    int animation = -1;                  // index into animations, -1 for all
    float time = 0.0f;
    float duration = 0.0f; // of what plays: the slider's range
    bool paused = false;
    std::vector<std::string> cameras;
    int camera = 0;
    std::string environment; // where the light comes from
    float environmentRotation = 0.0f;
    float environmentIntensity = 1.0f;
    std::vector<std::string> toneCurves;
    int toneCurve = 0;
    float exposure = 0.0f;
    std::vector<std::string> variants; // the file's material variants; none: no section
    int variant = -1;                  // -1: the file's own materials
    std::vector<std::string> debugViews;
    int debugView = 0;
    std::vector<std::string> keys; // the help lines
};

struct PanelChanges {
    std::optional<int> animation; // -1 for all
    bool togglePause = false;
    std::optional<float> time;
    std::optional<int> camera;
    std::optional<float> environmentRotation, environmentIntensity;
    std::optional<int> toneCurve;
    std::optional<float> exposure;
    std::optional<int> variant; // -1: the file's own materials
    std::optional<int> debugView;
};

// Frame times of the last seconds, for the graph.
class FrameTimeHistory {
public:
    static constexpr size_t CAPACITY = 240;
    void add(float milliseconds);
    const std::vector<float>& values() const { return samples; } // oldest first
    float latest() const { return samples.empty() ? 0.0f : samples.back(); }

private:
    std::vector<float> samples;
};

// Draws the panel at the window's left edge; `height` is the window's.
PanelChanges drawViewerPanel(const PanelFacts& facts, const PanelState& state, const FrameTimeHistory& frames,
                             float height);
