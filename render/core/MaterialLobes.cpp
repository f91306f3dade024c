/*
 * Does the heavier numeric work behind the sheen and iridescence lobes. For sheen, the lobe is
 * integrated over the hemisphere at each texel centre of a table, and a bilinear read then returns
 * the albedo without integrating again. For iridescence, the thin-film Fresnel adds two
 * interference orders, coloured by the sensitivity function, to a phase-free reflectance. The
 * table is the only state kept between calls, and it is read-only once built.
 */
#include "MaterialLobes.h"

namespace lobes {

double sheenDirectionalAlbedo(float nDotV, float sheenRoughness, uint32_t steps)
{
    // The floor equals the one sheenBrdf puts on n.v; the ceiling keeps the square root below
    // real.
    const double mu = std::clamp(static_cast<double>(nDotV), 1e-4, 1.0);
    const Vec3 n{0.0f, 0.0f, 1.0f};
    const Vec3 v{static_cast<float>(std::sqrt(1.0 - mu * mu)), 0.0f, static_cast<float>(mu)};
    const double dTheta = 0.5 * PI / steps;
    // The lobe is symmetric about the plane of v and n: half the azimuths, counted twice.
    const double dPhi = PI / steps;
    double sum = 0.0;
    for (uint32_t i = 0; i < steps; ++i) {
        // Midpoints keep l above the horizon, where sheenBrdf returns 0. steps must be at least 1,
        // as 0 makes the result NaN.
        const double theta = (i + 0.5) * dTheta;
        const double cosTheta = std::cos(theta);
        const double sinTheta = std::sin(theta);
        for (uint32_t j = 0; j < steps; ++j) {
            const double phi = (j + 0.5) * dPhi;
            const Vec3 l{static_cast<float>(sinTheta * std::cos(phi)), static_cast<float>(sinTheta * std::sin(phi)),
                         static_cast<float>(cosTheta)};
            const double f = sheenBrdf(n, v, l, splat(1.0f), sheenRoughness).x;
            // cosTheta projects the incoming light; sinTheta turns dTheta * dPhi into solid angle.
            sum += f * cosTheta * sinTheta;
        }
    }
    return 2.0 * sum * dTheta * dPhi;
}

const SheenAlbedoTable& sheenAlbedoTable()
{
    // Initialised once even with concurrent callers; the first call pays for 32 * 32 texels of 64
    // * 64 samples, about 4.2 million lobe evaluations.
    static const SheenAlbedoTable table = [] {
        SheenAlbedoTable t{};
        for (uint32_t y = 0; y < SHEEN_TABLE_SIZE; ++y) {
            // Rows 0 and 1 (0.0156 and 0.0469) lie below MIN_SHEEN_ROUGHNESS, to which the lobe
            // clamps, so they hold equal values.
            const float roughness = (static_cast<float>(y) + 0.5f) / SHEEN_TABLE_SIZE;
            for (uint32_t x = 0; x < SHEEN_TABLE_SIZE; ++x) {
                const float mu = (static_cast<float>(x) + 0.5f) / SHEEN_TABLE_SIZE;
                t.values[y * SHEEN_TABLE_SIZE + x] =
                    static_cast<float>(std::min(sheenDirectionalAlbedo(mu, roughness, 64), 1.0));
            }
        }
        return t;
    }();
    return table;
}

float sheenAlbedo(const SheenAlbedoTable& table, float nDotV, float sheenRoughness)
{
    constexpr float last = static_cast<float>(SHEEN_TABLE_SIZE - 1);
    // The half moves from texel edges to centres: n.v 0.5 gives 15.5, midway between texels 15 and
    // 16, while 1 gives 31.5 and is clamped to 31.
    const float x = std::clamp(saturate(nDotV) * SHEEN_TABLE_SIZE - 0.5f, 0.0f, last);
    const float y = std::clamp(saturate(sheenRoughness) * SHEEN_TABLE_SIZE - 0.5f, 0.0f, last);
    const uint32_t x0 = static_cast<uint32_t>(x);
    const uint32_t y0 = static_cast<uint32_t>(y);
    const uint32_t x1 = std::min(x0 + 1, SHEEN_TABLE_SIZE - 1);
    const uint32_t y1 = std::min(y0 + 1, SHEEN_TABLE_SIZE - 1);
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    auto at = [&](uint32_t i, uint32_t j) { return table.values[j * SHEEN_TABLE_SIZE + i]; };
    const float low = mixf(at(x0, y0), at(x1, y0), fx);
    const float high = mixf(at(x0, y1), at(x1, y1), fx);
    return mixf(low, high, fy);
}

Vec3 iridescenceSensitivity(float opdNm, Vec3 shift)
{
    float phase = 2.0f * PI * opdNm * 1.0e-9f;
    const Vec3 val{5.4856e-13f, 4.4201e-13f, 5.2481e-13f};
    const Vec3 pos{1.6810e+06f, 1.7953e+06f, 2.2084e+06f};
    const Vec3 var{4.3278e+09f, 9.3046e+09f, 6.6121e+09f};
    auto gaussian = [&](float v, float p, float s, float shiftC) {
        return v * std::sqrt(2.0f * PI * s) * std::cos(p * phase + shiftC) * std::exp(-phase * phase * s);
    };
    Vec3 xyz{gaussian(val.x, pos.x, var.x, shift.x), gaussian(val.y, pos.y, var.y, shift.y),
             gaussian(val.z, pos.z, var.z, shift.z)};
    xyz.x += gaussian(9.7470e-14f, 2.2399e+06f, 4.5282e+09f, shift.x);
    // Normalises luminance: at zero path difference and shift, Y is 4.4201e-13 * sqrt(2 pi *
    // 9.3046e9), about 1.069e-7, which becomes about 1.
    xyz = xyz * (1.0f / 1.0685e-7f);
    return {3.2404542f * xyz.x - 1.5371385f * xyz.y - 0.4985314f * xyz.z,
            -0.9692660f * xyz.x + 1.8760108f * xyz.y + 0.0415560f * xyz.z,
            0.0556434f * xyz.x - 0.2040259f * xyz.y + 1.0572252f * xyz.z};
}

Vec3 iridescenceFresnel(float outsideIor, float filmIor, Vec3 baseF0, float thicknessNm, float cosTheta1)
{
    if (!(thicknessNm > 0.0f)) {
        return fresnelSchlickF90(baseF0, 1.0f, cosTheta1);
    }
    float ratio = outsideIor / filmIor;
    // Snell's law, squared. From air into a film of 1.3 this is at most 0.592, so total reflection
    // needs outsideIor above filmIor.
    float sinTheta2Sq = ratio * ratio * (1.0f - cosTheta1 * cosTheta1);
    float cosTheta2Sq = 1.0f - sinTheta2Sq;
    if (cosTheta2Sq < 0.0f) {
        return splat(1.0f);
    }
    float cosTheta2 = std::sqrt(cosTheta2Sq);

    // Outside to film.
    float r0 = iorToFresnel0(filmIor, outsideIor);
    float r12 = fresnelSchlickF90(splat(r0), 1.0f, cosTheta1).x;
    float t121 = 1.0f - r12;
    float phi12 = filmIor < outsideIor ? PI : 0.0f;
    float phi21 = PI - phi12;

    // Film to base; the base's ior from its f0 as if seen from air, f0 kept below 1 so the ior
    // stays finite.
    auto channel = [&](float f0, float& r23, float& phi23) {
        float s = std::sqrt(std::clamp(f0, 0.0f, 0.9999f));
        // Inverts the normal-incidence Fresnel: f0 0.04 gives s 0.2 and an ior of 1.2 / 0.8 = 1.5.
        float baseIor = (1.0f + s) / (1.0f - s);
        float r1 = iorToFresnel0(baseIor, filmIor);
        r23 = fresnelSchlickF90(splat(r1), 1.0f, cosTheta2).x;
        phi23 = baseIor < filmIor ? PI : 0.0f;
    };
    Vec3 r23, phi23;
    channel(baseF0.x, r23.x, phi23.x);
    channel(baseF0.y, r23.y, phi23.y);
    channel(baseF0.z, r23.z, phi23.z);

    // Extra path of one round trip in the film: ior 1.3 and 400 nm at normal incidence give 1040
    // nm.
    float opd = 2.0f * filmIor * thicknessNm * cosTheta2;
    Vec3 phi = splat(phi21) + phi23;

    // The upper bound keeps the divisor 1 - r123 at 1e-4 or more.
    auto clampR = [](float r) { return std::clamp(r, 1e-5f, 0.9999f); };
    Vec3 r123{clampR(r12 * r23.x), clampR(r12 * r23.y), clampR(r12 * r23.z)};
    Vec3 rootR123{std::sqrt(r123.x), std::sqrt(r123.y), std::sqrt(r123.z)};
    // Closed sum of all the bounces inside the film, ignoring phase.
    Vec3 rs{t121 * t121 * r23.x / (1.0f - r123.x), t121 * t121 * r23.y / (1.0f - r123.y),
            t121 * t121 * r23.z / (1.0f - r123.z)};

    Vec3 result = splat(r12) + rs;
    Vec3 cm = rs - splat(t121);
    for (int m = 1; m <= 2; ++m) {
        // Each order gains one more factor of rootR123, so order 2 carries r123 itself.
        cm = mul(cm, rootR123);
        Vec3 sm = iridescenceSensitivity(static_cast<float>(m) * opd, phi * static_cast<float>(m)) * 2.0f;
        result = result + mul(cm, sm);
    }
    // The cosines and the negative matrix entries can push a channel below zero; nothing here caps
    // the top.
    return componentMax(result, splat(0.0f));
}

} // namespace lobes
