/*
 * Maps each debug view to its panel label and command-line name through one table, searched by
 * view or by name, and computes the heat colour for a count of shadow rays.
 */
#include "DebugView.h"

#include <algorithm>

namespace {

struct Names {
    DebugView view;
    std::string_view label;
    std::string_view name;
};

// The Off row has to stay first because namesOf falls back on the front entry.
constexpr std::array<Names, DEBUG_VIEWS.size()> NAMES = {{
    {DebugView::Off, "Lit", "off"},
    {DebugView::BaseColor, "Base colour", "base-color"},
    {DebugView::Normals, "World normals", "normals"},
    {DebugView::Metallic, "Metallic", "metallic"},
    {DebugView::Roughness, "Roughness", "roughness"},
    {DebugView::Occlusion, "Occlusion", "occlusion"},
    {DebugView::Emissive, "Emissive", "emissive"},
    {DebugView::UvChecker, "UV checker", "uv-checker"},
    {DebugView::ShadowRays, "Shadow rays", "shadow-rays"},
}};

const Names& namesOf(DebugView view)
{
    const auto found = std::find_if(NAMES.begin(), NAMES.end(), [view](const Names& n) { return n.view == view; });
    return found != NAMES.end() ? *found : NAMES.front();
}

} // namespace

std::string_view debugViewLabel(DebugView view) { return namesOf(view).label; }

std::string_view debugViewName(DebugView view) { return namesOf(view).name; }

std::optional<DebugView> parseDebugView(std::string_view name)
{
    // The match is exact and case-sensitive: "normals" is found, "Normals" is not.
    for (const Names& n : NAMES) {
        if (n.name == name) return n.view;
    }
    return std::nullopt;
}

std::array<float, 3> shadowRayHeat(uint32_t rays)
{
    // Stops at 0, 1, 2, 3, 4 and 8 rays.
    constexpr std::array<std::array<float, 3>, 6> STOPS = {{
        {0, 0, 0},
        {0, 0, 1},
        {0, 1, 1},
        {0, 1, 0},
        {1, 1, 0},
        {1, 0, 0},
    }};
    if (rays <= 4) return STOPS[rays];
    // Yellow at 4 blends into red over the next four rays: 6 rays give t = 0.5 and (1, 0.5, 0),
    // and min holds 8 or more at red.
    const float t = std::min(static_cast<float>(rays - 4) / 4.0f, 1.0f);
    std::array<float, 3> c{};
    for (int i = 0; i < 3; ++i) {
        c[i] = STOPS[4][i] + (STOPS[5][i] - STOPS[4][i]) * t;
    }
    return c;
}
