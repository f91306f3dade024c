#version 460
// Composite: radiance plus bloom, exposed and tone mapped, written as display-linear
// values; the swapchain's sRGB format applies the transfer curve on store.

#include "post_params.glsl"
#include "scene_color.glsl"

layout(set = POST_SET, binding = POST_BINDING_INPUT) uniform sampler2D hdrColor;
layout(set = POST_SET, binding = POST_BINDING_BLOOM) uniform sampler2D bloom;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColor;

// Filmic curve: Narkowicz 2015, "ACES Filmic Tone Mapping Curve" (fit of the ACES RRT+ODT).
vec3 acesFilmic(vec3 x)
{
    const float a = 2.51;
    const float b = 0.03;
    const float c = 2.43;
    const float d = 0.59;
    const float e = 0.14;
    return clamp((x * (a * x + b)) / (x * (c * x + d) + e), 0.0, 1.0);
}

// Interleaved gradient noise (Jimenez 2014): a cheap per-pixel dither.
float ditherNoise(vec2 pixel) { return fract(52.9829189 * fract(dot(pixel, vec2(0.06711056, 0.00583715)))); }

void main()
{
    vec3 radiance = textureLod(hdrColor, inUv, 0.0).rgb * exposure();
    // The bloom was extracted from exposed radiance already.
    radiance += textureLod(bloom, inUv, 0.0).rgb * bloomStrength();
    vec3 display = acesFilmic(radiance);

    // Half a step of 8-bit dither in the encoded domain hides banding in the sky.
    vec3 encoded = linearToSrgb(display) + (ditherNoise(gl_FragCoord.xy) - 0.5) / 255.0;
    outColor = vec4(srgbToLinear(encoded), 1.0);
}
