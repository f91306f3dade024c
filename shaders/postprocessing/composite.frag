#version 460
// Composite: radiance plus bloom, exposed and tone mapped, written as display-linear
// values; the swapchain's sRGB format applies the transfer curve on store. A debug view's
// display values are written as they are: neither dither nor curve may move them.

#include "post_params.glsl"
#include "scene_color.glsl"
#include "tone_curve.glsl"

layout(set = POST_SET, binding = POST_BINDING_INPUT) uniform sampler2D hdrColor;
layout(set = POST_SET, binding = POST_BINDING_BLOOM) uniform sampler2D bloom;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColor;

// Interleaved gradient noise (Jimenez 2014): a cheap per-pixel dither.
float ditherNoise(vec2 pixel) { return fract(52.9829189 * fract(dot(pixel, vec2(0.06711056, 0.00583715)))); }

vec3 toneMap(vec3 radiance)
{
    switch (post.toneCurve) {
    case TONE_CURVE_NEUTRAL:
        return pbrNeutral(radiance);
    case TONE_CURVE_AGX:
        return agx(radiance);
    case TONE_CURVE_LINEAR:
        return linearClamp(radiance);
    default:
        return acesFilmic(radiance);
    }
}

void main()
{
    // Both inputs have the picture's size: each pixel reads the texels under it.
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 hdr = texelFetch(hdrColor, pixel, 0);
    if (post.debugView != DEBUG_VIEW_OFF) {
        outColor = hdr;
        return;
    }
    vec3 radiance = hdr.rgb * exposure();
    // The bloom was extracted from exposed radiance already.
    radiance += texelFetch(bloom, pixel, 0).rgb * bloomStrength();
    vec3 display = toneMap(radiance);

    // Half a step of 8-bit dither in the encoded domain hides banding in the sky.
    vec3 encoded = linearToSrgb(display) + (ditherNoise(gl_FragCoord.xy) - 0.5) / 255.0;
    outColor = vec4(srgbToLinear(encoded), hdr.a);
}
