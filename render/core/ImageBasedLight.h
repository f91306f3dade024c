#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "SceneMath.h"

// The CPU side of image-based lighting: the sampling the GPU prefilter uses, the split-sum
// BRDF table, the multiple-scattering energy compensation of the environment term, the
// equirectangular mapping and the diffuse irradiance as spherical harmonics. The BRDF is the
// one of pbr.glsl: GGX, height-correlated Smith visibility, Schlick Fresnel, alpha = r^2 of
// the perceptual roughness r. The inline functions are written to be ported to GLSL line for
// line; whoever changes one changes its GLSL copy.

namespace ibl {

constexpr float PI = 3.14159265358979f;

// Point i of n of the Hammersley set in [0, 1)^2: (i / n, bits of i reversed as a fraction).
inline float radicalInverse(uint32_t bits)
{
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return static_cast<float>(bits) * 2.3283064365386963e-10f; // 2^-32
}

inline Vec2 hammersley(uint32_t i, uint32_t n)
{
    return {static_cast<float>(i) / static_cast<float>(n), radicalInverse(i)};
}

// A half vector drawn with density D(h) (n.h) around n = +Z (tangent space) for GGX of
// `alpha` (Walter et al. 2007, eq. 35-36); xi is a point of [0, 1)^2.
inline Vec3 importanceSampleGgx(Vec2 xi, float alpha)
{
    float phi = 2.0f * PI * xi.x;
    float cosTheta = std::sqrt((1.0f - xi.y) / (1.0f + (alpha * alpha - 1.0f) * xi.y));
    float sinTheta = std::sqrt(std::max(1.0f - cosTheta * cosTheta, 0.0f));
    return {sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta};
}

// A tangent-space vector (around +Z) turned into world space around the unit normal n.
inline Vec3 tangentToWorld(Vec3 t, Vec3 n)
{
    Vec3 up = std::abs(n.z) < 0.999f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{1.0f, 0.0f, 0.0f};
    Vec3 tangentX = normalize(cross(up, n));
    Vec3 tangentY = cross(n, tangentX);
    return tangentX * t.x + tangentY * t.y + n * t.z;
}

// The pbr.glsl lobe's pieces, in float as on the GPU.
inline float distributionGgx(float nDotH, float alpha)
{
    float a2 = alpha * alpha;
    float d = nDotH * nDotH * (a2 - 1.0f) + 1.0f;
    return a2 / (PI * d * d);
}

inline float visibilitySmithGgxCorrelated(float nDotV, float nDotL, float alpha)
{
    float a2 = alpha * alpha;
    float ggxV = nDotL * std::sqrt(nDotV * nDotV * (1.0f - a2) + a2);
    float ggxL = nDotV * std::sqrt(nDotL * nDotL * (1.0f - a2) + a2);
    return 0.5f / std::max(ggxV + ggxL, 1e-5f);
}

// The split-sum scale and bias: the specular lobe's directional albedo for Schlick Fresnel
// is f0 * a + b (Karis 2013, "Real Shading in Unreal Engine 4").
struct BrdfScaleBias {
    float a;
    float b;
};

// (A, B) at `nDotV` (clamped to [1e-4, 1], as evaluateBrdf does) and perceptual roughness
// (clamped to [0, 1]; the shading looks the table up with its own clamped roughness), by
// `sampleCount` Hammersley points importance-sampled by GGX. Deterministic.
BrdfScaleBias integrateBrdf(float nDotV, float perceptualRoughness, uint32_t sampleCount);

// The environment's weights for one surface (Fdez-Aguera 2019, "A Multiple-Scattering
// Microfacet Model for Real-Time Image-based Lighting"): outgoing radiance is
//   specular * prefilteredRadiance + diffuse * irradiance / pi.
// `specular` holds single scattering with the roughness-aware Fresnel plus the energy the
// single-scattering lobe loses, returned with a Fresnel average; `diffuse` is the diffuse
// colour times what the specular lobe leaves. The paper lights the multiple-scattering part
// with the irradiance; here it rides on the prefiltered radiance, which approaches the
// irradiance / pi as the lobe (and with it that part) grows. A uniform environment of radiance
// 1 returns exactly 1 for f0 = 1 and for a white dielectric.
struct EnvironmentWeights {
    Vec3 specular;
    Vec3 diffuse;
};
EnvironmentWeights environmentWeights(BrdfScaleBias scaleBias, Vec3 f0, Vec3 diffuseColor, float nDotV,
                                      float perceptualRoughness);

// The equirectangular mapping of environment.glsl: u runs with the azimuth phi from +X
// toward -Z, v from the zenith (0) to the nadir (1); direction =
// (sin(theta) cos(phi), cos(theta), -sin(theta) sin(phi)) with phi = 2 pi u, theta = pi v.
inline Vec2 equirectangularUv(Vec3 dir)
{
    float phi = std::atan2(-dir.z, dir.x);
    float u = phi * (0.5f / PI);
    u = u < 0.0f ? u + 1.0f : u;
    float v = std::acos(std::clamp(dir.y, -1.0f, 1.0f)) / PI;
    return {u, v};
}

inline Vec3 equirectangularDirection(float u, float v)
{
    float phi = 2.0f * PI * u;
    float theta = PI * v;
    float sinTheta = std::sin(theta);
    return {sinTheta * std::cos(phi), std::cos(theta), -sinTheta * std::sin(phi)};
}

// An equirectangular float RGB image: row 0 is the zenith row, texel (x, y) is
// rgb[3 * (y * width + x) + c] and is centred on (u, v) = ((x + 0.5) / width, (y + 0.5) / height).
// rgb.size() must be 3 * width * height (asserted).
struct EquirectangularImage {
    uint32_t width;
    uint32_t height;
    std::span<const float> rgb;
};

// Solid angle of a texel of row y: its exact band area divided among the row's texels; the
// image sums to 4 pi.
double texelSolidAngle(const EquirectangularImage& image, uint32_t y);

// Diffuse irradiance as nine real spherical-harmonic coefficients per channel, already
// convolved with the clamped cosine (Ramamoorthi and Hanrahan 2001): evaluation is a plain
// sum of coefficient times basis. The basis, in coefficient order, on the world axes:
//   0.282095; 0.488603 y, 0.488603 z, 0.488603 x;
//   1.092548 xy, 1.092548 yz, 0.315392 (3 z^2 - 1), 1.092548 xz, 0.546274 (x^2 - y^2).
struct IrradianceSh {
    std::array<Vec3, 9> coefficients;
};

// The basis above at the unit direction d.
std::array<float, 9> shBasis(Vec3 d);

// Projects the image's radiance and convolves it; the result evaluates to irradiance E, so a
// uniform radiance L gives pi * L and a white Lambert surface reflects E / pi.
IrradianceSh projectIrradiance(const EquirectangularImage& image);

// Irradiance E at the unit normal n (not divided by pi).
Vec3 evaluateIrradiance(const IrradianceSh& sh, Vec3 n);

// References for tests, written for clarity, not speed (every texel of the image per call).

// Irradiance E at the unit normal n: the sum over texels of radiance * max(n.l, 0) * solid angle.
Vec3 irradianceReference(const EquirectangularImage& image, Vec3 n);

// The GGX-prefiltered radiance along the unit direction r at `perceptualRoughness` under the
// split-sum assumption n = v = r: texel radiance weighted by D(n.h) max(n.l, 0) and solid
// angle, normalised by the sum of the weights (what importance-sampled prefiltering converges
// to). Roughness is not clamped; at very low roughness the image must resolve the lobe.
Vec3 prefilteredRadianceReference(const EquirectangularImage& image, Vec3 r, float perceptualRoughness);

} // namespace ibl
