#version 460
// The floor of a post pass: one fetch of its input per pixel, written unchanged.
#include "constants.h"

layout(set = POST_SET, binding = POST_BINDING_INPUT) uniform sampler2D source;

layout(location = 0) out vec4 outColor;

void main()
{
    outColor = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
}
