// The overlay's push constants. The C++ twin is OverlayPushConstants in
// render/core/OverlayPushConstants.h: change neither copy without the other.
#ifndef LUMENVALE_OVERLAY_RECORDS_GLSL
#define LUMENVALE_OVERLAY_RECORDS_GLSL

// 24 bytes, std430.
struct OverlayPushConstants {
    vec2 scale;      // 0: display coordinates to clip space
    vec2 translate;  // 8
    uint decodeSrgb; // 16: 1 for an sRGB target
    uint pad0;       // 20
};

// For the overlay's own shaders; probes declare the record elsewhere.
#ifdef LUMENVALE_OVERLAY_PUSH_CONSTANTS
layout(push_constant, std430) uniform OverlayPushBlock {
    OverlayPushConstants overlay;
};
#endif

#endif
