// The KHR_materials lobes as pure functions of their parameters: no descriptors, so the main
// pass and a probe can both include it. GLSL copy of render/core/MaterialLobes.h, line for
// line (the conventions and the sources of each formula are written there); change neither
// copy alone. Textures the lobes need (the sheen albedo table, the prefiltered environment)
// are read by the caller and passed in.
#ifndef LUMENVALE_MATERIAL_LOBES_GLSL
#define LUMENVALE_MATERIAL_LOBES_GLSL

#include "pbr.glsl"

float lobeMaxComponent(vec3 a) { return max(a.x, max(a.y, a.z)); }

// ---- Dielectric Fresnel: KHR_materials_ior and KHR_materials_specular -------------------

vec3 fresnelSchlickF90(vec3 f0, float f90, float cosTheta)
{
    float m = clamp(1.0 - cosTheta, 0.0, 1.0);
    float m5 = m * m * m * m * m;
    return f0 + (vec3(f90) - f0) * m5;
}

struct DielectricFresnel {
    vec3 f0;
    float f90;
};

DielectricFresnel dielectricFresnel(float ior, vec3 specularColor, float specular)
{
    float eta = max(ior, 0.0);
    float r = (eta - 1.0) / (eta + 1.0);
    vec3 f0 = max(min(specularColor * (r * r), vec3(1.0)), vec3(0.0));
    float weight = clamp(specular, 0.0, 1.0);
    return DielectricFresnel(f0 * weight, weight);
}

struct LobeWeights {
    vec3 specular;
    vec3 diffuse;
};

LobeWeights mixDielectricMetal(vec3 baseColor, float metallic, vec3 dielectricF, vec3 metalF)
{
    float m = clamp(metallic, 0.0, 1.0);
    vec3 specular = mix(dielectricF, metalF, m);
    vec3 diffuse = baseColor * ((1.0 - m) * (1.0 - lobeMaxComponent(dielectricF)));
    return LobeWeights(specular, diffuse);
}

// ---- Clearcoat: KHR_materials_clearcoat --------------------------------------------------

float clearcoatFresnel(float coatNDotV)
{
    float m = clamp(1.0 - abs(coatNDotV), 0.0, 1.0);
    return 0.04 + 0.96 * (m * m * m * m * m);
}

float clearcoatBaseWeight(float clearcoat, float coatNDotV)
{
    return 1.0 - clamp(clearcoat, 0.0, 1.0) * clearcoatFresnel(coatNDotV);
}

float clearcoatBrdf(vec3 nc, vec3 v, vec3 l, float clearcoat, float coatRoughness)
{
    float nDotL = dot(nc, l);
    if (nDotL <= 0.0) {
        return 0.0;
    }
    float r = clamp(coatRoughness, MIN_PERCEPTUAL_ROUGHNESS, 1.0);
    float alpha = r * r;
    vec3 h = normalize(v + l);
    float nDotV = max(dot(nc, v), 1e-4);
    float nDotH = max(dot(nc, h), 0.0);
    return clamp(clearcoat, 0.0, 1.0) * clearcoatFresnel(nDotV) * distributionGgx(nDotH, alpha) *
           visibilitySmithGgxCorrelated(nDotV, nDotL, alpha);
}

// coatScaleBias: the split-sum (A, B) at (n_c.v, coat roughness); the prefiltered radiance read
// at the coat's roughness along the coat's reflection.
vec3 clearcoatEnvironment(vec2 coatScaleBias, vec3 prefilteredCoatRadiance, float clearcoat, float coatNDotV)
{
    float weight = clamp(clearcoat, 0.0, 1.0) * clearcoatFresnel(coatNDotV) * (coatScaleBias.x + coatScaleBias.y);
    return prefilteredCoatRadiance * weight;
}

// ---- Sheen: KHR_materials_sheen ----------------------------------------------------------

// Sheen roughness 0, the default, would divide by zero (see the CPU copy).
const float MIN_SHEEN_ROUGHNESS = 0.07;

float sheenDistributionCharlie(float nDotH, float sheenRoughness)
{
    float r = clamp(sheenRoughness, MIN_SHEEN_ROUGHNESS, 1.0);
    float invAlpha = 1.0 / (r * r);
    float sin2 = max(1.0 - nDotH * nDotH, 0.0);
    return (2.0 + invAlpha) * pow(sin2, 0.5 * invAlpha) / (2.0 * PI);
}

float sheenLambdaFit(float x, float alpha)
{
    float t = (1.0 - alpha) * (1.0 - alpha);
    float a = mix(21.5473, 25.3245, t);
    float b = mix(3.82987, 3.32435, t);
    float c = mix(0.19823, 0.16801, t);
    float d = mix(-1.97760, -1.27393, t);
    float e = mix(-4.32054, -4.85967, t);
    return a / (1.0 + b * pow(max(x, 0.0), c)) + d * x + e;
}

float sheenLambda(float cosTheta, float alpha)
{
    return cosTheta < 0.5 ? exp(sheenLambdaFit(cosTheta, alpha))
                          : exp(2.0 * sheenLambdaFit(0.5, alpha) - sheenLambdaFit(1.0 - cosTheta, alpha));
}

float sheenVisibilityCharlie(float nDotV, float nDotL, float sheenRoughness)
{
    float r = clamp(sheenRoughness, MIN_SHEEN_ROUGHNESS, 1.0);
    float alpha = r * r;
    float lambdas = 1.0 + sheenLambda(nDotV, alpha) + sheenLambda(nDotL, alpha);
    float v = 1.0 / (lambdas * max(4.0 * nDotV * nDotL, 1e-7));
    return clamp(v, 0.0, 1.0);
}

vec3 sheenBrdf(vec3 n, vec3 v, vec3 l, vec3 sheenColor, float sheenRoughness)
{
    float nDotL = dot(n, l);
    if (nDotL <= 0.0) {
        return vec3(0.0);
    }
    vec3 h = normalize(v + l);
    float nDotV = max(dot(n, v), 1e-4);
    float nDotH = clamp(dot(n, h), 0.0, 1.0);
    return sheenColor *
           (sheenDistributionCharlie(nDotH, sheenRoughness) * sheenVisibilityCharlie(nDotV, nDotL, sheenRoughness));
}

// albedoV, albedoL: the sheen albedo table (lobes::sheenAlbedoTable) at n.v and n.l.
float sheenAlbedoScaling(vec3 sheenColor, float albedoV, float albedoL)
{
    float c = lobeMaxComponent(sheenColor);
    return min(1.0 - c * albedoV, 1.0 - c * albedoL);
}

struct SheenEnvironment {
    vec3 sheen;
    float baseScale;
};

SheenEnvironment sheenEnvironment(vec3 sheenColor, float albedoV, vec3 irradiance)
{
    return SheenEnvironment(sheenColor * irradiance * (albedoV / PI), 1.0 - lobeMaxComponent(sheenColor) * albedoV);
}

// ---- Iridescence: KHR_materials_iridescence ----------------------------------------------

float iridescenceThickness(float minimumNm, float maximumNm, float thicknessTexture)
{
    return mix(minimumNm, maximumNm, thicknessTexture);
}

float iorToFresnel0(float transmittedIor, float incidentIor)
{
    float r = (transmittedIor - incidentIor) / (transmittedIor + incidentIor);
    return r * r;
}

vec3 iridescenceSensitivity(float opdNm, vec3 shift)
{
    float phase = 2.0 * PI * opdNm * 1.0e-9;
    const vec3 val = vec3(5.4856e-13, 4.4201e-13, 5.2481e-13);
    const vec3 pos = vec3(1.6810e+06, 1.7953e+06, 2.2084e+06);
    const vec3 var = vec3(4.3278e+09, 9.3046e+09, 6.6121e+09);
    vec3 xyz = val * sqrt(2.0 * PI * var) * cos(pos * phase + shift) * exp(-phase * phase * var);
    xyz.x += 9.7470e-14 * sqrt(2.0 * PI * 4.5282e+09) * cos(2.2399e+06 * phase + shift.x) *
             exp(-phase * phase * 4.5282e+09);
    xyz = xyz * (1.0 / 1.0685e-7);
    return vec3(3.2404542 * xyz.x - 1.5371385 * xyz.y - 0.4985314 * xyz.z,
                -0.9692660 * xyz.x + 1.8760108 * xyz.y + 0.0415560 * xyz.z,
                0.0556434 * xyz.x - 0.2040259 * xyz.y + 1.0572252 * xyz.z);
}

vec3 iridescenceFresnel(float outsideIor, float filmIor, vec3 baseF0, float thicknessNm, float cosTheta1)
{
    if (!(thicknessNm > 0.0)) {
        return fresnelSchlickF90(baseF0, 1.0, cosTheta1);
    }
    float ratio = outsideIor / filmIor;
    float sinTheta2Sq = ratio * ratio * (1.0 - cosTheta1 * cosTheta1);
    float cosTheta2Sq = 1.0 - sinTheta2Sq;
    if (cosTheta2Sq < 0.0) {
        return vec3(1.0);
    }
    float cosTheta2 = sqrt(cosTheta2Sq);

    float r0 = iorToFresnel0(filmIor, outsideIor);
    float r12 = fresnelSchlickF90(vec3(r0), 1.0, cosTheta1).x;
    float t121 = 1.0 - r12;
    float phi12 = filmIor < outsideIor ? PI : 0.0;
    float phi21 = PI - phi12;

    vec3 s = sqrt(clamp(baseF0, 0.0, 0.9999));
    vec3 baseIor = (1.0 + s) / (1.0 - s);
    vec3 r1 = vec3(iorToFresnel0(baseIor.x, filmIor), iorToFresnel0(baseIor.y, filmIor),
                   iorToFresnel0(baseIor.z, filmIor));
    vec3 r23 = vec3(fresnelSchlickF90(vec3(r1.x), 1.0, cosTheta2).x, fresnelSchlickF90(vec3(r1.y), 1.0, cosTheta2).x,
                    fresnelSchlickF90(vec3(r1.z), 1.0, cosTheta2).x);
    vec3 phi23 = vec3(baseIor.x < filmIor ? PI : 0.0, baseIor.y < filmIor ? PI : 0.0, baseIor.z < filmIor ? PI : 0.0);

    float opd = 2.0 * filmIor * thicknessNm * cosTheta2;
    vec3 phi = vec3(phi21) + phi23;

    vec3 r123 = clamp(r12 * r23, 1e-5, 0.9999);
    vec3 rootR123 = sqrt(r123);
    vec3 rs = t121 * t121 * r23 / (1.0 - r123);

    vec3 result = vec3(r12) + rs;
    vec3 cm = rs - vec3(t121);
    for (int m = 1; m <= 2; ++m) {
        cm = cm * rootR123;
        vec3 sm = iridescenceSensitivity(float(m) * opd, phi * float(m)) * 2.0;
        result = result + cm * sm;
    }
    return max(result, vec3(0.0));
}

vec3 mixIridescence(vec3 fresnel, vec3 iridescent, float factor)
{
    return mix(fresnel, iridescent, clamp(factor, 0.0, 1.0));
}

// ---- Anisotropy: KHR_materials_anisotropy ------------------------------------------------

vec2 anisotropyDirection(float rotation, vec2 textureDirection)
{
    float c = cos(rotation);
    float s = sin(rotation);
    return vec2(c * textureDirection.x - s * textureDirection.y, s * textureDirection.x + c * textureDirection.y);
}

struct AnisotropicFrame {
    vec3 t;
    vec3 b;
    float alphaT;
    float alphaB;
};

AnisotropicFrame anisotropicFrame(vec3 n, vec3 tangent, vec3 bitangent, vec2 direction, float strength, float alpha)
{
    vec3 d = tangent * direction.x + bitangent * direction.y;
    float len = length(d);
    vec3 t = len > 0.0 ? d / len : tangent;
    vec3 b = cross(n, t);
    float s = clamp(strength, 0.0, 1.0);
    return AnisotropicFrame(t, b, mix(alpha, 1.0, s * s), alpha);
}

float distributionGgxAnisotropic(float nDotH, float tDotH, float bDotH, float alphaT, float alphaB)
{
    float a2 = alphaT * alphaB;
    vec3 f = vec3(alphaB * tDotH, alphaT * bDotH, a2 * nDotH);
    float w2 = a2 / max(dot(f, f), 1e-20);
    return a2 * w2 * w2 / PI;
}

float visibilityGgxAnisotropic(float nDotL, float nDotV, float bDotV, float tDotV, float tDotL, float bDotL,
                               float alphaT, float alphaB)
{
    float ggxV = nDotL * length(vec3(alphaT * tDotV, alphaB * bDotV, nDotV));
    float ggxL = nDotV * length(vec3(alphaT * tDotL, alphaB * bDotL, nDotL));
    return 0.5 / max(ggxV + ggxL, 1e-5);
}

float anisotropicSpecular(vec3 n, vec3 v, vec3 l, AnisotropicFrame frame)
{
    float nDotL = dot(n, l);
    if (nDotL <= 0.0) {
        return 0.0;
    }
    vec3 h = normalize(v + l);
    float nDotV = max(dot(n, v), 1e-4);
    float d = distributionGgxAnisotropic(max(dot(n, h), 0.0), dot(frame.t, h), dot(frame.b, h), frame.alphaT,
                                         frame.alphaB);
    float vis = visibilityGgxAnisotropic(nDotL, nDotV, dot(frame.b, v), dot(frame.t, v), dot(frame.t, l),
                                         dot(frame.b, l), frame.alphaT, frame.alphaB);
    return d * vis;
}

// ---- Transmission and volume: KHR_materials_transmission, KHR_materials_volume -----------

struct Refraction {
    vec3 direction;
    bool totalInternalReflection;
};

Refraction refractDirection(vec3 i, vec3 n, float eta)
{
    float cosI = dot(n, i);
    float k = 1.0 - eta * eta * (1.0 - cosI * cosI);
    if (k < 0.0) {
        return Refraction(vec3(0.0), true);
    }
    return Refraction(i * eta - n * (eta * cosI + sqrt(k)), false);
}

float volumeAttenuationChannel(float c, float attenuationDistance, float distance)
{
    if (c >= 1.0) {
        return 1.0;
    }
    if (!(c > 0.0)) {
        return 0.0;
    }
    float sigma = -log(c) / attenuationDistance;
    return exp(-sigma * distance);
}

vec3 volumeAttenuation(vec3 attenuationColor, float attenuationDistance, float distance)
{
    if (!(attenuationDistance > 0.0) || isinf(attenuationDistance) || !(distance > 0.0)) {
        return vec3(1.0);
    }
    return vec3(volumeAttenuationChannel(attenuationColor.x, attenuationDistance, distance),
                volumeAttenuationChannel(attenuationColor.y, attenuationDistance, distance),
                volumeAttenuationChannel(attenuationColor.z, attenuationDistance, distance));
}

float transmissionRoughness(float roughness, float ior)
{
    return roughness * clamp(2.0 * ior - 2.0, 0.0, 1.0);
}

float transmissionBtdf(vec3 n, vec3 v, vec3 l, float roughness, float ior)
{
    float nDotLRaw = dot(n, l);
    if (nDotLRaw >= 0.0) {
        return 0.0;
    }
    vec3 mirrored = l - n * (2.0 * nDotLRaw);
    float r = clamp(transmissionRoughness(roughness, ior), MIN_PERCEPTUAL_ROUGHNESS, 1.0);
    float alpha = r * r;
    vec3 h = normalize(v + mirrored);
    float nDotV = max(dot(n, v), 1e-4);
    float nDotL = -nDotLRaw;
    float nDotH = max(dot(n, h), 0.0);
    return distributionGgx(nDotH, alpha) * visibilitySmithGgxCorrelated(nDotV, nDotL, alpha);
}

// ---- Dispersion: KHR_materials_dispersion ------------------------------------------------

vec3 dispersionIors(float ior, float dispersion)
{
    float halfSpread = (ior - 1.0) * 0.025 * max(dispersion, 0.0);
    return vec3(ior - halfSpread, ior, ior + halfSpread);
}

#endif
