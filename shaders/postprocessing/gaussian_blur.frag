#version 460
// One direction of the separable Gaussian blur of the bright pass: 9 taps along
// blurDirection, bloomSpread() texels apart, weights of a Gaussian with sigma = 2 taps
// (normalised, so the blur keeps the energy).

#include "post_params.glsl"

layout(set = POST_SET, binding = POST_BINDING_INPUT) uniform sampler2D source;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColor;

// exp(-i^2 / (2 * 2^2)) for i = 0..4, divided by their two-sided sum.
const float WEIGHTS[5] = float[](0.20416, 0.18017, 0.12383, 0.06628, 0.02763);

void main()
{
    vec2 step = post.blurDirection * texelSize() * bloomSpread();
    vec3 sum = texture(source, inUv).rgb * WEIGHTS[0];
    for (int i = 1; i < 5; ++i) {
        vec2 offset = step * float(i);
        sum += (texture(source, inUv + offset).rgb + texture(source, inUv - offset).rgb) * WEIGHTS[i];
    }
    outColor = vec4(sum, 1.0);
}
