#version 460
// Bright pass: the part of the exposed scene radiance above the bloom threshold, with a
// soft knee so highlights fade into the glow instead of switching on.

#include "post_params.glsl"
#include "scene_color.glsl"

layout(set = POST_SET, binding = POST_BINDING_INPUT) uniform sampler2D sceneColor;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColor;

// The four diagonal neighbours, weighted by 1 / (1 + luma) so that a single very bright
// texel does not flash as it moves (Karis 2014, "Next Generation Post Processing in Call of
// Duty: Advanced Warfare"). The input has the target's size, so the taps sit on texel
// centres: fetches, clamped to the edge as the sampler would be.
vec3 prefilteredRadiance()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    ivec2 last = ivec2(post.resolution) - 1;
    const ivec2 offsets[4] = ivec2[](ivec2(-1, -1), ivec2(1, -1), ivec2(-1, 1), ivec2(1, 1));
    vec3 sum = vec3(0.0);
    float weightSum = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec3 c = decodeSceneColor(texelFetch(sceneColor, clamp(pixel + offsets[i], ivec2(0), last), 0).rgb);
        float w = 1.0 / (1.0 + luminance(c));
        sum += c * w;
        weightSum += w;
    }
    return sum / weightSum;
}

// Quadratic soft threshold: zero below threshold - knee, a parabola across the knee, then
// linear (the curve popularised by Unity's bloom).
vec3 softThreshold(vec3 c, float threshold)
{
    float knee = 0.5 * threshold;
    float brightness = max(c.r, max(c.g, c.b));
    float soft = clamp(brightness - threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee + 1e-5);
    float contribution = max(soft, brightness - threshold) / max(brightness, 1e-5);
    return c * contribution;
}

void main()
{
    vec3 radiance = prefilteredRadiance() * exposure();
    outColor = vec4(softThreshold(radiance, bloomThreshold()), 1.0);
}
