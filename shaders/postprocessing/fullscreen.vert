#version 460
// One triangle that covers the viewport: vertices 0, 1, 2 at NDC (-1, -1), (3, -1), (-1, 3).
// Vulkan's NDC has -1 at the top, so uv (0, 0) is the top-left, matching how targets are
// sampled.

layout(location = 0) out vec2 outUv;

void main()
{
    vec2 uv = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    outUv = uv;
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
