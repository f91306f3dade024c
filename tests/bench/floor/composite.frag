#version 460
// The floor of the composite: its two inputs fetched and added.
#include "constants.h"

layout(set = POST_SET, binding = POST_BINDING_INPUT) uniform sampler2D hdrColor;
layout(set = POST_SET, binding = POST_BINDING_BLOOM) uniform sampler2D bloom;

layout(location = 0) out vec4 outColor;

void main()
{
    ivec2 pixel = ivec2(gl_FragCoord.xy);
    outColor = vec4(texelFetch(hdrColor, pixel, 0).rgb + texelFetch(bloom, pixel, 0).rgb, 1.0);
}
