#version 460
// The split-sum BRDF table: texel (x, y) holds ibl::integrateBrdf's (A, B) at n.v and
// perceptual roughness of the texel centre, (x + 0.5) / width and (y + 0.5) / height.

#define LUMENVALE_ENVIRONMENT_MAP_DESCRIPTORS
#include "environment_maps.glsl"
#include "sampling.glsl"

layout(local_size_x = ENVIRONMENT_GROUP_SIZE, local_size_y = ENVIRONMENT_GROUP_SIZE) in;

layout(set = ENVIRONMENT_SET, binding = ENVIRONMENT_BINDING_TARGET, rg16f) uniform writeonly image2D table;

// A line-for-line copy of ibl::integrateBrdf.
vec2 integrateBrdf(float nDotV, float perceptualRoughness, uint sampleCount)
{
    nDotV = clamp(nDotV, 1e-4, 1.0);
    float roughness = clamp(perceptualRoughness, 0.0, 1.0);
    float alpha = roughness * roughness;
    vec3 n = vec3(0.0, 0.0, 1.0);
    vec3 v = vec3(sqrt(1.0 - nDotV * nDotV), 0.0, nDotV);
    float a = 0.0;
    float b = 0.0;
    for (uint i = 0u; i < sampleCount; ++i) {
        vec3 h = importanceSampleGgx(hammersley(i, sampleCount), alpha);
        vec3 l = 2.0 * dot(v, h) * h - v;
        float nDotL = l.z;
        if (nDotL <= 0.0) {
            continue;
        }
        float nDotH = max(dot(n, h), 0.0);
        float vDotH = max(dot(v, h), 0.0);
        // D * V * nDotL over the pdf D * nDotH / (4 vDotH): D cancels.
        float weight = visibilitySmithGgxCorrelated(nDotV, nDotL, alpha) * nDotL * 4.0 * vDotH / nDotH;
        float m = 1.0 - vDotH;
        float fc = m * m * m * m * m;
        a += (1.0 - fc) * weight;
        b += fc * weight;
    }
    return vec2(a, b) / float(sampleCount);
}

void main()
{
    ivec2 size = imageSize(table);
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= size.x || id.y >= size.y) {
        return;
    }
    vec2 centre = (vec2(id) + 0.5) / vec2(size);
    imageStore(table, id, vec4(integrateBrdf(centre.x, centre.y, ENVIRONMENT_BRDF_SAMPLES), 0.0, 0.0));
}
