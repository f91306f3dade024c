#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "ImageBasedLight.h"
#include "SceneMath.h"

// The KHR_materials lobes as pure functions of their parameters, in float as on the GPU:
// dielectric Fresnel from ior and specular, clearcoat, sheen, thin-film iridescence,
// anisotropic GGX, transmission and dispersion. shaders/include/material_lobes.glsl is the
// GLSL copy, line for line, held to this one by a probe; whoever changes one changes both.
//
// Conventions: n, v, l, t, b are unit vectors; v points to the eye, l to the light. A "brdf"
// value is f (per steradian) without the cosine, so radiance = f * E * n.l for an irradiance
// E; the main pass's pi-premultiplied lights multiply it by pi as pbr.glsl does.

namespace lobes {

constexpr float PI = ibl::PI;

// Below this the GGX peak is narrower than a pixel (pbr.glsl's MIN_PERCEPTUAL_ROUGHNESS).
constexpr float MIN_PERCEPTUAL_ROUGHNESS = 0.045f;

inline Vec3 mul(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline Vec3 splat(float s) { return {s, s, s}; }
inline float maxComponent(Vec3 a) { return std::max(a.x, std::max(a.y, a.z)); }
inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
inline Vec3 mix3(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
inline float saturate(float x) { return std::clamp(x, 0.0f, 1.0f); }

// ---- Dielectric Fresnel: KHR_materials_ior and KHR_materials_specular -------------------

// Schlick's Fresnel with a grazing value f90 (Schlick 1994; glTF 2.0 appendix B).
inline Vec3 fresnelSchlickF90(Vec3 f0, float f90, float cosTheta)
{
    float m = saturate(1.0f - cosTheta);
    float m5 = m * m * m * m * m;
    return f0 + (splat(f90) - f0) * m5;
}

// KHR_materials_specular with KHR_materials_ior: f0 = min(((ior-1)/(ior+1))^2 * specularColor,
// 1) * specular, f90 = specular. ior 0 (the extension's "infinitely dense") gives a factor of 1;
// a negative ior is read as 0.
struct DielectricFresnel {
    Vec3 f0;
    float f90;
};
inline DielectricFresnel dielectricFresnel(float ior, Vec3 specularColor, float specular)
{
    float eta = std::max(ior, 0.0f);
    float r = (eta - 1.0f) / (eta + 1.0f);
    Vec3 f0 = componentMax(componentMin(specularColor * (r * r), splat(1.0f)), splat(0.0f));
    float weight = saturate(specular);
    return {f0 * weight, weight};
}

// Weights of one direction pair's lobes, mixed with metal as glTF 2.0 appendix B and
// KHR_materials_specular define: material = mix(dielectric, metal, metallic), dielectric =
// F_d * specular_brdf + (1 - max(F_d)) * diffuse_brdf, metal = F_m(baseColor, 1) *
// specular_brdf. `specular` multiplies D * V, `diffuse` the Lambert 1/pi (base colour
// included). `dielectricF` and `metalF` are the Fresnel terms at v.h, Schlick's or
// iridescent.
struct LobeWeights {
    Vec3 specular;
    Vec3 diffuse;
};
inline LobeWeights mixDielectricMetal(Vec3 baseColor, float metallic, Vec3 dielectricF, Vec3 metalF)
{
    float m = saturate(metallic);
    Vec3 specular = mix3(dielectricF, metalF, m);
    Vec3 diffuse = baseColor * ((1.0f - m) * (1.0f - maxComponent(dielectricF)));
    return {specular, diffuse};
}

// ---- Clearcoat: KHR_materials_clearcoat --------------------------------------------------

// fresnel_coat's Schlick term for the coat's ior 1.5, at n_c.v, not v.h.
inline float clearcoatFresnel(float coatNDotV)
{
    float m = saturate(1.0f - std::abs(coatNDotV));
    return 0.04f + 0.96f * (m * m * m * m * m);
}

// fresnel_coat = mix(base, coat_brdf, clearcoat * F_c): what the base keeps.
inline float clearcoatBaseWeight(float clearcoat, float coatNDotV)
{
    return 1.0f - saturate(clearcoat) * clearcoatFresnel(coatNDotV);
}

// The coat lobe's share of fresnel_coat for one light: clearcoat * F_c * D * V, GGX of
// alpha = coatRoughness^2 around the coat normal nc (roughness clamped as the base's).
inline float clearcoatBrdf(Vec3 nc, Vec3 v, Vec3 l, float clearcoat, float coatRoughness)
{
    float nDotL = dot(nc, l);
    if (nDotL <= 0.0f) {
        return 0.0f;
    }
    float r = std::clamp(coatRoughness, MIN_PERCEPTUAL_ROUGHNESS, 1.0f);
    float alpha = r * r;
    Vec3 h = normalize(v + l);
    float nDotV = std::max(dot(nc, v), 1e-4f);
    float nDotH = std::max(dot(nc, h), 0.0f);
    return saturate(clearcoat) * clearcoatFresnel(nDotV) * ibl::distributionGgx(nDotH, alpha) *
           ibl::visibilitySmithGgxCorrelated(nDotV, nDotL, alpha);
}

// The coat's environment light: the coat lobe's directional albedo for F = 1 is the split-sum
// A + B at (n_c.v, coat roughness); the prefiltered radiance is read at the coat's roughness
// along the coat's reflection by the caller. The base's environment light is scaled by
// clearcoatBaseWeight.
inline Vec3 clearcoatEnvironment(ibl::BrdfScaleBias coatScaleBias, Vec3 prefilteredCoatRadiance, float clearcoat,
                                 float coatNDotV)
{
    float weight = saturate(clearcoat) * clearcoatFresnel(coatNDotV) * (coatScaleBias.a + coatScaleBias.b);
    return prefilteredCoatRadiance * weight;
}

// ---- Sheen: KHR_materials_sheen ----------------------------------------------------------

// Sheen roughness 0, the extension's default, would divide by zero; below this the lobe is a
// sliver at the horizon thinner than a float resolves n.h there.
constexpr float MIN_SHEEN_ROUGHNESS = 0.07f;

// The Charlie distribution (Estevez and Kulla 2017, "Production Friendly Microfacet Sheen
// BRDF"): D = (2 + 1/alpha) sin(theta_h)^(1/alpha) / (2 pi), alpha = sheenRoughness^2.
inline float sheenDistributionCharlie(float nDotH, float sheenRoughness)
{
    float r = std::clamp(sheenRoughness, MIN_SHEEN_ROUGHNESS, 1.0f);
    float invAlpha = 1.0f / (r * r);
    float sin2 = std::max(1.0f - nDotH * nDotH, 0.0f);
    return (2.0f + invAlpha) * std::pow(sin2, 0.5f * invAlpha) / (2.0f * PI);
}

// Estevez and Kulla 2017's visibility for the Charlie distribution, the one
// KHR_materials_sheen names first: V = 1 / ((1 + Lambda(n.v) + Lambda(n.l)) 4 n.v n.l),
// clamped to [0, 1], with their fit of Lambda. (The Neubelt-Pettineo / Ashikhmin form,
// 1 / (4 (n.l + n.v - n.l n.v)), reflects up to 3.7 times what comes in near the horizon at
// low roughness; this one overshoots far less, see the table.)
inline float sheenLambdaFit(float x, float alpha)
{
    float t = (1.0f - alpha) * (1.0f - alpha);
    float a = mixf(21.5473f, 25.3245f, t);
    float b = mixf(3.82987f, 3.32435f, t);
    float c = mixf(0.19823f, 0.16801f, t);
    float d = mixf(-1.97760f, -1.27393f, t);
    float e = mixf(-4.32054f, -4.85967f, t);
    return a / (1.0f + b * std::pow(std::max(x, 0.0f), c)) + d * x + e;
}
inline float sheenLambda(float cosTheta, float alpha)
{
    return cosTheta < 0.5f ? std::exp(sheenLambdaFit(cosTheta, alpha))
                           : std::exp(2.0f * sheenLambdaFit(0.5f, alpha) - sheenLambdaFit(1.0f - cosTheta, alpha));
}
inline float sheenVisibilityCharlie(float nDotV, float nDotL, float sheenRoughness)
{
    float r = std::clamp(sheenRoughness, MIN_SHEEN_ROUGHNESS, 1.0f);
    float alpha = r * r;
    float lambdas = 1.0f + sheenLambda(nDotV, alpha) + sheenLambda(nDotL, alpha);
    float v = 1.0f / (lambdas * std::max(4.0f * nDotV * nDotL, 1e-7f));
    return saturate(v);
}

// The sheen lobe, sheenColor * D * V; 0 below the horizon.
inline Vec3 sheenBrdf(Vec3 n, Vec3 v, Vec3 l, Vec3 sheenColor, float sheenRoughness)
{
    float nDotL = dot(n, l);
    if (nDotL <= 0.0f) {
        return splat(0.0f);
    }
    Vec3 h = normalize(v + l);
    float nDotV = std::max(dot(n, v), 1e-4f);
    float nDotH = std::clamp(dot(n, h), 0.0f, 1.0f);
    return sheenColor *
           (sheenDistributionCharlie(nDotH, sheenRoughness) * sheenVisibilityCharlie(nDotV, nDotL, sheenRoughness));
}

// The extension's albedo scaling of the layer below for one light: min(1 - max(sheenColor)
// E(n.v), 1 - max(sheenColor) E(n.l)), E from the sheen albedo table.
inline float sheenAlbedoScaling(Vec3 sheenColor, float albedoV, float albedoL)
{
    float c = maxComponent(sheenColor);
    return std::min(1.0f - c * albedoV, 1.0f - c * albedoL);
}

// Environment light for sheen, by the directional albedo lit with the irradiance: the lobe is
// wide enough that the cosine-convolved irradiance / pi stands for its prefiltered radiance.
// `sheen` is added; the base's environment light is scaled by `baseScale` = 1 - max(c) E(n.v).
struct SheenEnvironment {
    Vec3 sheen;
    float baseScale;
};
inline SheenEnvironment sheenEnvironment(Vec3 sheenColor, float albedoV, Vec3 irradiance)
{
    return {mul(sheenColor, irradiance) * (albedoV / PI), 1.0f - maxComponent(sheenColor) * albedoV};
}

// The sheen albedo table E(mu, roughness): the directional albedo of the white sheen lobe,
// clamped to 1. The Lambda fit lets the lobe reflect more than it receives within about 3
// degrees of the horizon below sheen roughness 0.2 (1.6 at n.v = 0.005, roughness 0.07); the
// clamp keeps the albedo scaling within [0, 1] there.
// Texel (x, y) = values[y * SHEEN_TABLE_SIZE + x] is centred on mu = n.v = (x + 0.5) / size,
// sheen roughness = (y + 0.5) / size; meant for an R32F 2D texture with linear filtering and
// clamp to edge (u = n.v, v = sheen roughness), which sheenAlbedo reproduces.
constexpr uint32_t SHEEN_TABLE_SIZE = 32;
struct SheenAlbedoTable {
    std::array<float, SHEEN_TABLE_SIZE * SHEEN_TABLE_SIZE> values;
};

// E(n.v, roughness) by midpoint quadrature over the hemisphere of l, `steps` polar by
// 2 * `steps` azimuthal cells, in double. Deterministic.
double sheenDirectionalAlbedo(float nDotV, float sheenRoughness, uint32_t steps);

// The table, computed on first use and kept.
const SheenAlbedoTable& sheenAlbedoTable();

// Bilinear lookup as the texture sampler does it.
float sheenAlbedo(const SheenAlbedoTable& table, float nDotV, float sheenRoughness);

// ---- Iridescence: KHR_materials_iridescence ----------------------------------------------

// thickness = mix(minimum, maximum, texture.g), in nanometres.
inline float iridescenceThickness(float minimumNm, float maximumNm, float thicknessTexture)
{
    return mixf(minimumNm, maximumNm, thicknessTexture);
}

// ((n_t - n_i) / (n_t + n_i))^2.
inline float iorToFresnel0(float transmittedIor, float incidentIor)
{
    float r = (transmittedIor - incidentIor) / (transmittedIor + incidentIor);
    return r * r;
}

// The XYZ sensitivity's Fourier transform at optical path difference `opdNm` with phase
// `shift`, as sums of Gaussians, taken to linear Rec. 709 (Belcour and Barla 2017, sec. 4, with
// the fit and matrix of KHR_materials_iridescence).
Vec3 iridescenceSensitivity(float opdNm, Vec3 shift);

// The thin-film Fresnel of KHR_materials_iridescence (Belcour and Barla 2017, "A Practical
// Extension to Microfacet Theory for the Modeling of Varying Iridescence"): Schlick at both
// interfaces, phase shifts of 0 or pi, the first two orders of the Airy sum. cosTheta1 is v.h.
// A thickness of 0 is no film: plain Schlick of baseF0 (whose f90 is 1). Total internal
// reflection in the film returns 1.
Vec3 iridescenceFresnel(float outsideIor, float filmIor, Vec3 baseF0, float thicknessNm, float cosTheta1);

// The iridescence factor's blend: the thin-film Fresnel replaces the plain one in proportion.
inline Vec3 mixIridescence(Vec3 fresnel, Vec3 iridescent, float factor)
{
    return mix3(fresnel, iridescent, saturate(factor));
}

// ---- Anisotropy: KHR_materials_anisotropy ------------------------------------------------

// The anisotropy direction in the tangent frame: the texture's direction (the extension's
// texture.rg * 2 - 1, or (1, 0) without a texture) turned by anisotropyRotation radians
// counter-clockwise. The caller gives the raw direction; the rotation is applied here.
inline Vec2 anisotropyDirection(float rotation, Vec2 textureDirection)
{
    float c = std::cos(rotation);
    float s = std::sin(rotation);
    return {c * textureDirection.x - s * textureDirection.y, s * textureDirection.x + c * textureDirection.y};
}

// The anisotropic frame: t along the direction in the (tangent, bitangent) plane, b = n x t,
// alpha_t = mix(alpha, 1, strength^2), alpha_b = alpha.
struct AnisotropicFrame {
    Vec3 t;
    Vec3 b;
    float alphaT;
    float alphaB;
};
inline AnisotropicFrame anisotropicFrame(Vec3 n, Vec3 tangent, Vec3 bitangent, Vec2 direction, float strength,
                                         float alpha)
{
    Vec3 t = normalizeOr(tangent * direction.x + bitangent * direction.y, tangent);
    Vec3 b = cross(n, t);
    float s = saturate(strength);
    return {t, b, mixf(alpha, 1.0f, s * s), alpha};
}

// Anisotropic GGX (Burley 2012; the extension's D): a2 = at ab, w2 = a2 / |(ab t.h, at b.h,
// a2 n.h)|^2, D = a2 w2^2 / pi.
inline float distributionGgxAnisotropic(float nDotH, float tDotH, float bDotH, float alphaT, float alphaB)
{
    float a2 = alphaT * alphaB;
    Vec3 f{alphaB * tDotH, alphaT * bDotH, a2 * nDotH};
    float w2 = a2 / std::max(dot(f, f), 1e-20f);
    return a2 * w2 * w2 / PI;
}

// Height-correlated anisotropic Smith visibility (Heitz 2014; the extension's V). Not clamped
// to 1 as the extension's sample code is, so that strength 0 is exactly pbr.glsl's lobe.
inline float visibilityGgxAnisotropic(float nDotL, float nDotV, float bDotV, float tDotV, float tDotL, float bDotL,
                                      float alphaT, float alphaB)
{
    float ggxV = nDotL * length(Vec3{alphaT * tDotV, alphaB * bDotV, nDotV});
    float ggxL = nDotV * length(Vec3{alphaT * tDotL, alphaB * bDotL, nDotL});
    return 0.5f / std::max(ggxV + ggxL, 1e-5f);
}

// D * V of the anisotropic lobe for one light; 0 below the horizon.
inline float anisotropicSpecular(Vec3 n, Vec3 v, Vec3 l, const AnisotropicFrame& frame)
{
    float nDotL = dot(n, l);
    if (nDotL <= 0.0f) {
        return 0.0f;
    }
    Vec3 h = normalize(v + l);
    float nDotV = std::max(dot(n, v), 1e-4f);
    float d = distributionGgxAnisotropic(std::max(dot(n, h), 0.0f), dot(frame.t, h), dot(frame.b, h), frame.alphaT,
                                         frame.alphaB);
    float vis = visibilityGgxAnisotropic(nDotL, nDotV, dot(frame.b, v), dot(frame.t, v), dot(frame.t, l),
                                         dot(frame.b, l), frame.alphaT, frame.alphaB);
    return d * vis;
}

// ---- Transmission and volume: KHR_materials_transmission, KHR_materials_volume -----------

// Snell's law for the incident direction i (toward the surface) at the unit normal n facing
// it, eta = n_incident / n_transmitted, as GLSL's refract; beyond the critical angle the
// direction is zero and totalInternalReflection is set.
struct Refraction {
    Vec3 direction;
    bool totalInternalReflection;
};
inline Refraction refractDirection(Vec3 i, Vec3 n, float eta)
{
    float cosI = dot(n, i);
    float k = 1.0f - eta * eta * (1.0f - cosI * cosI);
    if (k < 0.0f) {
        return {splat(0.0f), true};
    }
    return {i * eta - n * (eta * cosI + std::sqrt(k)), false};
}

// Beer-Lambert through `distance` of the volume: exp(-sigma d), sigma = -ln(color) /
// attenuationDistance per channel; an infinite (or non-positive) attenuationDistance, or no
// distance, attenuates nothing; a channel of colour 0 lets nothing through.
inline Vec3 volumeAttenuation(Vec3 attenuationColor, float attenuationDistance, float distance)
{
    if (!(attenuationDistance > 0.0f) || std::isinf(attenuationDistance) || !(distance > 0.0f)) {
        return splat(1.0f);
    }
    auto channel = [&](float c) {
        if (c >= 1.0f) {
            return 1.0f;
        }
        if (!(c > 0.0f)) {
            return 0.0f;
        }
        float sigma = -std::log(c) / attenuationDistance;
        return std::exp(-sigma * distance);
    };
    return {channel(attenuationColor.x), channel(attenuationColor.y), channel(attenuationColor.z)};
}

// The roughness the transmission lobe uses: roughness * clamp(2 ior - 2, 0, 1), so that ior 1
// does not blur what it does not bend.
inline float transmissionRoughness(float roughness, float ior)
{
    return roughness * std::clamp(2.0f * ior - 2.0f, 0.0f, 1.0f);
}

// The thin-walled rough BTDF of KHR_materials_transmission for l on the far side of the
// surface: l mirrored through the surface plane to the viewer's side, then GGX D * V at the
// ior-scaled roughness (clamped as the base's). The caller weights it by transmission,
// base colour and (1 - F). 0 when l is on the viewer's side.
inline float transmissionBtdf(Vec3 n, Vec3 v, Vec3 l, float roughness, float ior)
{
    float nDotLRaw = dot(n, l);
    if (nDotLRaw >= 0.0f) {
        return 0.0f;
    }
    Vec3 mirrored = l - n * (2.0f * nDotLRaw);
    float r = std::clamp(transmissionRoughness(roughness, ior), MIN_PERCEPTUAL_ROUGHNESS, 1.0f);
    float alpha = r * r;
    Vec3 h = normalize(v + mirrored);
    float nDotV = std::max(dot(n, v), 1e-4f);
    float nDotL = -nDotLRaw;
    float nDotH = std::max(dot(n, h), 0.0f);
    return ibl::distributionGgx(nDotH, alpha) * ibl::visibilitySmithGgxCorrelated(nDotV, nDotL, alpha);
}

// ---- Dispersion: KHR_materials_dispersion ------------------------------------------------

// Per-channel ior around `ior` at the Abbe number V = 20 / dispersion: the F and C lines sit
// (ior - 1) / V apart, red at ior - half of it, green at ior, blue at ior + half.
inline Vec3 dispersionIors(float ior, float dispersion)
{
    float halfSpread = (ior - 1.0f) * 0.025f * std::max(dispersion, 0.0f);
    return {ior - halfSpread, ior, ior + halfSpread};
}

} // namespace lobes
