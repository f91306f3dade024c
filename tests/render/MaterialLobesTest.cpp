// The KHR_materials lobes of render/core/MaterialLobes.h: energy under a white furnace by
// quadrature, the thin film against a double-precision copy written from the formula, and
// hand-worked values for F0, refraction, absorption and dispersion.
#include "MaterialLobes.h"

#include <gtest/gtest.h>

#include <complex>
#include <string>

using namespace lobes;

namespace {

constexpr double PI_D = 3.14159265358979323846;
const Vec3 N{0.0f, 0.0f, 1.0f};

Vec3 viewAt(double nDotV)
{
    return {static_cast<float>(std::sqrt(1.0 - nDotV * nDotV)), 0.0f, static_cast<float>(nDotV)};
}

// The integral of f(l) |n.l| over the upper (or lower) hemisphere about +Z by the midpoint rule.
template <typename F>
double integrateHemisphere(F f, uint32_t thetaSteps, uint32_t phiSteps, bool lower = false)
{
    const double dTheta = 0.5 * PI_D / thetaSteps;
    const double dPhi = 2.0 * PI_D / phiSteps;
    double sum = 0.0;
    for (uint32_t i = 0; i < thetaSteps; ++i) {
        const double theta = (i + 0.5) * dTheta;
        const double c = std::cos(theta), s = std::sin(theta);
        for (uint32_t j = 0; j < phiSteps; ++j) {
            const double phi = (j + 0.5) * dPhi;
            const Vec3 l{static_cast<float>(s * std::cos(phi)), static_cast<float>(s * std::sin(phi)),
                         static_cast<float>(lower ? -c : c)};
            sum += f(l) * c * s;
        }
    }
    return sum * dTheta * dPhi;
}

void expectVecNear(Vec3 got, Vec3 want, float eps)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// ---- F0 and specular ---------------------------------------------------------------------

TEST(MaterialLobesTest, DielectricF0FollowsIorAndSpecular)
{
    struct Case {
        float ior;
        Vec3 specularColor;
        float specular;
        Vec3 f0;
        float f90;
    };
    const Case cases[] = {
        {1.5f, {1, 1, 1}, 1.0f, {0.04f, 0.04f, 0.04f}, 1.0f},    // the glTF default
        {1.0f, {1, 1, 1}, 1.0f, {0, 0, 0}, 1.0f},                // no contrast, no reflection head-on
        {1.5f, {1, 1, 1}, 0.0f, {0, 0, 0}, 0.0f},                // specular 0 removes the lobe
        {3.0f, {1, 0.5f, 2}, 1.0f, {0.25f, 0.125f, 0.5f}, 1.0f}, // (2/4)^2 = 0.25, tinted
        {3.0f, {8, 1, 1}, 0.5f, {0.5f, 0.125f, 0.125f}, 0.5f},   // clamped to 1 before the weight
        {0.0f, {1, 1, 1}, 1.0f, {1, 1, 1}, 1.0f},                // ior 0: everything reflects
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("ior " + std::to_string(c.ior) + ", specular " + std::to_string(c.specular));
        const DielectricFresnel d = dielectricFresnel(c.ior, c.specularColor, c.specular);
        expectVecNear(d.f0, c.f0, 1e-6f);
        EXPECT_FLOAT_EQ(d.f90, c.f90);
    }
}

TEST(MaterialLobesTest, SpecularZeroLeavesOnlyTheDiffuseAndMetalIgnoresIt)
{
    const Vec3 base{0.8f, 0.4f, 0.2f};
    const DielectricFresnel none = dielectricFresnel(1.5f, {1, 1, 1}, 0.0f);
    for (const float vDotH : {0.05f, 0.5f, 1.0f}) {
        const Vec3 f = fresnelSchlickF90(none.f0, none.f90, vDotH);
        const LobeWeights w = mixDielectricMetal(base, 0.0f, f, fresnelSchlickF90(base, 1.0f, vDotH));
        expectVecNear(w.specular, {0, 0, 0}, 0.0f);
        expectVecNear(w.diffuse, base, 0.0f);
        // A metal keeps its own Fresnel whatever the dielectric's specular says.
        const LobeWeights metal = mixDielectricMetal(base, 1.0f, f, fresnelSchlickF90(base, 1.0f, vDotH));
        expectVecNear(metal.specular, fresnelSchlickF90(base, 1.0f, vDotH), 0.0f);
        expectVecNear(metal.diffuse, {0, 0, 0}, 0.0f);
    }
}

// The diffuse loses what the strongest Fresnel channel reflects, not each channel its own, so
// a tinted specular never paints the diffuse in the inverse colour.
TEST(MaterialLobesTest, DiffuseLosesTheStrongestFresnelChannel)
{
    const LobeWeights w = mixDielectricMetal({1, 1, 1}, 0.0f, {0.5f, 0.2f, 0.1f}, {1, 1, 1});
    expectVecNear(w.diffuse, {0.5f, 0.5f, 0.5f}, 1e-7f);
    expectVecNear(w.specular, {0.5f, 0.2f, 0.1f}, 0.0f);
    const LobeWeights half = mixDielectricMetal({1, 0.5f, 0}, 0.5f, {0.5f, 0.2f, 0.1f}, {0.9f, 0.8f, 0.7f});
    expectVecNear(half.specular, {0.7f, 0.5f, 0.4f}, 1e-6f);
    expectVecNear(half.diffuse, {0.25f, 0.125f, 0.0f}, 1e-7f);
}

// ---- Clearcoat ---------------------------------------------------------------------------

// A coat over a white Lambertian base under uniform light: what the base keeps plus the coat
// lobe is the split-sum's 1 - c Fc + c Fc (A + B), never above 1 and close to it where the
// coat is smooth; the environment form gives the same number.
TEST(MaterialLobesTest, ClearcoatOverWhiteLambertConservesEnergy)
{
    for (const float coatRoughness : {0.25f, 0.5f, 1.0f}) {
        for (const float clearcoat : {0.5f, 1.0f}) {
            for (const double nDotV : {0.1, 0.5, 1.0}) {
                SCOPED_TRACE("coat roughness " + std::to_string(coatRoughness) + ", clearcoat " +
                             std::to_string(clearcoat) + ", n.v " + std::to_string(nDotV));
                const Vec3 v = viewAt(nDotV);
                const float keep = clearcoatBaseWeight(clearcoat, static_cast<float>(nDotV));
                const double e = integrateHemisphere(
                    [&](Vec3 l) { return keep / PI_D + clearcoatBrdf(N, v, l, clearcoat, coatRoughness); }, 512, 512);
                EXPECT_LE(e, 1.0 + 1e-3);
                const ibl::BrdfScaleBias ab = ibl::integrateBrdf(static_cast<float>(nDotV), coatRoughness, 1024);
                const double environment =
                    keep + clearcoatEnvironment(ab, {1, 1, 1}, clearcoat, static_cast<float>(nDotV)).x;
                EXPECT_NEAR(e, environment, 1e-2);
                EXPECT_LE(environment, 1.0 + 1e-4);
                if (coatRoughness <= 0.25f && nDotV >= 0.5) {
                    EXPECT_GT(e, 0.98);
                }
            }
        }
    }
}

TEST(MaterialLobesTest, ClearcoatFresnelIsTheCoatIorsSchlickAtNormalV)
{
    EXPECT_NEAR(clearcoatFresnel(1.0f), 0.04f, 1e-7f);
    EXPECT_NEAR(clearcoatFresnel(0.0f), 1.0f, 1e-7f);
    EXPECT_NEAR(clearcoatFresnel(0.5f), 0.04f + 0.96f / 32.0f, 1e-6f);
    EXPECT_FLOAT_EQ(clearcoatBaseWeight(0.0f, 0.2f), 1.0f); // no coat, the base untouched
    EXPECT_FLOAT_EQ(clearcoatBaseWeight(1.0f, 0.0f), 0.0f); // all reflected at grazing
    // The coat's own normal decides: light below the coat's horizon gets no coat lobe.
    EXPECT_EQ(clearcoatBrdf({1, 0, 0}, N, normalize(Vec3{-1, 0, 1}), 1.0f, 0.5f), 0.0f);
}

// ---- Sheen -------------------------------------------------------------------------------

// The Charlie distribution is a distribution of normals: its projected area is 1.
TEST(MaterialLobesTest, CharlieDistributionIsNormalised)
{
    for (const float roughness : {0.1f, 0.3f, 0.6f, 1.0f}) {
        const double area = integrateHemisphere(
            [&](Vec3 h) { return static_cast<double>(sheenDistributionCharlie(h.z, roughness)); }, 4096, 4);
        EXPECT_NEAR(area, 1.0, 2e-3) << "roughness " << roughness;
    }
}

// White sheen over black: the lobe alone reflects at most what came in, at every roughness,
// from the normal down to 3 degrees above the horizon. Below that, at sheen roughness under 0.2,
// the Lambda fit overshoots (up to 1.6): the table's clamp covers it, checked below.
TEST(MaterialLobesTest, SheenOverBlackStaysBelowOne)
{
    for (const float roughness : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        for (const double nDotV : {0.05, 0.1, 0.2, 0.5, 0.8, 1.0}) {
            const Vec3 v = viewAt(nDotV);
            const double e = integrateHemisphere(
                [&](Vec3 l) {
                    return static_cast<double>(sheenBrdf(N, v, l, {1, 1, 1}, roughness).x);
                },
                256, 256);
            EXPECT_LE(e, 1.0) << "roughness " << roughness << ", n.v " << nDotV;
            EXPECT_GT(e, 0.0);
        }
    }
    for (const float albedo : sheenAlbedoTable().values) {
        ASSERT_GE(albedo, 0.0f);
        ASSERT_LE(albedo, 1.0f);
    }
}

// The table holds the directional albedo at its texel centres, resolved: a finer quadrature
// agrees with it, and the lookup between centres interpolates.
TEST(MaterialLobesTest, SheenAlbedoTableHoldsTheResolvedAlbedo)
{
    const SheenAlbedoTable& table = sheenAlbedoTable();
    for (const uint32_t y : {0u, 5u, 15u, 31u}) {
        for (const uint32_t x : {0u, 3u, 16u, 31u}) {
            const float mu = (x + 0.5f) / SHEEN_TABLE_SIZE;
            const float roughness = (y + 0.5f) / SHEEN_TABLE_SIZE;
            const double fine = sheenDirectionalAlbedo(mu, roughness, 256);
            SCOPED_TRACE("mu " + std::to_string(mu) + ", roughness " + std::to_string(roughness));
            EXPECT_NEAR(table.values[y * SHEEN_TABLE_SIZE + x], std::min(fine, 1.0), 0.01 * fine + 1e-4);
            EXPECT_FLOAT_EQ(sheenAlbedo(table, mu, roughness), table.values[y * SHEEN_TABLE_SIZE + x]);
        }
    }
    const float between = sheenAlbedo(table, 1.0f / SHEEN_TABLE_SIZE, 0.5f / SHEEN_TABLE_SIZE);
    EXPECT_FLOAT_EQ(between, 0.5f * (table.values[0] + table.values[1]));
}

// Sheen over a white Lambertian base with the albedo scaling: the layer adds sheen only by
// taking it from the base, so the furnace stays at or below 1; the environment form gives
// exactly 1 for white sheen over white.
TEST(MaterialLobesTest, SheenAlbedoScalingKeepsAWhiteBaseBelowOne)
{
    const SheenAlbedoTable& table = sheenAlbedoTable();
    for (const float roughness : {0.1f, 0.4f, 0.8f, 1.0f}) {
        for (const Vec3 color : {Vec3{1, 1, 1}, Vec3{1.0f, 0.3f, 0.1f}}) {
            for (const double nDotV : {0.1, 0.5, 1.0}) {
                const Vec3 v = viewAt(nDotV);
                const float albedoV = sheenAlbedo(table, static_cast<float>(nDotV), roughness);
                const double e = integrateHemisphere(
                    [&](Vec3 l) {
                        const float scaling = sheenAlbedoScaling(color, albedoV, sheenAlbedo(table, l.z, roughness));
                        return sheenBrdf(N, v, l, color, roughness).x + scaling / PI_D;
                    },
                    128, 256);
                EXPECT_LE(e, 1.0 + 2e-3) << "roughness " << roughness << ", n.v " << nDotV;
                const SheenEnvironment env = sheenEnvironment(color, albedoV, {PI, PI, PI});
                EXPECT_LE(env.sheen.x + env.baseScale, 1.0f + 1e-6f);
            }
        }
    }
    const SheenEnvironment white = sheenEnvironment({1, 1, 1}, 0.3f, {PI, PI, PI});
    EXPECT_NEAR(white.sheen.x + white.baseScale, 1.0f, 1e-6f);
    // No sheen colour: the base is untouched.
    EXPECT_FLOAT_EQ(sheenAlbedoScaling({0, 0, 0}, 0.4f, 0.2f), 1.0f);
}

// ---- Iridescence -------------------------------------------------------------------------

// The thin-film Fresnel in double, written from the formula: Schlick at each interface, the
// phase shifts, the Airy sum's first two orders with the sensitivity's Gaussian fit in XYZ
// taken to Rec. 709.
std::array<double, 3> thinFilmReference(double outsideIor, double filmIor, std::array<double, 3> baseF0,
                                        double thickness, double cos1)
{
    auto schlick = [](double f0, double c) { return f0 + (1.0 - f0) * std::pow(1.0 - c, 5.0); };
    auto f0Of = [](double nt, double ni) { return std::pow((nt - ni) / (nt + ni), 2.0); };
    const double sin2Sq = std::pow(outsideIor / filmIor, 2.0) * (1.0 - cos1 * cos1);
    const double cos2 = std::sqrt(1.0 - sin2Sq);
    const double r12 = schlick(f0Of(filmIor, outsideIor), cos1);
    const double t121 = 1.0 - r12;
    const double phi21 = PI_D - (filmIor < outsideIor ? PI_D : 0.0);
    const double opd = 2.0 * filmIor * thickness * cos2;

    // Per component the Gaussian's Fourier transform at phase 2 pi D / lambda, lambda in metres.
    auto xyzAt = [](double opdNm, std::array<double, 3> shift) {
        const double phase = 2.0 * PI_D * opdNm * 1e-9;
        const double val[3] = {5.4856e-13, 4.4201e-13, 5.2481e-13};
        const double pos[3] = {1.6810e6, 1.7953e6, 2.2084e6};
        const double var[3] = {4.3278e9, 9.3046e9, 6.6121e9};
        std::array<double, 3> xyz{};
        for (int c = 0; c < 3; ++c) {
            xyz[c] = val[c] * std::sqrt(2.0 * PI_D * var[c]) * std::cos(pos[c] * phase + shift[c]) *
                     std::exp(-phase * phase * var[c]);
        }
        xyz[0] += 9.7470e-14 * std::sqrt(2.0 * PI_D * 4.5282e9) * std::cos(2.2399e6 * phase + shift[0]) *
                  std::exp(-4.5282e9 * phase * phase);
        for (double& c : xyz) {
            c /= 1.0685e-7;
        }
        const double m[3][3] = {{3.2404542, -1.5371385, -0.4985314},
                                {-0.9692660, 1.8760108, 0.0415560},
                                {0.0556434, -0.2040259, 1.0572252}};
        std::array<double, 3> rgb{};
        for (int r = 0; r < 3; ++r) {
            rgb[r] = m[r][0] * xyz[0] + m[r][1] * xyz[1] + m[r][2] * xyz[2];
        }
        return rgb;
    };

    std::array<double, 3> out{};
    std::array<double, 3> r23{}, phi{}, r123{};
    for (int c = 0; c < 3; ++c) {
        const double s = std::sqrt(std::min(baseF0[c], 0.9999));
        const double baseIor = (1.0 + s) / (1.0 - s);
        r23[c] = schlick(f0Of(baseIor, filmIor), cos2);
        phi[c] = phi21 + (baseIor < filmIor ? PI_D : 0.0);
        r123[c] = std::clamp(r12 * r23[c], 1e-5, 0.9999);
    }
    for (int c = 0; c < 3; ++c) {
        const double rs = t121 * t121 * r23[c] / (1.0 - r123[c]);
        double sum = r12 + rs;
        for (int order = 1; order <= 2; ++order) {
            const double cm = (rs - t121) * std::pow(std::sqrt(r123[c]), order);
            const auto sm = xyzAt(order * opd, {order * phi[0], order * phi[1], order * phi[2]});
            sum += cm * 2.0 * sm[c];
        }
        out[c] = std::max(sum, 0.0);
    }
    return out;
}

TEST(MaterialLobesTest, ThinFilmFresnelMatchesTheFormulaInDouble)
{
    const std::array<Vec3, 2> bases = {Vec3{0.04f, 0.04f, 0.04f}, Vec3{1.0f, 0.71f, 0.29f}}; // glass, gold
    int coloured = 0;
    for (const Vec3 base : bases) {
        for (const float thickness : {300.0f, 800.0f, 450.0f}) {
            for (const float filmIor : {1.3f, 2.0f}) {
                for (const float cosTheta : {1.0f, 0.7f, 0.2f}) {
                    SCOPED_TRACE("thickness " + std::to_string(thickness) + ", film ior " + std::to_string(filmIor) +
                                 ", cos " + std::to_string(cosTheta) + ", base " + std::to_string(base.y));
                    const Vec3 got = iridescenceFresnel(1.0f, filmIor, base, thickness, cosTheta);
                    const auto want = thinFilmReference(1.0, filmIor, {base.x, base.y, base.z}, thickness, cosTheta);
                    expectVecNear(got, {float(want[0]), float(want[1]), float(want[2])}, 2e-5f);
                    EXPECT_LE(maxComponent(got), 1.5f);
                    coloured += std::abs(got.x - got.z) > 0.01f ? 1 : 0;
                }
            }
        }
    }
    // The film colours what it reflects: most cases differ between red and blue.
    EXPECT_GT(coloured, 18);
}

TEST(MaterialLobesTest, ThinFilmVanishesWithoutThicknessOrFactor)
{
    const Vec3 f0{0.04f, 0.04f, 0.04f};
    for (const float cosTheta : {1.0f, 0.5f, 0.1f}) {
        const Vec3 plain = fresnelSchlickF90(f0, 1.0f, cosTheta);
        expectVecNear(iridescenceFresnel(1.0f, 1.3f, f0, 0.0f, cosTheta), plain, 0.0f);
        const Vec3 film = iridescenceFresnel(1.0f, 1.3f, f0, 300.0f, cosTheta);
        expectVecNear(mixIridescence(plain, film, 0.0f), plain, 0.0f);
        expectVecNear(mixIridescence(plain, film, 1.0f), film, 1e-7f);
    }
    // A film denser than the outside seen at a grazing angle from a denser outside: total
    // internal reflection.
    expectVecNear(iridescenceFresnel(2.0f, 1.2f, f0, 300.0f, 0.1f), {1, 1, 1}, 0.0f);
    EXPECT_FLOAT_EQ(iridescenceThickness(100.0f, 400.0f, 0.5f), 250.0f);
}

// ---- Anisotropy --------------------------------------------------------------------------

TEST(MaterialLobesTest, AnisotropyZeroIsTheIsotropicLobe)
{
    const float alpha = 0.3f * 0.3f;
    const AnisotropicFrame frame = anisotropicFrame(N, {1, 0, 0}, {0, 1, 0}, {1, 0}, 0.0f, alpha);
    for (const Vec3 l : {Vec3{0, 0, 1}, normalize(Vec3{1, 2, 1}), normalize(Vec3{-2, 0.5f, 0.3f})}) {
        const Vec3 v = normalize(Vec3{0.3f, -0.4f, 0.8f});
        const Vec3 h = normalize(v + l);
        const float iso =
            ibl::distributionGgx(dot(N, h), alpha) * ibl::visibilitySmithGgxCorrelated(dot(N, v), l.z, alpha);
        EXPECT_NEAR(anisotropicSpecular(N, v, l, frame), iso, 1e-5f * iso);
    }
}

TEST(MaterialLobesTest, AnisotropicDistributionIsNormalisedAndConservesEnergy)
{
    const float alpha = 0.3f * 0.3f;
    for (const float strength : {0.5f, 0.9f}) {
        const AnisotropicFrame frame =
            anisotropicFrame(N, {1, 0, 0}, {0, 1, 0}, anisotropyDirection(0.6f, {1, 0}), strength, alpha);
        EXPECT_GT(frame.alphaT, frame.alphaB);
        const double area = integrateHemisphere(
            [&](Vec3 h) {
                return static_cast<double>(
                    distributionGgxAnisotropic(h.z, dot(frame.t, h), dot(frame.b, h), frame.alphaT, frame.alphaB));
            },
            1024, 1024);
        EXPECT_NEAR(area, 1.0, 2e-3) << "strength " << strength;
        for (const double nDotV : {0.2, 0.7, 1.0}) {
            const Vec3 v = viewAt(nDotV);
            const double e = integrateHemisphere(
                [&](Vec3 l) { return static_cast<double>(anisotropicSpecular(N, v, l, frame)); }, 512, 512);
            EXPECT_LE(e, 1.0 + 1e-3) << "strength " << strength << ", n.v " << nDotV;
            EXPECT_GT(e, 0.5);
        }
    }
}

TEST(MaterialLobesTest, AnisotropyDirectionTurnsWithTheRotation)
{
    const Vec2 quarter = anisotropyDirection(0.5f * PI, {1, 0});
    EXPECT_NEAR(quarter.x, 0.0f, 1e-6f);
    EXPECT_NEAR(quarter.y, 1.0f, 1e-6f);
    const AnisotropicFrame frame = anisotropicFrame(N, {1, 0, 0}, {0, 1, 0}, quarter, 1.0f, 0.04f);
    expectVecNear(frame.t, {0, 1, 0}, 1e-6f);
    expectVecNear(frame.b, {-1, 0, 0}, 1e-6f);
    EXPECT_FLOAT_EQ(frame.alphaT, 1.0f);
    EXPECT_FLOAT_EQ(frame.alphaB, 0.04f);
}

// ---- Transmission, volume, dispersion ----------------------------------------------------

TEST(MaterialLobesTest, RefractionFollowsSnellAndReportsTotalInternalReflection)
{
    struct Case {
        float degrees;
        float eta;
        bool reflected;
    };
    const Case cases[] = {{0, 1 / 1.5f, false}, {30, 1 / 1.5f, false}, {60, 1 / 1.5f, false}, {89, 1 / 1.5f, false},
                          {30, 1.0f, false},    {40, 1.5f, false},     {45, 1.5f, true},      {80, 1.5f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.degrees) + " degrees, eta " + std::to_string(c.eta));
        const float a = c.degrees * PI / 180.0f;
        const Vec3 incident{std::sin(a), 0.0f, -std::cos(a)};
        const Refraction r = refractDirection(incident, N, c.eta);
        EXPECT_EQ(r.totalInternalReflection, c.reflected);
        if (c.reflected) {
            continue;
        }
        EXPECT_NEAR(length(r.direction), 1.0f, 1e-5f);
        EXPECT_LT(r.direction.z, 0.0f);                         // through the surface
        EXPECT_NEAR(r.direction.x, c.eta * std::sin(a), 1e-5f); // n1 sin(t1) = n2 sin(t2)
        EXPECT_NEAR(r.direction.y, 0.0f, 1e-6f);
    }
    expectVecNear(refractDirection(normalize(Vec3{1, 2, -3}), N, 1.0f).direction, normalize(Vec3{1, 2, -3}), 1e-6f);
}

TEST(MaterialLobesTest, BeerLambertAttenuation)
{
    const float inf = std::numeric_limits<float>::infinity();
    expectVecNear(volumeAttenuation({0.5f, 0.5f, 0.5f}, 1.0f, 2.0f), {0.25f, 0.25f, 0.25f}, 1e-6f);
    expectVecNear(volumeAttenuation({0.25f, 0.5f, 1.0f}, 2.0f, 1.0f), {0.5f, std::sqrt(0.5f), 1.0f}, 1e-6f);
    expectVecNear(volumeAttenuation({0.1f, 0.2f, 0.3f}, inf, 5.0f), {1, 1, 1}, 0.0f);
    expectVecNear(volumeAttenuation({0.1f, 0.2f, 0.3f}, 1.0f, 0.0f), {1, 1, 1}, 0.0f);
    expectVecNear(volumeAttenuation({0.0f, 1.0f, 0.5f}, 1.0f, 1.0f), {0.0f, 1.0f, 0.5f}, 1e-6f);
}

// The rough BTDF with the mirrored light is the reflection lobe at the ior-scaled roughness:
// its transmitted energy equals that lobe's albedo A + B and stays below 1.
TEST(MaterialLobesTest, RoughTransmissionConservesEnergy)
{
    for (const float ior : {1.5f, 1.25f}) {
        const float roughness = 0.6f;
        for (const double nDotV : {0.2, 0.6, 1.0}) {
            const Vec3 v = viewAt(nDotV);
            const double e = integrateHemisphere(
                [&](Vec3 l) { return static_cast<double>(transmissionBtdf(N, v, l, roughness, ior)); }, 512, 512, true);
            const ibl::BrdfScaleBias ab =
                ibl::integrateBrdf(static_cast<float>(nDotV), transmissionRoughness(roughness, ior), 1024);
            EXPECT_LE(e, 1.0 + 1e-3) << "ior " << ior << ", n.v " << nDotV;
            EXPECT_NEAR(e, ab.a + ab.b, 1e-2) << "ior " << ior << ", n.v " << nDotV;
        }
    }
    // Light on the viewer's side is not transmitted.
    EXPECT_EQ(transmissionBtdf(N, N, normalize(Vec3{1, 0, 1}), 0.5f, 1.5f), 0.0f);
}

// ior 1 bends nothing and blurs nothing: the refracted ray goes straight on, the lobe's
// roughness is 0, and with F0 = 0 head-on everything passes through.
TEST(MaterialLobesTest, IorOneTransmitsStraightThrough)
{
    EXPECT_EQ(transmissionRoughness(0.8f, 1.0f), 0.0f);
    const DielectricFresnel d = dielectricFresnel(1.0f, {1, 1, 1}, 1.0f);
    for (const double nDotV : {1.0, 0.8, 0.5}) {
        const Vec3 v = viewAt(nDotV);
        const Refraction r = refractDirection(-v, N, 1.0f);
        ASSERT_FALSE(r.totalInternalReflection);
        expectVecNear(r.direction, -v, 1e-6f);
        // The narrow lobe by importance sampling: half vectors drawn by GGX, light mirrored
        // below, each sample weighted by (1 - F) f |n.l| / pdf.
        const float alpha = MIN_PERCEPTUAL_ROUGHNESS * MIN_PERCEPTUAL_ROUGHNESS;
        double transmitted = 0.0, reflected = 0.0;
        const uint32_t count = 4096;
        for (uint32_t i = 0; i < count; ++i) {
            const Vec3 h = ibl::importanceSampleGgx(ibl::hammersley(i, count), alpha);
            const float vDotH = dot(v, h);
            const Vec3 mirrored = h * (2.0f * vDotH) - v;
            if (mirrored.z <= 0.0f || vDotH <= 0.0f) {
                continue;
            }
            const Vec3 l{mirrored.x, mirrored.y, -mirrored.z};
            // The pdf from the half vector the BTDF itself rebuilds, so float rounding of the
            // narrow D cancels.
            const Vec3 rebuilt = normalize(v + mirrored);
            const double pdf = ibl::distributionGgx(rebuilt.z, alpha) * rebuilt.z / (4.0 * vDotH);
            const float f = fresnelSchlickF90(d.f0, d.f90, vDotH).x;
            transmitted += (1.0 - f) * transmissionBtdf(N, v, l, 0.8f, 1.0f) * mirrored.z / pdf;
            reflected += f * ibl::visibilitySmithGgxCorrelated(static_cast<float>(nDotV), mirrored.z, alpha) * 4.0 *
                         vDotH * mirrored.z / h.z;
        }
        transmitted /= count;
        reflected /= count;
        EXPECT_LE(transmitted + reflected, 1.0 + 1e-3) << "n.v " << nDotV;
        if (nDotV == 1.0) {
            EXPECT_NEAR(transmitted, 1.0, 2e-3);
        } else {
            EXPECT_GT(transmitted, 0.96) << "n.v " << nDotV;
        }
    }
}

TEST(MaterialLobesTest, DispersionSpreadsTheIorByTheAbbeNumber)
{
    expectVecNear(dispersionIors(1.5f, 0.0f), {1.5f, 1.5f, 1.5f}, 0.0f);
    expectVecNear(dispersionIors(1.5f, 1.0f), {1.4875f, 1.5f, 1.5125f}, 1e-6f);
    // Blue minus red is (ior - 1) / V at the Abbe number V = 20 / dispersion.
    for (const float dispersion : {0.5f, 2.0f, 5.0f}) {
        const Vec3 iors = dispersionIors(2.0f, dispersion);
        EXPECT_NEAR(iors.z - iors.x, (2.0f - 1.0f) / (20.0f / dispersion), 1e-6f);
        EXPECT_FLOAT_EQ(iors.y, 2.0f);
    }
    // Air does not disperse.
    expectVecNear(dispersionIors(1.0f, 3.0f), {1, 1, 1}, 0.0f);
}

} // namespace
