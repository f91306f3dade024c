#version 460
// HDR pass: turns the 8-bit scene colour target back into linear radiance (see
// scene_color.glsl for the encoding), so later passes work on unclamped values. In a debug
// view the main pass stored display values, which pass through as they are.

#include "post_params.glsl"
#include "scene_color.glsl"

layout(set = POST_SET, binding = POST_BINDING_INPUT) uniform sampler2D sceneColor;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColor;

void main()
{
    // Each pixel reads the texel under it: a fetch, with no filtering to pay for.
    // Alpha is the coverage, 0 where the background is none: the composite passes it on.
    vec4 encoded = texelFetch(sceneColor, ivec2(gl_FragCoord.xy), 0);
    outColor = post.debugView == DEBUG_VIEW_OFF ? vec4(decodeSceneColor(encoded.rgb), encoded.a) : encoded;
}
