/*
 * Draws the viewer's side panel from plain data and returns what the user changed in it during
 * that frame. drawViewerPanel opens one window and runs the sections from top to bottom; the
 * editing ones read the const PanelState and fill a shared PanelChanges only where a widget
 * reports an edit. Nothing is applied here: widgets work on local copies, so an edit the caller
 * does not carry into the next PanelState is gone at the next draw. FrameTimeHistory is filled
 * separately through add and only read while drawing.
 */
#include "ViewerPanel.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr float PANEL_WIDTH = 400.0f;
constexpr float MARGIN = 8.0f;

// A list the user picks one entry of; true when the pick changed.
bool pickOne(const char* label, const std::vector<std::string>& names, int current, int& picked)
{
    bool changed = false;
    // The half row leaves the next entry cut off or a little space below the last: 3 names give
    // 3.5 rows, while 6 or more stop at 6 rows and scroll.
    if (ImGui::BeginListBox(label, ImVec2(-1.0f, std::min<float>(6.0f, static_cast<float>(names.size()) + 0.5f) *
                                                     ImGui::GetTextLineHeightWithSpacing()))) {
        for (size_t i = 0; i < names.size(); ++i) {
            // Dear ImGui derives a widget's identity from its label, so the index keeps two
            // entries with the same name apart.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(names[i].c_str(), static_cast<int>(i) == current)) {
                picked = static_cast<int>(i);
                // Clicking the entry that is already current sets picked but reports no change.
                changed = picked != current;
            }
            ImGui::PopID();
        }
        // EndListBox belongs to a BeginListBox that returned true, hence its place inside the
        // branch; the combo and the table below follow the same rule.
        ImGui::EndListBox();
    }
    return changed;
}

bool comboOf(const char* label, const std::vector<std::string>& names, int current, int& picked)
{
    picked = current;
    // An index outside the list shows an empty preview instead of reading past the names.
    const char* preview = current >= 0 && static_cast<size_t>(current) < names.size() ? names[current].c_str() : "";
    bool changed = false;
    if (ImGui::BeginCombo(label, preview)) {
        for (size_t i = 0; i < names.size(); ++i) {
            if (ImGui::Selectable(names[i].c_str(), static_cast<int>(i) == current)) {
                picked = static_cast<int>(i);
                changed = picked != current;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

// Lines go through "%s" because they hold names from the loaded file, where a percent sign would
// otherwise be read as a format.
void listLines(const char* title, const std::vector<std::string>& lines)
{
    if (lines.empty()) {
        ImGui::TextDisabled("%s: none", title);
        return;
    }
    ImGui::Text("%s (%zu):", title, lines.size());
    for (const std::string& line : lines)
        ImGui::BulletText("%s", line.c_str());
}

void fileSection(const PanelFacts& facts)
{
    if (!ImGui::CollapsingHeader("File", ImGuiTreeNodeFlags_DefaultOpen)) return;
    ImGui::TextWrapped("%s", facts.file.c_str());
    if (ImGui::BeginTable("counts", 2)) {
        for (const auto& [name, count] : facts.counts) {
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(name.c_str());
            ImGui::TableNextColumn();
            ImGui::Text("%zu", count);
        }
        ImGui::EndTable();
    }
    listLines("Extensions used", facts.extensions);
    // The push and the pop test the same unchanged list, which keeps Dear ImGui's style stack
    // balanced.
    if (!facts.warnings.empty()) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.75f, 0.3f, 1.0f));
    listLines("Not drawn", facts.warnings);
    if (!facts.warnings.empty()) ImGui::PopStyleColor();
    listLines("Not read", facts.ignored);
}

void frameSection(const FrameTimeHistory& frames)
{
    if (!ImGui::CollapsingHeader("Frame time", ImGuiTreeNodeFlags_DefaultOpen)) return;
    const std::vector<float>& values = frames.values();
    // With no samples yet, max_element would return end(), which must not be dereferenced, so the
    // scale falls back to 1 ms.
    const float highest = values.empty() ? 1.0f : *std::max_element(values.begin(), values.end());
    char overlay[48];
    // The rate comes from the latest frame alone, not an average: 16 ms reads as 62.5 fps. A
    // latest time of 0, as before the first sample, shows 0 fps rather than dividing by it.
    std::snprintf(overlay, sizeof overlay, "%.1f ms (%.1f fps)", frames.latest(),
                  frames.latest() > 0.0f ? 1000.0f / frames.latest() : 0.0f);
    // The graph starts at 0 and ends a tenth above the highest sample, so a 20 ms peak is drawn on
    // a 22 ms scale.
    ImGui::PlotLines("##frames", values.data(), static_cast<int>(values.size()), 0, overlay, 0.0f, highest * 1.1f,
                     ImVec2(PANEL_WIDTH - 2.0f * ImGui::GetStyle().WindowPadding.x, 60.0f));
}

void animationSection(const PanelState& state, PanelChanges& changes)
{
    if (!ImGui::CollapsingHeader("Animation", ImGuiTreeNodeFlags_DefaultOpen)) return;
    std::vector<std::string> names = state.animations;
    names.emplace_back("all");
    // The appended "all" entry is the last row, while the state uses -1 for it. With 3 animations,
    // -1 highlights row 3, and picking row 3 is sent back as -1.
    const int current = state.animation < 0 ? static_cast<int>(names.size()) - 1 : state.animation;
    int picked = current;
    if (pickOne("##animations", names, current, picked))
        changes.animation = picked == static_cast<int>(names.size()) - 1 ? -1 : picked;
    if (ImGui::Button(state.paused ? "Play" : "Pause")) changes.togglePause = true;
    ImGui::SameLine();
    float time = state.time;
    ImGui::SetNextItemWidth(-1.0f);
    // The lower bound on the duration keeps the slider's range from being empty when what plays
    // has no length.
    if (ImGui::SliderFloat("##time", &time, 0.0f, std::max(state.duration, 0.001f), "%.2f s")) changes.time = time;
}

void viewSection(const PanelState& state, PanelChanges& changes)
{
    if (!ImGui::CollapsingHeader("Camera", ImGuiTreeNodeFlags_DefaultOpen)) return;
    // picked needs its starting value here, since pickOne writes it only when an entry is clicked.
    int picked = state.camera;
    if (pickOne("##cameras", state.cameras, state.camera, picked)) changes.camera = picked;
}

void lightSection(const PanelState& state, PanelChanges& changes)
{
    if (!ImGui::CollapsingHeader("Light and tone")) return;
    ImGui::TextWrapped("Environment: %s", state.environment.c_str());
    float rotation = state.environmentRotation;
    if (ImGui::SliderFloat("Rotation", &rotation, -180.0f, 180.0f, "%.0f deg")) changes.environmentRotation = rotation;
    float intensity = state.environmentIntensity;
    if (ImGui::SliderFloat("Intensity", &intensity, 0.0f, 4.0f, "%.2f")) changes.environmentIntensity = intensity;
    int picked = state.toneCurve;
    if (comboOf("Tone curve", state.toneCurves, state.toneCurve, picked)) changes.toneCurve = picked;
    float exposure = state.exposure;
    if (ImGui::SliderFloat("Exposure", &exposure, -6.0f, 6.0f, "%+.1f EV")) changes.exposure = exposure;
}

void variantSection(const PanelState& state, PanelChanges& changes)
{
    // Testing for no variants first keeps even the header from being drawn for a file without
    // them.
    if (state.variants.empty() || !ImGui::CollapsingHeader("Material variants", ImGuiTreeNodeFlags_DefaultOpen)) return;
    std::vector<std::string> names = state.variants;
    names.emplace_back("the file's own materials");
    // Same mapping as for the animations: the extra last row stands for -1. With 2 variants, own
    // is 2.
    const int own = static_cast<int>(names.size()) - 1;
    const int current = state.variant < 0 ? own : state.variant;
    int picked = current;
    if (pickOne("##variants", names, current, picked)) changes.variant = picked == own ? -1 : picked;
}

void debugSection(const PanelState& state, PanelChanges& changes)
{
    if (!ImGui::CollapsingHeader("Debug view")) return;
    int picked = state.debugView;
    if (pickOne("##debug", state.debugViews, state.debugView, picked)) changes.debugView = picked;
}

void keySection(const PanelState& state)
{
    if (!ImGui::CollapsingHeader("Keys")) return;
    for (const std::string& line : state.keys)
        ImGui::TextUnformatted(line.c_str());
}

} // namespace

void FrameTimeHistory::add(float milliseconds)
{
    // Dropping the oldest sample before appending keeps at most CAPACITY values, oldest first, in
    // one contiguous array that PlotLines can read directly.
    if (samples.size() == CAPACITY) samples.erase(samples.begin());
    samples.push_back(milliseconds);
}

PanelChanges drawViewerPanel(const PanelFacts& facts, const PanelState& state, const FrameTimeHistory& frames,
                             float height)
{
    PanelChanges changes;
    ImGui::SetNextWindowPos(ImVec2(MARGIN, MARGIN), ImGuiCond_Always);
    // Equal minimum and maximum widths fix the width, while the height follows the contents up to
    // the window less both margins: 704 for a height of 720. Beyond that the panel scrolls.
    ImGui::SetNextWindowSizeConstraints(ImVec2(PANEL_WIDTH, 0.0f), ImVec2(PANEL_WIDTH, height - 2 * MARGIN));
    ImGui::SetNextWindowBgAlpha(0.85f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("Lumenvale", nullptr, flags)) {
        if (!state.problem.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.4f, 1.0f));
            ImGui::TextWrapped("%s", state.problem.c_str());
            ImGui::PopStyleColor();
        }
        fileSection(facts);
        frameSection(frames);
        animationSection(state, changes);
        viewSection(state, changes);
        variantSection(state, changes);
        lightSection(state, changes);
        debugSection(state, changes);
        keySection(state);
    }
    // End is called even when Begin returns false, as for a collapsed window; Dear ImGui requires
    // the pair.
    ImGui::End();
    return changes;
}
