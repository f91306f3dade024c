#pragma once

#include <cstddef>

#include "SceneMath.h"
#include "ToneCurves.h"

#include <cstdint>

// Push constants of the HDR, bright, blur and composite passes (fragment stage, offset 0, 48
// bytes). Its GLSL twin is `PostProcessPushConstants` in shaders/include/scene_records.glsl:
// change neither without the other.
struct PostProcessPushConstants {
    Vec2 resolution;    // swapchain width and height
    Vec2 blurDirection; // (1, 0) horizontal, (0, 1) vertical; the composite keeps (0, 1)
    Vec4 params;        // the scene's postProcessParams, exposure (y) scaled by the viewer's EV
    uint32_t toneCurve; // a ToneCurve, applied by the composite
    uint32_t debugView; // a DebugView; not Off: the HDR pass and composite pass the scene colour through
    uint32_t pad1;
    uint32_t pad2;
};
static_assert(sizeof(PostProcessPushConstants) == 48);
static_assert(offsetof(PostProcessPushConstants, resolution) == 0);
static_assert(offsetof(PostProcessPushConstants, blurDirection) == 8);
static_assert(offsetof(PostProcessPushConstants, params) == 16);
static_assert(offsetof(PostProcessPushConstants, toneCurve) == 32);
static_assert(offsetof(PostProcessPushConstants, debugView) == 36);
static_assert(offsetof(PostProcessPushConstants, pad1) == 40);
static_assert(offsetof(PostProcessPushConstants, pad2) == 44);
// composite.frag's TONE_CURVE_* numbers.
static_assert(static_cast<uint32_t>(ToneCurve::Aces) == 0 && static_cast<uint32_t>(ToneCurve::Neutral) == 1 &&
              static_cast<uint32_t>(ToneCurve::Agx) == 2 && static_cast<uint32_t>(ToneCurve::Linear) == 3);
