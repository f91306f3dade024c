// The glTF metallic-roughness BRDF: Lambert diffuse plus a GGX / height-correlated Smith /
// Schlick specular lobe, and the punctual-light helpers.
//
// Light units: the scene stores intensities already scaled for display (sun lux / 50000,
// point and spot candela / 500). They are treated as pi-premultiplied, so a white Lambert
// surface facing a light of intensity I has radiance I; the specular lobe is scaled by pi
// to match, which keeps diffuse and specular in proportion.
#ifndef LUMENVALE_PBR_GLSL
#define LUMENVALE_PBR_GLSL

const float PI = 3.14159265358979;

// Roughness below this makes the GGX peak narrower than a pixel and the sun a firefly.
const float MIN_PERCEPTUAL_ROUGHNESS = 0.045;

struct SurfaceBrdf {
    vec3 diffuseColor; // base colour with the metal part removed
    vec3 f0;           // specular reflectance at normal incidence
    float alpha;       // GGX alpha = perceptual roughness squared
    float roughness;   // perceptual roughness
};

SurfaceBrdf makeSurfaceBrdf(vec3 baseColor, float metallic, float roughness)
{
    SurfaceBrdf s;
    s.roughness = clamp(roughness, MIN_PERCEPTUAL_ROUGHNESS, 1.0);
    s.alpha = s.roughness * s.roughness;
    // glTF: dielectrics reflect 4% at normal incidence, metals their base colour.
    s.f0 = mix(vec3(0.04), baseColor, metallic);
    s.diffuseColor = baseColor * (1.0 - metallic);
    return s;
}

// Trowbridge-Reitz / GGX normal distribution (Walter et al. 2007).
float distributionGgx(float nDotH, float alpha)
{
    float a2 = alpha * alpha;
    float d = nDotH * nDotH * (a2 - 1.0) + 1.0;
    return a2 / (PI * d * d);
}

// Height-correlated Smith visibility V = G / (4 N.L N.V) for GGX (Heitz 2014, eq. 99).
float visibilitySmithGgxCorrelated(float nDotV, float nDotL, float alpha)
{
    float a2 = alpha * alpha;
    float ggxV = nDotL * sqrt(nDotV * nDotV * (1.0 - a2) + a2);
    float ggxL = nDotV * sqrt(nDotL * nDotL * (1.0 - a2) + a2);
    return 0.5 / max(ggxV + ggxL, 1e-5);
}

// Schlick's Fresnel approximation (Schlick 1994).
vec3 fresnelSchlick(vec3 f0, float cosTheta)
{
    float m = clamp(1.0 - cosTheta, 0.0, 1.0);
    float m2 = m * m;
    return f0 + (1.0 - f0) * (m2 * m2 * m);
}

// Reflected radiance of one light of pi-premultiplied irradiance `lightColor` arriving from
// unit direction l (toward the light), seen from unit direction v (toward the eye).
vec3 evaluateBrdf(SurfaceBrdf s, vec3 n, vec3 v, vec3 l, vec3 lightColor)
{
    float nDotL = dot(n, l);
    if (nDotL <= 0.0) {
        return vec3(0.0);
    }
    vec3 h = normalize(v + l);
    float nDotV = max(dot(n, v), 1e-4);
    float nDotH = max(dot(n, h), 0.0);
    float vDotH = max(dot(v, h), 0.0);
    vec3 f = fresnelSchlick(s.f0, vDotH);
    vec3 specular = PI * distributionGgx(nDotH, s.alpha) * visibilitySmithGgxCorrelated(nDotV, nDotL, s.alpha) * f;
    vec3 diffuse = (1.0 - f) * s.diffuseColor;
    return (diffuse + specular) * lightColor * nDotL;
}

// Distance falloff of a point or spot light: inverse square, windowed to reach 0 at `range`
// (KHR_lights_punctual's recommended window: clamp(1 - (d/r)^4, 0, 1)^2 / d^2); a range of 0
// is no cut-off, plain inverse square.
float rangeAttenuation(float distance, float range)
{
    float window = 1.0;
    if (range > 0.0) {
        float ratio = distance / range;
        float ratio2 = ratio * ratio;
        window = clamp(1.0 - ratio2 * ratio2, 0.0, 1.0);
    }
    return window * window / max(distance * distance, 1e-4);
}

// Whether a light of `range` (0: none) can reach a point `distance` away.
bool withinRange(float distance, float range)
{
    return range <= 0.0 || distance < range;
}

// Smooth cone falloff of a spot light between its outer (0) and inner (1) cone angles;
// `cosAngle` is the cosine between the spot axis and the direction to the shaded point.
float spotConeAttenuation(float cosAngle, float innerConeAngle, float outerConeAngle)
{
    float cosOuter = cos(outerConeAngle);
    float cosInner = cos(min(innerConeAngle, outerConeAngle - 1e-3));
    float t = clamp((cosAngle - cosOuter) / max(cosInner - cosOuter, 1e-4), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

#endif
