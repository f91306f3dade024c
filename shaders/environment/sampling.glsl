// GLSL copies of the sampling in render/core/ImageBasedLight.h, line for line, so the device
// prefilter converges to the CPU references; whoever changes one changes the other.
#ifndef LUMENVALE_ENVIRONMENT_SAMPLING_GLSL
#define LUMENVALE_ENVIRONMENT_SAMPLING_GLSL

#include "equirectangular.glsl"
#include "pbr.glsl"

float radicalInverse(uint bits)
{
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return float(bits) * 2.3283064365386963e-10; // 2^-32
}

vec2 hammersley(uint i, uint n) { return vec2(float(i) / float(n), radicalInverse(i)); }

// GGX half vector around +Z with density D(h) (n.h) (Walter et al. 2007, eq. 35-36).
vec3 importanceSampleGgx(vec2 xi, float alpha)
{
    float phi = 2.0 * PI * xi.x;
    float cosTheta = sqrt((1.0 - xi.y) / (1.0 + (alpha * alpha - 1.0) * xi.y));
    float sinTheta = sqrt(max(1.0 - cosTheta * cosTheta, 0.0));
    return vec3(sinTheta * cos(phi), sinTheta * sin(phi), cosTheta);
}

vec3 tangentToWorld(vec3 t, vec3 n)
{
    vec3 up = abs(n.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    vec3 tangentX = normalize(cross(up, n));
    vec3 tangentY = cross(n, tangentX);
    return tangentX * t.x + tangentY * t.y + n * t.z;
}

// Direction through the centre of texel `texel` of cube face `face` (+X, -X, +Y, -Y, +Z, -Z),
// `size` texels a side, by the Vulkan cube-map face table.
vec3 cubeTexelDirection(uint face, uvec2 texel, uint size)
{
    vec2 st = (vec2(texel) + 0.5) / float(size) * 2.0 - 1.0;
    float s = st.x;
    float t = st.y;
    vec3 dir;
    switch (face) {
    case 0u: dir = vec3(1.0, -t, -s); break;
    case 1u: dir = vec3(-1.0, -t, s); break;
    case 2u: dir = vec3(s, 1.0, t); break;
    case 3u: dir = vec3(s, -1.0, -t); break;
    case 4u: dir = vec3(s, -t, 1.0); break;
    default: dir = vec3(-s, -t, -1.0); break;
    }
    return normalize(dir);
}

#endif
