#pragma once

#include "SceneMath.h"

#include <cstddef>
#include <cstdint>

// Push constants of the overlay's vertex and fragment stages (offset 0, 24 bytes). Its GLSL
// twin is `OverlayPushConstants` in shaders/include/overlay_records.glsl: change neither
// without the other.
struct OverlayPushConstants {
    Vec2 scale;          // ImGui's display coordinates to clip space: 2 / display size
    Vec2 translate;      // -1 - display position * scale
    uint32_t decodeSrgb; // 1 when the target stores sRGB: colours are decoded so they store as authored
    uint32_t pad0;
};
static_assert(sizeof(OverlayPushConstants) == 24);
static_assert(offsetof(OverlayPushConstants, scale) == 0);
static_assert(offsetof(OverlayPushConstants, translate) == 8);
static_assert(offsetof(OverlayPushConstants, decodeSrgb) == 16);
static_assert(offsetof(OverlayPushConstants, pad0) == 20);
