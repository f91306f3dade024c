#version 460
// HDR pass: turns the 8-bit scene colour target back into linear radiance (see
// scene_color.glsl for the encoding), so later passes work on unclamped values.
// Its pipeline layout has no push constants.

#include "constants.h"
#include "scene_color.glsl"

layout(set = POST_SET, binding = POST_BINDING_INPUT) uniform sampler2D sceneColor;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColor;

void main()
{
    // Each pixel reads the texel under it: a fetch, with no filtering to pay for.
    outColor = vec4(decodeSceneColor(texelFetch(sceneColor, ivec2(gl_FragCoord.xy), 0).rgb), 1.0);
}
