// The KHR_materials surface extensions composed over the metallic-roughness base: dielectric
// Fresnel from ior and specular, thin-film iridescence, anisotropic GGX, the dielectric's
// diffuse lobe shared with specular and diffuse transmission, sheen over the base and the clear
// coat over all. Descriptor-free: the main pass reads the textures and the
// environment and passes them in. Light units as in pbr.glsl (pi-premultiplied intensities).
#ifndef LUMENVALE_MATERIAL_LAYERS_GLSL
#define LUMENVALE_MATERIAL_LAYERS_GLSL

#include "environment_weights.glsl"
#include "material_lobes.glsl"
#include "sheen_albedo.glsl"

struct SurfaceLayers {
    vec3 baseColor;
    float metallic;
    vec3 dielectricF0;      // before the specular weight
    float specularWeight;   // KHR_materials_specular: scales F0 and F90 alike
    float iridescence;      // 0: no film
    float iridescenceIor;
    float iridescenceThickness; // nanometres
    bool anisotropic;
    AnisotropicFrame frame;
    float anisotropyStrength;
    float clearcoat;        // 0: no coat
    float clearcoatRoughness;
    vec3 clearcoatNormal;
    vec3 sheenColor;        // black: no sheen
    float sheenRoughness;
    float transmission;     // KHR_materials_transmission: the diffuse lobe's share given to the BTDF
    float ior;              // what the BTDF refracts with
    float thickness;        // KHR_materials_volume, in the mesh's units: 0 is thin-walled
    float diffuseTransmission; // KHR_materials_diffuse_transmission: the rest's share sent through
    vec3 diffuseTransmissionColor;
};

// What is left of the dielectric's diffuse reflection once both transmissions took their share.
float diffuseReflectionShare(SurfaceLayers s)
{
    return (1.0 - s.transmission) * (1.0 - s.diffuseTransmission);
}

bool hasSheen(SurfaceLayers s) { return lobeMaxComponent(s.sheenColor) > 0.0; }

// Fresnel of the dielectric and the metal at cosTheta, the film mixed in.
void layerFresnel(SurfaceLayers s, float cosTheta, out vec3 dielectricF, out vec3 metalF)
{
    dielectricF = fresnelSchlickF90(s.dielectricF0 * s.specularWeight, s.specularWeight, cosTheta);
    metalF = fresnelSchlick(s.baseColor, cosTheta);
    if (s.iridescence > 0.0) {
        vec3 filmDielectric =
            iridescenceFresnel(1.0, s.iridescenceIor, s.dielectricF0, s.iridescenceThickness, cosTheta);
        vec3 filmMetal = iridescenceFresnel(1.0, s.iridescenceIor, s.baseColor, s.iridescenceThickness, cosTheta);
        dielectricF = mixIridescence(dielectricF, filmDielectric * s.specularWeight, s.iridescence);
        metalF = mixIridescence(metalF, filmMetal, s.iridescence);
    }
}

// evaluateBrdf for a layered surface: one light of pi-premultiplied irradiance lightColor
// from l; `alpha` is the base's GGX alpha. A light behind the surface reaches the eye through
// the transmissions alone.
vec3 evaluateLayers(SurfaceLayers s, float alpha, vec3 n, vec3 v, vec3 l, vec3 lightColor)
{
    vec3 radiance = vec3(0.0);
    float nDotL = dot(n, l);
    if (nDotL < 0.0 && s.transmission + s.diffuseTransmission > 0.0) {
        float nDotV = max(dot(n, v), 1e-4);
        vec3 dielectricF;
        vec3 metalF;
        layerFresnel(s, nDotV, dielectricF, metalF);
        float dielectric = (1.0 - clamp(s.metallic, 0.0, 1.0)) * (1.0 - lobeMaxComponent(dielectricF));
        vec3 diffuseThrough = s.diffuseTransmissionColor * ((1.0 - s.transmission) * s.diffuseTransmission);
        vec3 specularThrough = s.baseColor * (s.transmission * PI * transmissionBtdf(n, v, l, sqrt(alpha), s.ior));
        radiance = (diffuseThrough + specularThrough) * (dielectric * -nDotL);
    }
    if (nDotL > 0.0) {
        vec3 h = normalize(v + l);
        float nDotV = max(dot(n, v), 1e-4);
        vec3 dielectricF;
        vec3 metalF;
        layerFresnel(s, max(dot(v, h), 0.0), dielectricF, metalF);
        LobeWeights w = mixDielectricMetal(s.baseColor, s.metallic, dielectricF, metalF);
        float lobe = s.anisotropic ? anisotropicSpecular(n, v, l, s.frame)
                                   : distributionGgx(max(dot(n, h), 0.0), alpha) *
                                         visibilitySmithGgxCorrelated(nDotV, nDotL, alpha);
        radiance = (w.diffuse * diffuseReflectionShare(s) + w.specular * (PI * lobe)) * nDotL;
        if (hasSheen(s)) {
            float scaling = sheenAlbedoScaling(s.sheenColor, sheenAlbedo(nDotV, s.sheenRoughness),
                                               sheenAlbedo(nDotL, s.sheenRoughness));
            radiance = radiance * scaling + sheenBrdf(n, v, l, s.sheenColor, s.sheenRoughness) * (PI * nDotL);
        }
    }
    if (s.clearcoat > 0.0) {
        vec3 nc = s.clearcoatNormal;
        radiance *= clearcoatBaseWeight(s.clearcoat, dot(nc, v));
        radiance += vec3(PI * clearcoatBrdf(nc, v, l, s.clearcoat, s.clearcoatRoughness) * max(dot(nc, l), 0.0));
    }
    return radiance * lightColor;
}

// environmentWeights for a layered surface: the dielectric's lobe scaled by the specular weight,
// the metal's with its base colour, each with the film mixed in at n.v.
EnvironmentWeights layeredEnvironmentWeights(SurfaceLayers s, vec2 scaleBias, float nDotV, float roughness)
{
    vec3 dielectric = environmentWeights(scaleBias, s.dielectricF0, vec3(0.0), nDotV, roughness).specular *
                      s.specularWeight;
    vec3 metal = environmentWeights(scaleBias, s.baseColor, vec3(0.0), nDotV, roughness).specular;
    if (s.iridescence > 0.0) {
        float albedo = scaleBias.x + scaleBias.y;
        vec3 filmDielectric = iridescenceFresnel(1.0, s.iridescenceIor, s.dielectricF0, s.iridescenceThickness, nDotV);
        vec3 filmMetal = iridescenceFresnel(1.0, s.iridescenceIor, s.baseColor, s.iridescenceThickness, nDotV);
        dielectric = mixIridescence(dielectric, filmDielectric * (albedo * s.specularWeight), s.iridescence);
        metal = mixIridescence(metal, filmMetal * albedo, s.iridescence);
    }
    float m = clamp(s.metallic, 0.0, 1.0);
    vec3 diffuse = s.baseColor * (1.0 - m) * max(vec3(1.0) - dielectric, vec3(0.0));
    return EnvironmentWeights(mix(dielectric, metal, m), diffuse);
}

// The environment reflection of an anisotropic surface along the normal bent toward the
// lobe's long axis (the extension's approximation), so the prefiltered read streaks with it.
vec3 anisotropicReflection(SurfaceLayers s, vec3 n, vec3 v, float roughness)
{
    vec3 across = cross(s.frame.b, v);
    vec3 bent = cross(across, s.frame.b);
    float bend = 1.0 - clamp(s.anisotropyStrength, 0.0, 1.0) * (1.0 - roughness);
    bend *= bend;
    bend *= bend;
    bent = dot(bent, bent) > 1e-12 ? normalize(mix(normalize(bent), n, bend)) : n;
    return reflect(-v, bent);
}

#endif
