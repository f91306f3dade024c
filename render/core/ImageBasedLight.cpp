/*
 * Computes on the CPU the BRDF integrals, the surface weights built from them, and irradiance from
 * an equirectangular image. integrateBrdf yields the scale and bias that environmentWeights turns
 * into specular and diffuse factors, while projectIrradiance reduces an image to coefficients that
 * evaluateIrradiance sums for a normal. The reference functions visit the texels directly instead,
 * and no function keeps state between calls.
 */
#include "ImageBasedLight.h"

#include <cassert>

namespace ibl {

BrdfScaleBias integrateBrdf(float nDotV, float perceptualRoughness, uint32_t sampleCount)
{
    // The upper bound also keeps the square root below from seeing a negative number.
    nDotV = std::clamp(nDotV, 1e-4f, 1.0f);
    float roughness = std::clamp(perceptualRoughness, 0.0f, 1.0f);
    float alpha = roughness * roughness;
    Vec3 n = {0.0f, 0.0f, 1.0f};
    // The lobe is isotropic, so v can be placed in the xz plane without loss of generality.
    Vec3 v = {std::sqrt(1.0f - nDotV * nDotV), 0.0f, nDotV};
    float a = 0.0f;
    float b = 0.0f;
    for (uint32_t i = 0; i < sampleCount; ++i) {
        Vec3 h = importanceSampleGgx(hammersley(i, sampleCount), alpha);
        // Mirrors v about h. The normal is +Z, so l.z is already n.l.
        Vec3 l = 2.0f * dot(v, h) * h - v;
        float nDotL = l.z;
        if (nDotL <= 0.0f) {
            // A direction below the surface contributes zero but still counts in the divisor at
            // the end.
            continue;
        }
        // This cannot be 0 here: l.z > 0 means 2 (v.h) h.z exceeds v.z, which is positive.
        float nDotH = std::max(dot(n, h), 0.0f);
        float vDotH = std::max(dot(v, h), 0.0f);
        // D * V * nDotL over the pdf D * nDotH / (4 vDotH): D cancels.
        float weight = visibilitySmithGgxCorrelated(nDotV, nDotL, alpha) * nDotL * 4.0f * vDotH / nDotH;
        float m = 1.0f - vDotH;
        float fc = m * m * m * m * m;
        // Schlick's f0 + (1 - f0) fc regroups as f0 (1 - fc) + fc, so f0 factors out of both sums.
        // With fc = 0.25 a sample adds 0.75 of its weight to a and 0.25 to b.
        a += (1.0f - fc) * weight;
        b += fc * weight;
    }
    // sampleCount must be above 0, or this divides 0 by 0.
    return {a / static_cast<float>(sampleCount), b / static_cast<float>(sampleCount)};
}

EnvironmentWeights environmentWeights(BrdfScaleBias scaleBias, Vec3 f0, Vec3 diffuseColor, float nDotV,
                                      float perceptualRoughness)
{
    float m = std::clamp(1.0f - nDotV, 0.0f, 1.0f);
    float fresnelTail = m * m * m * m * m;
    float lowered = 1.0f - perceptualRoughness;
    // Per channel: c selects x, y or z.
    auto channel = [&](float Vec3::*c) {
        float f0c = f0.*c;
        // The inner max keeps grazing reflectance from falling below f0. At roughness 0.9 an f0 of
        // 0.04 can rise to 0.1, while an f0 of 0.5 stays at 0.5.
        float kS = f0c + (std::max(lowered, f0c) - f0c) * fresnelTail;
        float singleScatter = kS * scaleBias.a + scaleBias.b;
        float ess = scaleBias.a + scaleBias.b;
        float ems = 1.0f - ess;
        // 1/21 is the cosine-weighted hemisphere average of (1 - cos)^5.
        float fAverage = f0c + (1.0f - f0c) / 21.0f;
        // Closed form of the geometric series of further bounces, each scaled by ems * fAverage.
        // For f0c = 1 with a = 0.7 and b = 0.1, ess is 0.8 and ems 0.2, so this is 0.8 / 0.8 = 1;
        // specular is then 0.8 + 0.2 = 1 and the diffuse share 0.
        float multiScatter = singleScatter * fAverage / (1.0f - ems * fAverage);
        float specular = singleScatter + multiScatter * ems;
        return std::pair{specular, (diffuseColor.*c) * (1.0f - specular)};
    };
    auto [sx, dx] = channel(&Vec3::x);
    auto [sy, dy] = channel(&Vec3::y);
    auto [sz, dz] = channel(&Vec3::z);
    return {{sx, sy, sz}, {dx, dy, dz}};
}

double texelSolidAngle(const EquirectangularImage& image, uint32_t y)
{
    const double pi = 3.14159265358979323846;
    // The angles are the row's edges, not its centre. With height 2, row 0 runs from 0 to pi / 2,
    // the cosines differ by 1, and the row covers 2 pi shared among its texels.
    double theta0 = pi * y / image.height;
    double theta1 = pi * (y + 1) / image.height;
    return 2.0 * pi / image.width * (std::cos(theta0) - std::cos(theta1));
}

std::array<float, 9> shBasis(Vec3 d)
{
    return {0.282095f,
            0.488603f * d.y,
            0.488603f * d.z,
            0.488603f * d.x,
            1.092548f * d.x * d.y,
            1.092548f * d.y * d.z,
            0.315392f * (3.0f * d.z * d.z - 1.0f),
            1.092548f * d.x * d.z,
            0.546274f * (d.x * d.x - d.y * d.y)};
}

namespace {

Vec3 texelDirection(const EquirectangularImage& image, uint32_t x, uint32_t y)
{
    return equirectangularDirection((x + 0.5f) / image.width, (y + 0.5f) / image.height);
}

Vec3 texelRadiance(const EquirectangularImage& image, uint32_t x, uint32_t y)
{
    // The cast comes before the multiplication so that the index of a large image does not wrap at
    // 32 bits.
    const float* p = &image.rgb[3 * (static_cast<size_t>(y) * image.width + x)];
    return {p[0], p[1], p[2]};
}

} // namespace

IrradianceSh projectIrradiance(const EquirectangularImage& image)
{
    assert(image.rgb.size() == 3 * static_cast<size_t>(image.width) * image.height);
    // Sums in double: a large image adds millions of small terms.
    std::array<Vec3d, 9> sums{};
    for (uint32_t y = 0; y < image.height; ++y) {
        // The solid angle depends on the row alone, so one evaluation serves all its texels.
        double solidAngle = texelSolidAngle(image, y);
        for (uint32_t x = 0; x < image.width; ++x) {
            Vec3 radiance = texelRadiance(image, x, y);
            std::array<float, 9> basis = shBasis(texelDirection(image, x, y));
            for (size_t i = 0; i < 9; ++i) {
                double w = basis[i] * solidAngle;
                sums[i] = sums[i] + Vec3d{radiance.x * w, radiance.y * w, radiance.z * w};
            }
        }
    }
    // The clamped cosine's bands: pi, 2 pi / 3, pi / 4.
    const double pi = 3.14159265358979323846;
    // One factor per coefficient, in shBasis order: one for band 0, three for band 1, five for
    // band 2. For a uniform radiance of 1, coefficient 0 becomes 0.282095 * 4 pi * pi, about
    // 11.137, and evaluating it multiplies by 0.282095 again, giving about pi.
    const std::array<double, 9> band = {pi, 2 * pi / 3, 2 * pi / 3, 2 * pi / 3, pi / 4, pi / 4, pi / 4, pi / 4, pi / 4};
    IrradianceSh sh{};
    for (size_t i = 0; i < 9; ++i) {
        Vec3d c = sums[i] * band[i];
        sh.coefficients[i] = {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z)};
    }
    return sh;
}

Vec3 evaluateIrradiance(const IrradianceSh& sh, Vec3 n)
{
    std::array<float, 9> basis = shBasis(n);
    Vec3 e = {0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < 9; ++i) {
        e = e + sh.coefficients[i] * basis[i];
    }
    return e;
}

Vec3 irradianceReference(const EquirectangularImage& image, Vec3 n)
{
    Vec3d sum = {0.0, 0.0, 0.0};
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            double cosine = std::max(dot(n, texelDirection(image, x, y)), 0.0f);
            Vec3 radiance = texelRadiance(image, x, y);
            double w = cosine * texelSolidAngle(image, y);
            sum = sum + Vec3d{radiance.x * w, radiance.y * w, radiance.z * w};
        }
    }
    return {static_cast<float>(sum.x), static_cast<float>(sum.y), static_cast<float>(sum.z)};
}

Vec3 prefilteredRadianceReference(const EquirectangularImage& image, Vec3 r, float perceptualRoughness)
{
    // Double throughout: at low roughness D spans many orders of magnitude.
    const double pi = 3.14159265358979323846;
    double alpha = double(perceptualRoughness) * perceptualRoughness;
    double a2 = alpha * alpha;
    Vec3d n = {r.x, r.y, r.z};
    Vec3d sum = {0.0, 0.0, 0.0};
    double weights = 0.0;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            Vec3 lf = texelDirection(image, x, y);
            Vec3d l = {lf.x, lf.y, lf.z};
            double nDotL = dot(n, l);
            if (nDotL <= 0.0) {
                continue;
            }
            // n = v, so h = normalize(n + l); the pdf's n.h / (4 v.h) is then the constant 1/4.
            double nDotH = dot(n, normalize(n + l));
            double d = nDotH * nDotH * (a2 - 1.0) + 1.0;
            double distribution = a2 / (pi * d * d);
            double w = distribution * nDotL * texelSolidAngle(image, y);
            Vec3 radiance = texelRadiance(image, x, y);
            sum = sum + Vec3d{radiance.x * w, radiance.y * w, radiance.z * w};
            weights += w;
        }
    }
    // An image without texels leaves the sum of weights at 0; black is returned instead of
    // dividing by it.
    if (weights <= 0.0) {
        return {0.0f, 0.0f, 0.0f};
    }
    return {static_cast<float>(sum.x / weights), static_cast<float>(sum.y / weights),
            static_cast<float>(sum.z / weights)};
}

} // namespace ibl
