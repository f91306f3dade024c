#version 460
// The frame's floor: no shading at all, the colour straight from the normal. What remains
// of the frame with it is rasterisation, multisampling and target traffic.
layout(location = 1) in vec3 inNormal;

layout(location = 0) out vec4 outColor;
layout(location = 1) out vec2 outMotion;

void main()
{
    outColor = vec4(normalize(inNormal) * 0.5 + 0.5, 1.0);
    outMotion = vec2(0.0);
}
