// The main pass's debug views (render/core/DebugView.h): one channel of the surface instead
// of the lit picture. The values leave the main pass as display values, which the sRGB scene
// colour target encodes and the post chain passes on untouched, so:
//   colour channels (base colour, emissive) are written linear: the target's sRGB encoding
//   gives an sRGB texel back its own value;
//   data channels (normals, grey levels, the checker, the heat ramp) are written through
//   srgbToLinear, so that the value itself is what lands on screen.
// Needs the camera block (scene_records.glsl).
#ifndef LUMENVALE_DEBUG_VIEW_GLSL
#define LUMENVALE_DEBUG_VIEW_GLSL

#include "scene_color.glsl"

// What every debug view shows where no surface is, the sky sphere included: a neutral grey,
// display value 0.25, apart from every channel's black and white.
const float DEBUG_VIEW_BACKGROUND = 0.25;

bool debugViewOn() { return camera.debugView != DEBUG_VIEW_OFF; }

// 8 x 8 squares per UV unit, alternately light and dark, each quarter of the unit square
// tinted (u < 0.5 red, u >= 0.5 green; v >= 0.5 blue and yellow), so flipped, mirrored or
// repeated coordinates show.
vec3 uvChecker(vec2 uv)
{
    vec2 cell = floor(uv * 8.0);
    float shade = mod(cell.x + cell.y, 2.0) < 1.0 ? 0.9 : 0.35;
    const vec3 TINTS[4] = vec3[](vec3(1.0, 0.3, 0.3), vec3(0.3, 1.0, 0.3), vec3(0.3, 0.45, 1.0), vec3(1.0, 1.0, 0.3));
    vec2 quarter = step(vec2(0.5), fract(uv));
    return TINTS[int(quarter.x + 2.0 * quarter.y)] * shade;
}

// Shadow rays traced on a fixed scale: 0 black, 1 blue, 2 cyan, 3 green, 4 yellow, 8 and more
// red, linear between (shadowRayHeat of render/core/DebugView.cpp is its twin).
vec3 shadowRayHeat(uint rays)
{
    const vec3 STOPS[5] = vec3[](vec3(0.0), vec3(0.0, 0.0, 1.0), vec3(0.0, 1.0, 1.0), vec3(0.0, 1.0, 0.0),
                                 vec3(1.0, 1.0, 0.0));
    if (rays <= 4u) {
        return STOPS[rays];
    }
    return mix(STOPS[4], vec3(1.0, 0.0, 0.0), min(float(rays - 4u) / 4.0, 1.0));
}

// The display value of the chosen view from the surface's material reads, as the lit path
// uses them: `baseColor` with vertex colour, `n` the shaded world normal (normal map applied),
// `occlusion` with its strength, `emissive` with its strength, `uv0` the raw TEXCOORD_0.
vec3 debugSurfaceValue(vec3 baseColor, vec3 n, float metallic, float roughness, float occlusion, vec3 emissive,
                       vec2 uv0)
{
    switch (int(camera.debugView)) {
    case DEBUG_VIEW_BASE_COLOR:
        return clamp(baseColor, 0.0, 1.0);
    case DEBUG_VIEW_EMISSIVE:
        return clamp(emissive, 0.0, 1.0);
    case DEBUG_VIEW_NORMALS:
        return srgbToLinear(n * 0.5 + 0.5);
    case DEBUG_VIEW_METALLIC:
        return srgbToLinear(vec3(metallic));
    case DEBUG_VIEW_ROUGHNESS:
        return srgbToLinear(vec3(roughness));
    case DEBUG_VIEW_OCCLUSION:
        return srgbToLinear(vec3(occlusion));
    default:
        return srgbToLinear(uvChecker(uv0));
    }
}

#endif
