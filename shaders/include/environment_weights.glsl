// How much of the environment a surface reflects, diffusely and specularly: no descriptors,
// so a probe can hold it against the CPU copy.
#ifndef LUMENVALE_ENVIRONMENT_WEIGHTS_GLSL
#define LUMENVALE_ENVIRONMENT_WEIGHTS_GLSL

// GLSL copy of ibl::environmentWeights (render/core/ImageBasedLight.h), line for line: the
// single-scattering lobe with the roughness-aware Fresnel plus the energy it loses, and the
// diffuse colour times what the lobe leaves (Fdez-Aguera 2019, "A Multiple-Scattering
// Microfacet Model for Real-Time Image-based Lighting"). Change neither copy alone.
struct EnvironmentWeights {
    vec3 specular;
    vec3 diffuse;
};

EnvironmentWeights environmentWeights(vec2 scaleBias, vec3 f0, vec3 diffuseColor, float nDotV,
                                      float perceptualRoughness)
{
    float m = clamp(1.0 - nDotV, 0.0, 1.0);
    float fresnelTail = m * m * m * m * m;
    float lowered = 1.0 - perceptualRoughness;
    // Per channel, as the CPU copy's lambda.
    vec3 kS = f0 + (max(vec3(lowered), f0) - f0) * fresnelTail;
    vec3 singleScatter = kS * scaleBias.x + scaleBias.y;
    float ess = scaleBias.x + scaleBias.y;
    float ems = 1.0 - ess;
    vec3 fAverage = f0 + (1.0 - f0) / 21.0;
    vec3 multiScatter = singleScatter * fAverage / (1.0 - ems * fAverage);
    vec3 specular = singleScatter + multiScatter * ems;
    return EnvironmentWeights(specular, diffuseColor * (1.0 - specular));
}

// Specular occlusion from ambient occlusion, tighter on smooth surfaces (Lagarde and de
// Rousiers 2014, "Moving Frostbite to PBR", sec. 4.10.2).
float specularOcclusion(float nDotV, float ao, float roughness)
{
    return clamp(pow(nDotV + ao, exp2(-16.0 * roughness - 1.0)) - 1.0 + ao, 0.0, 1.0);
}

#endif
