#version 460
// Reads a texture through a sampler at one coordinate and level per invocation and reports
// the texel as it came back.
layout(local_size_x = 1) in;

layout(set = 0, binding = 0) uniform sampler2D probed;
layout(std430, set = 0, binding = 1) readonly buffer Coordinates { vec4 coordinates[]; }; // u, v, level, unused
layout(std430, set = 0, binding = 2) writeonly buffer Texels { uint texels[]; };           // rgba8

void main()
{
    const uint i = gl_GlobalInvocationID.x;
    texels[i] = packUnorm4x8(textureLod(probed, coordinates[i].xy, coordinates[i].z));
}
