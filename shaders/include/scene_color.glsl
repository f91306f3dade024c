// How HDR radiance travels through the scene colour target, which has the swapchain's
// 8-bit sRGB format and so clamps to [0, 1]:
//
//   main pass      writes encodeSceneColor(radiance): c / (1 + c) per channel, an invertible
//                  curve that keeps highlights up to ~30 distinguishable (the hardware then
//                  stores it sRGB-encoded, which spends the 8 bits where the eye needs them);
//   HDR and bright passes  sample the target (the hardware decodes sRGB) and undo the curve
//                  with decodeSceneColor, recovering linear radiance in 16-bit float targets;
//   composite      applies exposure, bloom and the filmic tone curve, and writes linear
//                  display values that the sRGB swapchain image encodes on store.
//
// MSAA resolve and the blended pipeline average the encoded values; that only softens
// the edges of very bright surfaces, which is the desired look anyway.
#ifndef LUMENVALE_SCENE_COLOR_GLSL
#define LUMENVALE_SCENE_COLOR_GLSL

// Encoded values stop short of 1 so the inverse stays finite.
const float SCENE_COLOR_MAX_ENCODED = 0.97;

vec3 encodeSceneColor(vec3 radiance)
{
    vec3 c = max(radiance, vec3(0.0));
    return min(c / (1.0 + c), vec3(SCENE_COLOR_MAX_ENCODED));
}

vec3 decodeSceneColor(vec3 encoded)
{
    vec3 e = clamp(encoded, vec3(0.0), vec3(SCENE_COLOR_MAX_ENCODED));
    return e / (1.0 - e);
}

// The exact sRGB transfer functions (IEC 61966-2-1).
vec3 linearToSrgb(vec3 c)
{
    c = clamp(c, vec3(0.0), vec3(1.0));
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}

vec3 srgbToLinear(vec3 c)
{
    c = clamp(c, vec3(0.0), vec3(1.0));
    return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}

float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

#endif
