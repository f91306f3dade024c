// Image-based light from the prefiltered environment (render/EnvironmentMaps.h): SH irradiance,
// the GGX specular cube and the split-sum BRDF table, turned and scaled as the
// EnvironmentUniforms say (needs the main-pass descriptors).
#ifndef LUMENVALE_IMAGE_BASED_LIGHT_GLSL
#define LUMENVALE_IMAGE_BASED_LIGHT_GLSL

#include "environment_weights.glsl"
#include "pbr.glsl"

// A world direction in the environment's own frame: the environment is turned by the
// rotation about +Y, so a lookup turns the other way.
vec3 environmentFrame(vec3 dir)
{
    vec2 cs = environment.rotation;
    return vec3(cs.x * dir.x - cs.y * dir.z, dir.y, cs.y * dir.x + cs.x * dir.z);
}

// Irradiance E at the unit normal n (not divided by pi), in ibl::shBasis order.
vec3 environmentIrradiance(vec3 n)
{
    vec3 d = environmentFrame(n);
    vec3 e = environmentSh.coefficients[0].rgb * 0.282095;
    e += environmentSh.coefficients[1].rgb * (0.488603 * d.y);
    e += environmentSh.coefficients[2].rgb * (0.488603 * d.z);
    e += environmentSh.coefficients[3].rgb * (0.488603 * d.x);
    e += environmentSh.coefficients[4].rgb * (1.092548 * d.x * d.y);
    e += environmentSh.coefficients[5].rgb * (1.092548 * d.y * d.z);
    e += environmentSh.coefficients[6].rgb * (0.315392 * (3.0 * d.z * d.z - 1.0));
    e += environmentSh.coefficients[7].rgb * (1.092548 * d.x * d.z);
    e += environmentSh.coefficients[8].rgb * (0.546274 * (d.x * d.x - d.y * d.y));
    // The SH ring below zero around strong sources.
    return max(e, vec3(0.0)) * environment.scale;
}

// The environment along dir filtered by GGX at perceptual roughness `roughness`; 0 is sharp.
// Explicit LOD: callers sit in non-uniform control flow.
vec3 environmentRadiance(vec3 dir, float roughness)
{
    float lod = clamp(roughness, 0.0, 1.0) * environment.specularMaxLod;
    return textureLod(environmentSpecular, environmentFrame(dir), lod).rgb * environment.scale;
}

// The split-sum (A, B) at n.v and perceptual roughness; the table holds texel centres.
vec2 environmentScaleBias(float nDotV, float roughness)
{
    return textureLod(environmentBrdf, vec2(clamp(nDotV, 0.0, 1.0), clamp(roughness, 0.0, 1.0)), 0.0).rg;
}

#endif
