#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "constants.h"

// One channel of the surface shown instead of the lit picture. The main pass writes the value
// as a display value and the post chain passes it through untouched (no exposure, bloom or
// tone curve), so what is on screen is the value itself:
//   BaseColor, Emissive   colours as authored: an sRGB texel shows as the same sRGB value
//   Normals               the shaded world normal (normal map applied) as n * 0.5 + 0.5
//   Metallic, Roughness,  grey levels, 0 black and 1 white, as the channel's value is the
//   Occlusion             8-bit value on screen
//   UvChecker             TEXCOORD_0: 8 x 8 squares per unit, each quarter of the unit tinted
//   ShadowRays            the shadow rays the point traced, on a fixed heat ramp (DebugView.cpp)
// Where no surface is drawn, and on the sky sphere, every view shows a neutral grey of on-screen
// value DEBUG_VIEW_BACKGROUND (shaders/include/debug_view.glsl).
enum class DebugView : uint32_t {
    Off,
    BaseColor,
    Normals,
    Metallic,
    Roughness,
    Occlusion,
    Emissive,
    UvChecker,
    ShadowRays
};

static_assert(static_cast<uint32_t>(DebugView::Off) == DEBUG_VIEW_OFF &&
              static_cast<uint32_t>(DebugView::BaseColor) == DEBUG_VIEW_BASE_COLOR &&
              static_cast<uint32_t>(DebugView::Normals) == DEBUG_VIEW_NORMALS &&
              static_cast<uint32_t>(DebugView::Metallic) == DEBUG_VIEW_METALLIC &&
              static_cast<uint32_t>(DebugView::Roughness) == DEBUG_VIEW_ROUGHNESS &&
              static_cast<uint32_t>(DebugView::Occlusion) == DEBUG_VIEW_OCCLUSION &&
              static_cast<uint32_t>(DebugView::Emissive) == DEBUG_VIEW_EMISSIVE &&
              static_cast<uint32_t>(DebugView::UvChecker) == DEBUG_VIEW_UV_CHECKER &&
              static_cast<uint32_t>(DebugView::ShadowRays) == DEBUG_VIEW_SHADOW_RAYS);

// Every view in panel order, Off first.
inline constexpr std::array<DebugView, 9> DEBUG_VIEWS = {
    DebugView::Off,       DebugView::BaseColor, DebugView::Normals,   DebugView::Metallic,   DebugView::Roughness,
    DebugView::Occlusion, DebugView::Emissive,  DebugView::UvChecker, DebugView::ShadowRays,
};

// The panel's label: "Lit", "Base colour", "World normals", ...
std::string_view debugViewLabel(DebugView view);
// A one-word name for command lines: "off", "base-color", "normals", ...
std::string_view debugViewName(DebugView view);
// The view of that name (debugViewName's); nothing for any other, for the caller to report.
std::optional<DebugView> parseDebugView(std::string_view name);

// The ShadowRays ramp as on-screen values in [0, 1] (x 255 for the picture's bytes): 0 rays black, 1 blue, 2 cyan, 3 green, 4 yellow, 8 or more red, linear between stops. The
// shader's twin is shadowRayHeat in shaders/include/debug_view.glsl.
std::array<float, 3> shadowRayHeat(uint32_t rays);
