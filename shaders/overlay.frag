#version 460
// ImGui's colours are sRGB bytes. An sRGB target encodes what it stores, so they are decoded
// here first and come out as authored; blending then happens in linear light.
#define LUMENVALE_OVERLAY_PUSH_CONSTANTS
#include "overlay_records.glsl"
#include "scene_color.glsl"

layout(set = 0, binding = 0) uniform sampler2D overlayTexture;

layout(location = 0) in vec2 inUv;
layout(location = 1) in vec4 inColor;

layout(location = 0) out vec4 outColor;

void main()
{
    vec4 color = inColor;
    if (overlay.decodeSrgb != 0u) {
        color.rgb = srgbToLinear(color.rgb);
    }
    outColor = color * texture(overlayTexture, inUv);
}
