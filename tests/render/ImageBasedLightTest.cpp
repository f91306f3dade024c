#include "ImageBasedLight.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace ibl;

namespace {

constexpr double PI_D = 3.14159265358979323846;

// An equirectangular image of radiance(direction) at the texel centres; the vector must
// outlive the view.
struct TestImage {
    std::vector<float> rgb;
    EquirectangularImage view;
};

TestImage makeImage(uint32_t width, uint32_t height, const std::function<Vec3(Vec3)>& radiance)
{
    TestImage image;
    image.rgb.resize(3 * static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            Vec3 c = radiance(equirectangularDirection((x + 0.5f) / width, (y + 0.5f) / height));
            float* p = &image.rgb[3 * (static_cast<size_t>(y) * width + x)];
            p[0] = c.x;
            p[1] = c.y;
            p[2] = c.z;
        }
    }
    image.view = {width, height, image.rgb};
    return image;
}

void expectVecNear(Vec3 got, Vec3 want, float eps)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// Normals spread over the sphere: the axes and the eight diagonals.
std::vector<Vec3> testNormals()
{
    std::vector<Vec3> normals = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 8; ++i) {
        normals.push_back(normalize(Vec3{i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f}));
    }
    return normals;
}

// (A, B) by a midpoint rule over the light direction's hemisphere, in double, with the lobe
// of pbr.glsl: A = integral of D V (1 - Fc) n.l, B = integral of D V Fc n.l.
BrdfScaleBias brdfByQuadrature(double nDotV, double roughness)
{
    const int thetaSteps = 1024;
    const int phiSteps = 1024; // over [0, pi]: the lobe is symmetric about the plane of v
    double alpha = roughness * roughness;
    double a2 = alpha * alpha;
    Vec3d v = {std::sqrt(1.0 - nDotV * nDotV), 0.0, nDotV};
    double a = 0.0;
    double b = 0.0;
    double dTheta = 0.5 * PI_D / thetaSteps;
    double dPhi = PI_D / phiSteps;
    for (int i = 0; i < thetaSteps; ++i) {
        double theta = (i + 0.5) * dTheta;
        for (int j = 0; j < phiSteps; ++j) {
            double phi = (j + 0.5) * dPhi;
            Vec3d l = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
            Vec3d h = normalize(v + l);
            double nDotL = l.z;
            double d = h.z * h.z * (a2 - 1.0) + 1.0;
            double distribution = a2 / (PI_D * d * d);
            double ggxV = nDotL * std::sqrt(nDotV * nDotV * (1.0 - a2) + a2);
            double ggxL = nDotV * std::sqrt(nDotL * nDotL * (1.0 - a2) + a2);
            double visibility = 0.5 / (ggxV + ggxL);
            double fc = std::pow(1.0 - dot(v, h), 5.0);
            double w = distribution * visibility * nDotL * std::sin(theta) * dTheta * dPhi * 2.0;
            a += (1.0 - fc) * w;
            b += fc * w;
        }
    }
    return {static_cast<float>(a), static_cast<float>(b)};
}

TEST(ImageBasedLightSampling, HammersleyAndGgxSamplesMatchTheirFormulas)
{
    EXPECT_EQ(hammersley(0, 4).y, 0.0f);
    EXPECT_EQ(hammersley(1, 4).x, 0.25f);
    EXPECT_EQ(hammersley(1, 4).y, 0.5f);
    EXPECT_EQ(hammersley(2, 4).y, 0.25f);
    EXPECT_EQ(hammersley(3, 4).y, 0.75f);
    // xi.y = 0 is the lobe's peak; alpha = 1 makes cos(theta) = sqrt(1 - xi.y).
    expectVecNear(importanceSampleGgx({0.3f, 0.0f}, 0.5f), {0.0f, 0.0f, 1.0f}, 1e-6f);
    EXPECT_NEAR(importanceSampleGgx({0.0f, 0.75f}, 1.0f).z, 0.5f, 1e-6f);
    expectVecNear(importanceSampleGgx({0.25f, 0.75f}, 1.0f), {0.0f, std::sqrt(0.75f), 0.5f}, 1e-6f);
    // The tangent frame keeps +Z on the normal, near the pole too.
    for (Vec3 n : {Vec3{0, 0, 1}, Vec3{0, 0, -1}, normalize(Vec3{1, 2, 3})}) {
        expectVecNear(tangentToWorld({0.0f, 0.0f, 1.0f}, n), n, 1e-6f);
        EXPECT_NEAR(length(tangentToWorld(normalize(Vec3{0.3f, -0.4f, 0.5f}), n)), 1.0f, 1e-6f);
        EXPECT_NEAR(dot(tangentToWorld({0.6f, 0.0f, 0.8f}, n), n), 0.8f, 1e-6f);
    }
}

TEST(ImageBasedLightBrdf, TableMatchesQuadratureOfTheLobe)
{
    // 1024 low-discrepancy samples against a 1024 x 1024 midpoint rule; the table's error is
    // largest at grazing view, where many samples fall below the horizon (0.009 in A at
    // roughness 0.5, n.v 0.1; B, which only the grazing tail feeds, within 0.0003).
    for (float roughness : {0.25f, 0.5f, 0.75f, 1.0f}) {
        for (float nDotV : {0.1f, 0.3f, 0.6f, 1.0f}) {
            BrdfScaleBias table = integrateBrdf(nDotV, roughness, 1024);
            BrdfScaleBias reference = brdfByQuadrature(nDotV, roughness);
            EXPECT_NEAR(table.a, reference.a, 0.015f) << "roughness " << roughness << ", n.v " << nDotV;
            EXPECT_NEAR(table.b, reference.b, 0.001f) << "roughness " << roughness << ", n.v " << nDotV;
        }
    }
}

TEST(ImageBasedLightBrdf, TableStaysWithinTheLobesEnergy)
{
    for (float roughness : {0.0f, 0.05f, 0.25f, 0.5f, 0.75f, 1.0f}) {
        for (float nDotV : {0.0f, 0.05f, 0.25f, 0.5f, 0.75f, 1.0f}) {
            BrdfScaleBias t = integrateBrdf(nDotV, roughness, 512);
            EXPECT_GE(t.a, 0.0f);
            EXPECT_GE(t.b, 0.0f);
            // Each sample's weight can pass 1; the estimate may overshoot by its noise.
            EXPECT_LE(t.a + t.b, 1.0f + 1e-3f) << "roughness " << roughness << ", n.v " << nDotV;
        }
    }
    // A mirror reflects everything, with the Fresnel tail (1 - n.v)^5 in B: none head-on.
    for (float nDotV : {0.2f, 0.5f, 1.0f}) {
        BrdfScaleBias mirror = integrateBrdf(nDotV, 0.0f, 64);
        EXPECT_NEAR(mirror.a + mirror.b, 1.0f, 1e-5f);
        EXPECT_NEAR(mirror.b, std::pow(1.0f - nDotV, 5.0f), 1e-5f);
    }
    EXPECT_LT(integrateBrdf(1.0f, 0.1f, 512).b, 1e-3f);
    // A rough lobe loses energy to shadowing: what the compensation below puts back.
    BrdfScaleBias rough = integrateBrdf(0.5f, 1.0f, 1024);
    EXPECT_LT(rough.a + rough.b, 0.85f);
}

TEST(ImageBasedLightBrdf, WhiteFurnaceKeepsEnergyWithMultipleScattering)
{
    // Radiance 1 everywhere: the prefiltered radiance is 1 and irradiance / pi is 1. The
    // compensation returns the lobe's lost energy 1 - (A + B) with a Fresnel average that is 1
    // for f0 = 1, and the diffuse weight takes what specular leaves, so both come out at 1 to
    // rounding, well inside the 3% (metal) and 5% (dielectric) the shading can afford.
    struct Case {
        const char* name;
        Vec3 f0;
        Vec3 diffuseColor;
    };
    const Case cases[] = {
        {"white metal", {1, 1, 1}, {0, 0, 0}},
        {"white dielectric", {0.04f, 0.04f, 0.04f}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        for (float roughness : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
            for (float nDotV : {0.1f, 0.5f, 1.0f}) {
                EnvironmentWeights w =
                    environmentWeights(integrateBrdf(nDotV, roughness, 1024), c.f0, c.diffuseColor, nDotV, roughness);
                Vec3 furnace = w.specular + w.diffuse;
                EXPECT_NEAR(furnace.x, 1.0f, 1e-4f) << c.name << ", roughness " << roughness << ", n.v " << nDotV;
                EXPECT_NEAR(furnace.z, 1.0f, 1e-4f) << c.name << ", roughness " << roughness << ", n.v " << nDotV;
            }
        }
    }
}

TEST(ImageBasedLightBrdf, WeightsReduceToFresnelForAMirrorSeenHeadOn)
{
    // n.v = 1, roughness 0: A = 1, B = 0, nothing lost, so specular = f0 and diffuse the rest.
    EnvironmentWeights w =
        environmentWeights(integrateBrdf(1.0f, 0.0f, 64), {0.04f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.0f}, 1.0f, 0.0f);
    expectVecNear(w.specular, {0.04f, 0.5f, 1.0f}, 1e-5f);
    expectVecNear(w.diffuse, {0.48f, 0.25f, 0.0f}, 1e-5f);
    // A rough coloured metal gains more where it reflects more: multiple scattering saturates.
    BrdfScaleBias rough = integrateBrdf(0.5f, 1.0f, 1024);
    EnvironmentWeights gold = environmentWeights(rough, {1.0f, 0.7f, 0.3f}, {0, 0, 0}, 0.5f, 1.0f);
    float singleRed = rough.a + rough.b;         // kS = f0 = 1 at roughness 1
    float singleBlue = 0.3f * rough.a + rough.b; // kS = f0 = 0.3
    EXPECT_NEAR(gold.specular.x, 1.0f, 1e-5f);
    EXPECT_GT(gold.specular.z, singleBlue);
    EXPECT_GT(gold.specular.x / gold.specular.z, singleRed / singleBlue);
}

TEST(ImageBasedLightMapping, EquirectangularUvMatchesTheSkySphere)
{
    struct Case {
        Vec3 dir;
        Vec2 uv;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0.0f, 0.5f}},
        {{0, 0, -1}, {0.25f, 0.5f}},
        {{-1, 0, 0}, {0.5f, 0.5f}},
        {{0, 0, 1}, {0.75f, 0.5f}},
        {{0, 1, 0}, {0.0f, 0.0f}},
        {{0, -1, 0}, {0.0f, 1.0f}},
        {normalize(Vec3{1, 1, 0}), {0.0f, 0.25f}},
    };
    for (const Case& c : cases) {
        Vec2 uv = equirectangularUv(c.dir);
        EXPECT_NEAR(uv.x, c.uv.x, 1e-6f);
        EXPECT_NEAR(uv.y, c.uv.y, 1e-6f);
    }
    for (Vec3 n : testNormals()) {
        Vec2 uv = equirectangularUv(n);
        expectVecNear(equirectangularDirection(uv.x, uv.y), n, 1e-5f);
    }
}

TEST(ImageBasedLightIrradiance, UniformSkyGivesPiTimesItsRadiance)
{
    TestImage image = makeImage(64, 32, [](Vec3) { return Vec3{1.0f, 0.5f, 0.25f}; });
    IrradianceSh sh = projectIrradiance(image.view);
    const float pi = PI;
    for (Vec3 n : testNormals()) {
        // A 64 x 32 image samples the basis and the cosine at texel centres: 0.1% of E.
        expectVecNear(evaluateIrradiance(sh, n), Vec3{1.0f, 0.5f, 0.25f} * pi, 0.01f);
        expectVecNear(irradianceReference(image.view, n), Vec3{1.0f, 0.5f, 0.25f} * pi, 0.01f);
    }
}

TEST(ImageBasedLightIrradiance, LinearGradientIsExact)
{
    // L = 1 + 0.5 y lies in the first two bands: E(n) = pi + 0.5 (2 pi / 3) n.y, which nine
    // coefficients hold exactly; what remains is the image's sampling of y (0.1%).
    TestImage image = makeImage(128, 64, [](Vec3 d) { return Vec3{1.0f + 0.5f * d.y, 1.0f, 1.0f - 0.5f * d.y}; });
    IrradianceSh sh = projectIrradiance(image.view);
    for (Vec3 n : testNormals()) {
        float gradient = static_cast<float>(PI_D / 3.0) * n.y;
        float pi = PI;
        expectVecNear(evaluateIrradiance(sh, n), {pi + gradient, pi, pi - gradient}, 3e-3f);
    }
}

TEST(ImageBasedLightIrradiance, BrightCapStaysWithinTheNineCoefficientBound)
{
    // Truncated after band 2, the clamped-cosine kernel 1/4 + c/2 + (5/32)(3c^2 - 1) is off by
    // at most 3/32 (at c = 0), so |E_sh - E| <= (3/32) * integral of L over the sphere: the
    // worst case of a point light on the terminator. Both sums use the same texels.
    Vec3 capAxis = normalize(Vec3{0.3f, 0.8f, 0.5f});
    const float capCos = std::cos(0.35f); // about 20 degrees
    TestImage image = makeImage(256, 128, [&](Vec3 d) {
        return dot(d, capAxis) > capCos ? Vec3{20.0f, 10.0f, 5.0f} : Vec3{0.1f, 0.1f, 0.1f};
    });
    double power = 0.0;
    for (uint32_t y = 0; y < image.view.height; ++y) {
        for (uint32_t x = 0; x < image.view.width; ++x) {
            power += image.rgb[3 * (y * image.view.width + x)] * texelSolidAngle(image.view, y);
        }
    }
    const float bound = static_cast<float>(3.0 / 32.0 * power) + 1e-3f;
    IrradianceSh sh = projectIrradiance(image.view);
    std::vector<Vec3> normals = testNormals();
    normals.push_back(capAxis);
    normals.push_back(-capAxis);
    // Over 200 normals the error peaks at 0.37 of a 0.83 bound (E facing the cap: 7.7, 5% off).
    for (Vec3 n : normals) {
        EXPECT_NEAR(evaluateIrradiance(sh, n).x, irradianceReference(image.view, n).x, bound);
    }
}

TEST(ImageBasedLightPrefilter, UniformSkyIsUnchangedAtEveryRoughness)
{
    TestImage image = makeImage(64, 32, [](Vec3) { return Vec3{2.0f, 1.0f, 0.5f}; });
    for (float roughness : {0.1f, 0.5f, 1.0f}) {
        expectVecNear(prefilteredRadianceReference(image.view, normalize(Vec3{0.2f, 0.5f, -0.7f}), roughness),
                      {2.0f, 1.0f, 0.5f}, 1e-5f);
    }
}

TEST(ImageBasedLightPrefilter, SplitSkyBlendsTowardTheHorizonAsRoughnessGrows)
{
    // Sky above the horizon, ground below; r is 30 degrees above the horizon.
    const Vec3 sky = {1.0f, 0.0f, 0.0f};
    const Vec3 ground = {0.0f, 0.0f, 1.0f};
    TestImage image = makeImage(256, 128, [&](Vec3 d) { return d.y > 0.0f ? sky : ground; });
    Vec3 r = {std::cos(PI / 6), std::sin(PI / 6), 0.0f};
    // Nearly a mirror: the lobe stays far above the horizon.
    Vec3 sharp = prefilteredRadianceReference(image.view, r, 0.05f);
    expectVecNear(sharp, sky, 1e-4f);
    // At roughness 1 D is constant, leaving the cosine lobe around r, of which the part below
    // a plane at angle beta = 60 degrees from r's pole holds (1 - cos(beta)) / 2 = 1/4.
    Vec3 rough = prefilteredRadianceReference(image.view, r, 1.0f);
    expectVecNear(rough, {0.75f, 0.0f, 0.25f}, 0.01f);
    Vec3 between = prefilteredRadianceReference(image.view, r, 0.5f);
    EXPECT_LT(between.x, sharp.x - 0.001f);
    EXPECT_GT(between.x, rough.x + 0.01f);
    EXPECT_NEAR(between.x + between.z, 1.0f, 1e-5f);
}

} // namespace
