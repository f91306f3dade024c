/*
 * Maps linear colours to display range with stateless functions that call small per-channel
 * helpers. A name goes through parseToneCurve to an enumerator, and applyToneCurve dispatches on
 * it to one curve. The curves guard their input or output with clamps, because the fitted formulas
 * alone can leave [0, 1].
 */
#include "ToneCurves.h"

#include <cmath>

namespace {

Vec3 perChannel(Vec3 v, float (*f)(float)) { return {f(v.x), f(v.y), f(v.z)}; }

Vec3 clampUnit(Vec3 v)
{
    return perChannel(v, [](float x) { return std::clamp(x, 0.0f, 1.0f); });
}

Vec3 floorZero(Vec3 v)
{
    return perChannel(v, [](float x) { return std::max(x, 0.0f); });
}

// GLSL's mat3 * vec3 with the nine values in column-major order, as the shader writes them.
Vec3 multiplyColumnMajor(const float (&m)[9], Vec3 v)
{
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

// The fit misses its ends slightly: x = 0 gives -0.00232 and x = 1 about 0.9986.
float agxSigmoid(float x)
{
    float x2 = x * x;
    float x4 = x2 * x2;
    return 15.5f * x4 * x2 - 40.14f * x4 * x + 31.96f * x4 - 6.868f * x2 * x + 0.4298f * x2 + 0.1191f * x - 0.00232f;
}

} // namespace

Vec3 acesFilmic(Vec3 color)
{
    return perChannel(floorZero(color), [](float x) {
        const float a = 2.51f;
        const float b = 0.03f;
        const float c = 2.43f;
        const float d = 0.59f;
        const float e = 0.14f;
        // The ratio tends to 2.51 / 2.43, about 1.03, so bright input needs the upper clamp; x = 1
        // gives 2.54 / 3.16, about 0.80.
        return std::clamp((x * (a * x + b)) / (x * (c * x + d) + e), 0.0f, 1.0f);
    });
}

Vec3 pbrNeutral(Vec3 color)
{
    const float startCompression = 0.8f - 0.04f;
    const float desaturation = 0.15f;
    color = floorZero(color);
    float x = std::min(color.x, std::min(color.y, color.z));
    // Both branches meet at 0.08, where 0.08 - 6.25 * 0.0064 is 0.04. Below that the smallest
    // channel ends up as 6.25 * x * x, so 0.04 becomes 0.01.
    float offset = x < 0.08f ? x - 6.25f * x * x : 0.04f;
    color = color - Vec3{offset, offset, offset};
    float peak = std::max(color.x, std::max(color.y, color.z));
    // Black also leaves here, so the division by peak below never sees zero.
    if (peak < startCompression) {
        return color;
    }
    const float d = 1.0f - startCompression;
    // Continuous at the threshold: a peak of 0.76 stays 0.76, a peak of 1 becomes 1 - 0.0576 /
    // 0.48 = 0.88, and larger peaks approach 1.
    float newPeak = 1.0f - d * d / (peak + d - startCompression);
    color = color * (newPeak / peak);
    float g = 1.0f - 1.0f / (desaturation * (peak - newPeak) + 1.0f);
    // GLSL's mix(color, vec3(newPeak), g).
    return color * (1.0f - g) + Vec3{newPeak, newPeak, newPeak} * g;
}

Vec3 agx(Vec3 color)
{
    static const float inset[9] = {0.842479062253094f,  0.0423282422610123f, 0.0423756549057051f,
                                   0.0784335999999992f, 0.878468636469772f,  0.0784336f,
                                   0.0792237451477643f, 0.0791661274605434f, 0.879142973793104f};
    static const float outset[9] = {1.19687900512017f,    -0.0528968517574562f, -0.0529716355144438f,
                                    -0.0980208811401368f, 1.15190312990417f,    -0.0980434501171241f,
                                    -0.0990297440797205f, -0.0989611768448433f, 1.15107367264116f};
    // The tiny floor keeps log2 finite for black and negative channels.
    Vec3 v = multiplyColumnMajor(inset, perChannel(color, [](float x) { return std::max(x, 1e-10f); }));
    v = perChannel(v, [](float x) {
        const float minEv = -12.47393f;
        const float maxEv = 4.026069f;
        float ev = std::clamp(std::log2(x), minEv, maxEv);
        return agxSigmoid((ev - minEv) / (maxEv - minEv));
    });
    v = multiplyColumnMajor(outset, v);
    // The outset matrix has negative entries, and pow of a negative base with exponent 2.2 is NaN,
    // so the clamp comes first.
    return perChannel(clampUnit(v), [](float x) { return std::pow(x, 2.2f); });
}

Vec3 linearClamp(Vec3 color) { return clampUnit(color); }

Vec3 applyToneCurve(ToneCurve curve, Vec3 color)
{
    switch (curve) {
    case ToneCurve::Aces:
        return acesFilmic(color);
    case ToneCurve::Neutral:
        return pbrNeutral(color);
    case ToneCurve::Agx:
        return agx(color);
    case ToneCurve::Linear:
        return linearClamp(color);
    }
    // Reached only by a value outside the four enumerators.
    return linearClamp(color);
}

std::optional<ToneCurve> parseToneCurve(std::string_view name)
{
    if (name == "aces") return ToneCurve::Aces;
    if (name == "neutral") return ToneCurve::Neutral;
    if (name == "agx") return ToneCurve::Agx;
    if (name == "linear") return ToneCurve::Linear;
    return std::nullopt;
}
