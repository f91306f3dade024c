#version 460
// ImGui's vertices: positions in display coordinates, y down as in Vulkan's clip space.
#define LUMENVALE_OVERLAY_PUSH_CONSTANTS
#include "overlay_records.glsl"

layout(location = 0) in vec2 inPosition;
layout(location = 1) in vec2 inUv;
layout(location = 2) in vec4 inColor;

layout(location = 0) out vec2 outUv;
layout(location = 1) out vec4 outColor;

void main()
{
    outUv = inUv;
    outColor = inColor;
    gl_Position = vec4(inPosition * overlay.scale + overlay.translate, 0.0, 1.0);
}
