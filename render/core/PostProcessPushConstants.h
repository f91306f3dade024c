#pragma once

#include <cstddef>

#include "SceneMath.h"

// Push constants of the bright, blur and composite passes (fragment stage, offset 0, 32
// bytes). Its GLSL twin is `PostProcessPushConstants` in shaders/include/scene_records.glsl:
// change neither without the other.
struct PostProcessPushConstants {
    Vec2 resolution;    // swapchain width and height
    Vec2 blurDirection; // (1, 0) horizontal, (0, 1) vertical; the composite keeps (0, 1)
    Vec4 params;        // the scene's postProcessParams, verbatim
};
static_assert(sizeof(PostProcessPushConstants) == 32);
static_assert(offsetof(PostProcessPushConstants, resolution) == 0);
static_assert(offsetof(PostProcessPushConstants, blurDirection) == 8);
static_assert(offsetof(PostProcessPushConstants, params) == 16);
