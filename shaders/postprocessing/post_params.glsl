// The post-processing chain and the meaning of PostProcessPushConstants.params, by default
// (4.0, 1.0, 0.5, 2.0):
//   x  bloom spread: texels between neighbouring taps of the 7-tap Gaussian blur, in each
//      direction (sigma = 1.5 taps); 4 gives a glow of about +-12 texels per pass.
//   y  exposure: linear multiplier applied before bloom extraction and the tone curve; the
//      scene's value times 2^EV of the programs' --exposure.
//   z  bloom strength: weight of the blurred highlights added to the image.
//   w  bloom threshold: exposed radiance (brightest channel) at which surfaces glow, with a
//      soft knee from half to one and a half times the threshold. 2 lets the sun, its
//      reflections, emitters and specular highlights glow, and not sunlit diffuse surfaces.
//
// toneCurve picks the composite's curve, numbered as render/core/ToneCurves.h's ToneCurve (a
// static_assert beside the C++ record holds the two together).
//
// debugView not DEBUG_VIEW_OFF: the main pass wrote display values, which hdr and composite
// pass through unchanged (bright_pass and the blurs still run; the composite ignores them).
//
// Passes: hdr decodes the scene colour target into linear radiance; bright_pass extracts
// what exceeds the threshold (prefiltered 4x4, firefly-weighted); gaussian_blur spreads it
// horizontally then vertically; composite adds it to the radiance, exposes, applies the
// chosen tone curve and writes display-linear values that the sRGB swapchain encodes.
// Texture coordinates run from (0, 0) at the top-left of the target.
#ifndef LUMENVALE_POST_PARAMS_GLSL
#define LUMENVALE_POST_PARAMS_GLSL

#define LUMENVALE_POST_PUSH_CONSTANTS
#include "scene_records.glsl"

#define TONE_CURVE_ACES 0u
#define TONE_CURVE_NEUTRAL 1u
#define TONE_CURVE_AGX 2u
#define TONE_CURVE_LINEAR 3u

float bloomSpread() { return max(post.params.x, 0.0); }
float exposure() { return max(post.params.y, 0.0); }
float bloomStrength() { return max(post.params.z, 0.0); }
float bloomThreshold() { return max(post.params.w, 1e-3); }
vec2 texelSize() { return 1.0 / max(post.resolution, vec2(1.0)); }

#endif
