#version 460
// One level of the specular cube: each texel is the environment around its direction r
// filtered by the GGX lobe of the level's roughness, under the split-sum assumption
// n = v = r. Level 0 (roughness 0) is the mirror environment. Filtered importance sampling
// (Krivanek and Colbert 2008): each sample reads the source at the mip level whose texels
// cover the solid angle its pdf gives it, so a small bright source is spread over the
// samples instead of caught by a few.

#define LUMENVALE_ENVIRONMENT_MAP_DESCRIPTORS
#include "environment_maps.glsl"
#include "sampling.glsl"

layout(local_size_x = ENVIRONMENT_GROUP_SIZE, local_size_y = ENVIRONMENT_GROUP_SIZE) in;

layout(set = ENVIRONMENT_SET, binding = ENVIRONMENT_BINDING_TARGET, rgba16f) uniform writeonly image2DArray target;

// Level of the source whose texels around `dir` span `solidAngle`, plus `bias`. A level-0
// texel spans (2 pi / w)(pi / h) sin(theta); the first row's centre bounds sin(theta) at the poles.
float sourceLod(float solidAngle, vec3 dir, vec2 size, float bias)
{
    float sinTheta = max(sqrt(max(1.0 - dir.y * dir.y, 0.0)), sin(0.5 * PI / size.y));
    float texelAngle = 2.0 * PI * PI / (size.x * size.y) * sinTheta;
    return max(0.5 * log2(solidAngle / texelAngle) + bias, 0.0);
}

void main()
{
    uint size = environmentPush.faceSize;
    uvec3 id = gl_GlobalInvocationID;
    if (id.x >= size || id.y >= size) {
        return;
    }
    vec3 n = cubeTexelDirection(id.z, id.xy, size);
    vec2 sourceSize = vec2(textureSize(environmentSource, 0));
    float roughness = environmentPush.roughness;
    if (roughness <= 0.0) {
        // The cube texel's mean solid angle: enough to pick the level, no lobe to bias.
        float texelAngle = 4.0 * PI / (6.0 * float(size * size));
        vec3 mirror = textureLod(environmentSource, equirectangularUv(n), sourceLod(texelAngle, n, sourceSize, 0.0)).rgb;
        imageStore(target, ivec3(id), vec4(mirror, 1.0));
        return;
    }

    float alpha = roughness * roughness;
    uint sampleCount = environmentPush.sampleCount;
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (uint i = 0u; i < sampleCount; ++i) {
        vec3 h = tangentToWorld(importanceSampleGgx(hammersley(i, sampleCount), alpha), n);
        vec3 l = 2.0 * dot(n, h) * h - n;
        float nDotL = dot(n, l);
        if (nDotL <= 0.0) {
            continue;
        }
        // With n = v the pdf of l, D(n.h) n.h / (4 v.h), is D / 4.
        float pdf = distributionGgx(max(dot(n, h), 0.0), alpha) * 0.25;
        float solidAngle = 1.0 / (float(sampleCount) * pdf);
        float lod = sourceLod(solidAngle, l, sourceSize, ENVIRONMENT_FIS_LOD_BIAS);
        sum += textureLod(environmentSource, equirectangularUv(l), lod).rgb * nDotL;
        weights += nDotL;
    }
    // Sample 0 is h = n, so weights >= 1.
    imageStore(target, ivec3(id), vec4(sum / weights, 1.0));
}
