#include "ToneCurves.h"

#include <gtest/gtest.h>

namespace {

constexpr ToneCurve ALL_CURVES[] = {ToneCurve::Aces, ToneCurve::Neutral, ToneCurve::Agx, ToneCurve::Linear};

void expectVecNear(Vec3 got, Vec3 want, float eps)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

TEST(ToneCurves, NamesParseToTheirCurves)
{
    EXPECT_EQ(parseToneCurve("aces"), ToneCurve::Aces);
    EXPECT_EQ(parseToneCurve("neutral"), ToneCurve::Neutral);
    EXPECT_EQ(parseToneCurve("agx"), ToneCurve::Agx);
    EXPECT_EQ(parseToneCurve("linear"), ToneCurve::Linear);
    EXPECT_EQ(parseToneCurve("ACES"), std::nullopt);
    EXPECT_EQ(parseToneCurve(""), std::nullopt);
    EXPECT_EQ(parseToneCurve("filmic"), std::nullopt);
}

TEST(ToneCurves, NeutralKeepsColoursBelowTheCompressionStartButForTheToe)
{
    struct Case {
        Vec3 in;
        Vec3 out;
    };
    const Case cases[] = {
        {{0.5f, 0.3f, 0.2f}, {0.46f, 0.26f, 0.16f}},    // smallest channel >= 0.08: offset 0.04
        {{0.7f, 0.5f, 0.04f}, {0.67f, 0.47f, 0.01f}},   // offset x - 6.25 x^2 = 0.03
        {{0.79f, 0.79f, 0.79f}, {0.75f, 0.75f, 0.75f}}, // just below 0.76 after the offset
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        expectVecNear(pbrNeutral(c.in), c.out, 1e-6f);
    }
    // Above it the peak is compressed toward 1 and the colour pulled toward grey.
    Vec3 bright = pbrNeutral({4.0f, 1.0f, 0.5f});
    EXPECT_GT(bright.x, 0.95f);
    EXPECT_LT(bright.x, 1.0f);
    EXPECT_GT(bright.z / bright.x, 0.46f / 3.96f);
}

TEST(ToneCurves, EveryCurveMapsBlackToBlackAndBrightToWhite)
{
    for (ToneCurve curve : ALL_CURVES) {
        SCOPED_TRACE(static_cast<int>(curve));
        expectVecNear(applyToneCurve(curve, {0.0f, 0.0f, 0.0f}), {0.0f, 0.0f, 0.0f}, 1e-3f);
        expectVecNear(applyToneCurve(curve, {-1.0f, -1.0f, -1.0f}), {0.0f, 0.0f, 0.0f}, 1e-3f);
        Vec3 white = applyToneCurve(curve, {1000.0f, 1000.0f, 1000.0f});
        EXPECT_GT(white.y, 0.99f);
        EXPECT_LE(white.y, 1.0f);
    }
    // The filmic curves keep their shapes at mid-grey and 1; linear only clamps.
    EXPECT_NEAR(acesFilmic({0.18f, 0.18f, 0.18f}).x, 0.267f, 0.005f);
    EXPECT_NEAR(acesFilmic({1.0f, 1.0f, 1.0f}).x, 0.804f, 0.005f);
    expectVecNear(linearClamp({0.25f, 1.5f, -0.5f}), {0.25f, 1.0f, 0.0f}, 0.0f);
    // AgX renders mid-grey as a display mid-tone and holds a grey input grey.
    Vec3 grey = agx({0.18f, 0.18f, 0.18f});
    EXPECT_GT(grey.x, 0.1f);
    EXPECT_LT(grey.x, 0.4f);
    EXPECT_NEAR(grey.x, grey.z, 1e-3f);
}

TEST(ToneCurves, EveryCurveIsMonotonePerChannel)
{
    for (ToneCurve curve : ALL_CURVES) {
        SCOPED_TRACE(static_cast<int>(curve));
        // Red sweeps 2^-12 .. 2^8 over fixed green and blue; its output never falls.
        Vec3 previous = applyToneCurve(curve, {0.0f, 0.3f, 0.05f});
        for (int step = 0; step <= 200; ++step) {
            float red = std::exp2(-12.0f + 0.1f * step);
            Vec3 current = applyToneCurve(curve, {red, 0.3f, 0.05f});
            EXPECT_GE(current.x, previous.x - 1e-6f) << "red " << red;
            previous = current;
        }
    }
}

} // namespace
