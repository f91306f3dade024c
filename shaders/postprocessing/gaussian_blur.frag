#version 460
// One direction of the separable Gaussian blur of the bright pass: 7 taps along
// blurDirection, bloomSpread() texels apart, weights of a Gaussian with sigma = 1.5 taps
// (normalised, so the blur keeps the energy). Seven taps, not more: each full-resolution
// tap costs a software rasterizer about as much as a whole simple pass.

#include "post_params.glsl"

layout(set = POST_SET, binding = POST_BINDING_INPUT) uniform sampler2D source;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColor;

// exp(-i^2 / (2 * 1.5^2)) for i = 0..3, divided by their two-sided sum.
const float WEIGHTS[4] = float[](0.27068, 0.21675, 0.11128, 0.03663);

void main()
{
    // With a whole number of texels between taps every tap sits on a texel centre: fetches
    // then read exactly what the filtered lookups would, clamped to the edge as the sampler is.
    float spread = bloomSpread();
    if (fract(spread) == 0.0) {
        ivec2 pixel = ivec2(gl_FragCoord.xy);
        ivec2 last = ivec2(post.resolution) - 1;
        ivec2 stride = ivec2(post.blurDirection * spread);
        vec3 sum = texelFetch(source, pixel, 0).rgb * WEIGHTS[0];
        for (int i = 1; i < 4; ++i) {
            sum += (texelFetch(source, clamp(pixel + stride * i, ivec2(0), last), 0).rgb +
                    texelFetch(source, clamp(pixel - stride * i, ivec2(0), last), 0).rgb) * WEIGHTS[i];
        }
        outColor = vec4(sum, 1.0);
        return;
    }
    vec2 step = post.blurDirection * texelSize() * spread;
    vec3 sum = textureLod(source, inUv, 0.0).rgb * WEIGHTS[0];
    for (int i = 1; i < 4; ++i) {
        vec2 offset = step * float(i);
        sum += (textureLod(source, inUv + offset, 0.0).rgb + textureLod(source, inUv - offset, 0.0).rgb) * WEIGHTS[i];
    }
    outColor = vec4(sum, 1.0);
}
