#version 460
// Evaluates the shaders' shading functions at fixed inputs and writes the results, in the
// order of the Probe enum of ShadingFunctionsTest.cpp, for the test to check. The tone-curve
// inputs are the test's: it writes them into the buffer before the dispatch.

#include "pbr.glsl"
#include "scene_color.glsl"
#include "postprocessing/tone_curve.glsl"

layout(local_size_x = 1) in;

layout(std430, set = 0, binding = 0) buffer Results {
    float results[];
};

// Slot TONE_INPUTS holds TONE_INPUT_COUNT RGB inputs; after them come each curve's results
// for every input, curve by curve in the order acesFilmic, pbrNeutral, agx, linearClamp.
const int TONE_INPUTS = 24;
const int TONE_INPUT_COUNT = 8;

vec3 readVec3(int slot) { return vec3(results[slot], results[slot + 1], results[slot + 2]); }

void writeVec3(int slot, vec3 v)
{
    results[slot] = v.r;
    results[slot + 1] = v.g;
    results[slot + 2] = v.b;
}

vec3 toneCurve(int curve, vec3 color)
{
    if (curve == 0) {
        return acesFilmic(color);
    }
    if (curve == 1) {
        return pbrNeutral(color);
    }
    if (curve == 2) {
        return agx(color);
    }
    return linearClamp(color);
}

// Integral over the hemisphere of D(h) (n.h), which is 1 for a normalised distribution.
float integrateGgx(float alpha)
{
    const int steps = 8192;
    float sum = 0.0;
    float dTheta = (0.5 * PI) / float(steps);
    for (int i = 0; i < steps; ++i) {
        float theta = (float(i) + 0.5) * dTheta;
        sum += distributionGgx(cos(theta), alpha) * cos(theta) * sin(theta) * dTheta;
    }
    return 2.0 * PI * sum;
}

// Radiance of a white rough dielectric lit and seen head-on by a light of intensity 1.
float headOnWhiteDielectric()
{
    SurfaceBrdf s = makeSurfaceBrdf(vec3(1.0), 0.0, 1.0);
    vec3 n = vec3(0.0, 0.0, 1.0);
    return evaluateBrdf(s, n, n, n, vec3(1.0)).g;
}

float lightBelowHorizon()
{
    SurfaceBrdf s = makeSurfaceBrdf(vec3(1.0), 0.0, 0.5);
    vec3 n = vec3(0.0, 0.0, 1.0);
    return evaluateBrdf(s, n, n, normalize(vec3(1.0, 0.0, -0.1)), vec3(1.0)).g;
}

void main()
{
    int i = 0;
    // 0..4: the scene colour encoding undoes itself.
    results[i++] = decodeSceneColor(encodeSceneColor(vec3(0.0))).r;
    results[i++] = decodeSceneColor(encodeSceneColor(vec3(0.18))).r;
    results[i++] = decodeSceneColor(encodeSceneColor(vec3(1.0))).r;
    results[i++] = decodeSceneColor(encodeSceneColor(vec3(4.0))).r;
    results[i++] = decodeSceneColor(encodeSceneColor(vec3(20.0))).r;
    // 5: and stays inside the 8-bit target's range.
    results[i++] = encodeSceneColor(vec3(1.0e6)).r;
    // 6..8: GGX normalisation.
    results[i++] = integrateGgx(0.2);
    results[i++] = integrateGgx(0.5);
    results[i++] = integrateGgx(1.0);
    // 9..10: range window.
    results[i++] = rangeAttenuation(10.0, 10.0);
    results[i++] = rangeAttenuation(1.0, 100.0);
    // 11..13: spot cone (inner 0.2 rad, outer 0.4 rad).
    results[i++] = spotConeAttenuation(cos(0.1), 0.2, 0.4);
    results[i++] = spotConeAttenuation(cos(0.5), 0.2, 0.4);
    results[i++] = spotConeAttenuation(cos(0.3), 0.2, 0.4);
    // 14..15: Schlick Fresnel at normal and grazing incidence.
    results[i++] = fresnelSchlick(vec3(0.04), 1.0).r;
    results[i++] = fresnelSchlick(vec3(0.04), 0.0).r;
    // 16..17: sRGB transfer.
    results[i++] = linearToSrgb(srgbToLinear(vec3(0.5))).r;
    results[i++] = linearToSrgb(vec3(0.5)).r;
    // 18..19: the BRDF's light convention.
    results[i++] = headOnWhiteDielectric();
    results[i++] = lightBelowHorizon();
    // 20..23: the tone curve.
    results[i++] = acesFilmic(vec3(0.0)).r;
    results[i++] = acesFilmic(vec3(0.18)).r;
    results[i++] = acesFilmic(vec3(1.0)).r;
    results[i++] = acesFilmic(vec3(100.0)).r;
    // 24..: every tone curve over the test's inputs.
    int slot = TONE_INPUTS + 3 * TONE_INPUT_COUNT;
    for (int curve = 0; curve < 4; ++curve) {
        for (int k = 0; k < TONE_INPUT_COUNT; ++k) {
            writeVec3(slot, toneCurve(curve, readVec3(TONE_INPUTS + 3 * k)));
            slot += 3;
        }
    }
}
