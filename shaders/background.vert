#version 460
// The background: one triangle over the viewport on the far plane, drawn after the opaque
// surfaces with depth test LESS_OR_EQUAL, so it lands only where no surface was drawn.
// Vertices 0, 1, 2 at NDC (-1, -1), (3, -1), (-1, 3).

layout(location = 0) out vec2 outNdc;

void main()
{
    vec2 ndc = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2)) * 2.0 - 1.0;
    outNdc = ndc;
    gl_Position = vec4(ndc, 1.0, 1.0);
}
