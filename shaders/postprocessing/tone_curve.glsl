// The tone curves of the composite pass, in an include of their own so they can be checked
// on their own. Each takes exposed scene-linear radiance and returns display-linear values in
// [0, 1]; render/core/ToneCurves.cpp mirrors them, and one does not change without the other.
#ifndef LUMENVALE_TONE_CURVE_GLSL
#define LUMENVALE_TONE_CURVE_GLSL

// Narkowicz 2015, "ACES Filmic Tone Mapping Curve" (fit of the ACES RRT+ODT).
vec3 acesFilmic(vec3 x)
{
    const float a = 2.51;
    const float b = 0.03;
    const float c = 2.43;
    const float d = 0.59;
    const float e = 0.14;
    x = max(x, vec3(0.0));
    return clamp((x * (a * x + b)) / (x * (c * x + d) + e), 0.0, 1.0);
}

// Khronos PBR Neutral (Khronos 3D Commerce, 2024 reference): identity below the compression
// start apart from a small toe offset, so base colours show as authored.
vec3 pbrNeutral(vec3 color)
{
    const float startCompression = 0.8 - 0.04;
    const float desaturation = 0.15;
    color = max(color, vec3(0.0));
    float x = min(color.r, min(color.g, color.b));
    float offset = x < 0.08 ? x - 6.25 * x * x : 0.04;
    color -= offset;
    float peak = max(color.r, max(color.g, color.b));
    if (peak < startCompression) {
        return color;
    }
    const float d = 1.0 - startCompression;
    float newPeak = 1.0 - d * d / (peak + d - startCompression);
    color *= newPeak / peak;
    float g = 1.0 - 1.0 / (desaturation * (peak - newPeak) + 1.0);
    return mix(color, vec3(newPeak), g);
}

// AgX after Wrensch 2023, "Minimal AgX Implementation": inset matrix, log2 encoding over
// [-12.47, 4.03] EV, a sixth-order fit of the default contrast sigmoid, outset matrix, then
// the 2.2 display power to return display-linear values. Column-major matrices.
vec3 agxSigmoid(vec3 x)
{
    vec3 x2 = x * x;
    vec3 x4 = x2 * x2;
    return 15.5 * x4 * x2 - 40.14 * x4 * x + 31.96 * x4 - 6.868 * x2 * x + 0.4298 * x2 + 0.1191 * x - 0.00232;
}

vec3 agx(vec3 color)
{
    const mat3 inset = mat3(0.842479062253094, 0.0423282422610123, 0.0423756549057051,
                            0.0784335999999992, 0.878468636469772, 0.0784336,
                            0.0792237451477643, 0.0791661274605434, 0.879142973793104);
    const mat3 outset = mat3(1.19687900512017, -0.0528968517574562, -0.0529716355144438,
                             -0.0980208811401368, 1.15190312990417, -0.0980434501171241,
                             -0.0990297440797205, -0.0989611768448433, 1.15107367264116);
    const float minEv = -12.47393;
    const float maxEv = 4.026069;
    // log2 of 0 is undefined in GLSL: floor the input below the encoding's black point.
    vec3 v = inset * max(color, vec3(1e-10));
    v = clamp(log2(v), minEv, maxEv);
    v = agxSigmoid((v - minEv) / (maxEv - minEv));
    v = outset * v;
    // The fit dips below 0 at black; pow of a negative base is undefined.
    return pow(clamp(v, 0.0, 1.0), vec3(2.2));
}

// No curve: what the display cannot show is clipped.
vec3 linearClamp(vec3 color) { return clamp(color, 0.0, 1.0); }

#endif
