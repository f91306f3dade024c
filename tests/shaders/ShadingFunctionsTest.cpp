// The shaders' shading functions, evaluated on the device by a compute probe that includes
// the same GLSL files as the main pass and the composite pass.
#include "BufferManager.h"
#include "CommandManager.h"
#include "ComputeProbe.h"
#include "GpuTestEnvironment.h"
#include "ToneCurves.h"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Slots written by ShadingProbe.comp, in order.
enum Probe {
    RoundTrip0,
    RoundTripMidGrey,
    RoundTrip1,
    RoundTrip4,
    RoundTrip20,
    EncodedHuge,
    GgxIntegralRough02,
    GgxIntegralRough05,
    GgxIntegralRough10,
    WindowAtRange,
    WindowNearLight,
    ConeInsideInner,
    ConeOutsideOuter,
    ConeBetween,
    FresnelNormal,
    FresnelGrazing,
    SrgbRoundTrip,
    SrgbOfHalf,
    HeadOnWhiteDielectric,
    LightBelowHorizon,
    ToneOfBlack,
    ToneOfMidGrey,
    ToneOfOne,
    ToneOfHundred,
    ProbeCount
};

// After the fixed slots the test writes these inputs (TONE_INPUTS and TONE_INPUT_COUNT of the
// probe), and the probe writes each curve's results for all of them, curve by curve.
constexpr Vec3 TONE_INPUTS[] = {{0.0f, 0.0f, 0.0f}, {0.18f, 0.18f, 0.18f}, {0.5f, 0.3f, 0.2f},    {0.7f, 0.5f, 0.04f},
                                {1.0f, 1.0f, 1.0f}, {4.0f, 1.0f, 0.5f},    {100.0f, 20.0f, 1.0f}, {0.02f, 3.0f, 12.0f}};
constexpr int TONE_INPUT_COUNT = static_cast<int>(std::size(TONE_INPUTS));
constexpr ToneCurve PROBED_CURVES[] = {ToneCurve::Aces, ToneCurve::Neutral, ToneCurve::Agx, ToneCurve::Linear};
constexpr int TONE_RESULTS = ProbeCount + 3 * TONE_INPUT_COUNT;
constexpr int SLOT_COUNT = TONE_RESULTS + 3 * TONE_INPUT_COUNT * static_cast<int>(std::size(PROBED_CURVES));

class ShadingFunctionsTest : public GpuTest {
protected:
    // Runs the probe once; the results are shared by the tests below.
    static const std::vector<float>& results()
    {
        static const std::vector<float> values = runProbe();
        return values;
    }

private:
    static std::vector<float> runProbe()
    {
        CommandManager commands(*context);
        BufferManager buffers(*context, commands);
        vk::raii::Buffer resultBuffer = nullptr;
        vk::raii::DeviceMemory resultMemory = nullptr;
        const vk::DeviceSize bytes = sizeof(float) * SLOT_COUNT;
        buffers.createBuffer(bytes, vk::BufferUsageFlagBits::eStorageBuffer,
                             vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent,
                             resultBuffer, resultMemory);
        // NaN everywhere first, so a slot the probe forgets fails every comparison.
        auto* mapped = static_cast<float*>(resultMemory.mapMemory(0, VK_WHOLE_SIZE));
        for (int i = 0; i < SLOT_COUNT; ++i)
            mapped[i] = std::nanf("");
        for (int k = 0; k < TONE_INPUT_COUNT; ++k) {
            std::memcpy(&mapped[ProbeCount + 3 * k], &TONE_INPUTS[k], sizeof(Vec3));
        }

        const ProbeBinding binding = storageBinding(*resultBuffer);
        runComputeProbe(context->getDevice(), commands, SHADING_PROBE_SPV, std::span(&binding, 1), 1);
        std::vector<float> values(mapped, mapped + SLOT_COUNT);
        resultMemory.unmapMemory();
        return values;
    }
};

TEST_F(ShadingFunctionsTest, SceneColourEncodingRoundTripsHdrValues)
{
    const auto& r = results();
    EXPECT_NEAR(r[RoundTrip0], 0.0f, 1e-6f);
    EXPECT_NEAR(r[RoundTripMidGrey], 0.18f, 1e-4f);
    EXPECT_NEAR(r[RoundTrip1], 1.0f, 1e-4f);
    EXPECT_NEAR(r[RoundTrip4], 4.0f, 1e-3f);
    EXPECT_NEAR(r[RoundTrip20], 20.0f, 1e-2f);
    // The 8-bit sRGB target stores at most 1; the encoding keeps below it so decoding stays finite.
    EXPECT_LT(r[EncodedHuge], 1.0f);
    EXPECT_GT(r[EncodedHuge], 0.9f);
}

TEST_F(ShadingFunctionsTest, GgxDistributionIsNormalised)
{
    const auto& r = results();
    EXPECT_NEAR(r[GgxIntegralRough02], 1.0f, 0.01f);
    EXPECT_NEAR(r[GgxIntegralRough05], 1.0f, 0.01f);
    EXPECT_NEAR(r[GgxIntegralRough10], 1.0f, 0.01f);
}

TEST_F(ShadingFunctionsTest, PunctualFalloffReachesZeroAtTheRangeAndTheOuterCone)
{
    const auto& r = results();
    EXPECT_EQ(r[WindowAtRange], 0.0f);
    EXPECT_NEAR(r[WindowNearLight], 1.0f, 1e-3f); // 1 / d^2 at d = 1, window ~1
    EXPECT_NEAR(r[ConeInsideInner], 1.0f, 1e-6f);
    EXPECT_EQ(r[ConeOutsideOuter], 0.0f);
    EXPECT_GT(r[ConeBetween], 0.05f);
    EXPECT_LT(r[ConeBetween], 0.95f);
}

TEST_F(ShadingFunctionsTest, FresnelAndSrgbMatchTheirFormulas)
{
    const auto& r = results();
    EXPECT_NEAR(r[FresnelNormal], 0.04f, 1e-6f);
    EXPECT_NEAR(r[FresnelGrazing], 1.0f, 1e-6f);
    EXPECT_NEAR(r[SrgbRoundTrip], 0.5f, 1e-4f);
    EXPECT_NEAR(r[SrgbOfHalf], 0.7354f, 1e-3f);
}

TEST_F(ShadingFunctionsTest, LightIntensitiesArePiPremultiplied)
{
    const auto& r = results();
    // Diffuse (1 - F0) = 0.96 plus specular pi * D * V * F = pi * (1/pi) * 0.25 * 0.04 = 0.01.
    EXPECT_NEAR(r[HeadOnWhiteDielectric], 0.97f, 0.005f);
    EXPECT_EQ(r[LightBelowHorizon], 0.0f);
}

TEST_F(ShadingFunctionsTest, ToneCurveIsFilmic)
{
    const auto& r = results();
    EXPECT_NEAR(r[ToneOfBlack], 0.0f, 1e-6f);
    // A toe that lifts mid-grey slightly, a shoulder that compresses 1 and saturates at white.
    EXPECT_NEAR(r[ToneOfMidGrey], 0.267f, 0.005f);
    EXPECT_NEAR(r[ToneOfOne], 0.804f, 0.005f);
    EXPECT_GT(r[ToneOfHundred], 0.99f);
    EXPECT_LE(r[ToneOfHundred], 1.0f);
}

TEST_F(ShadingFunctionsTest, ToneCurvesAgreeWithTheirCppMirror)
{
    const auto& r = results();
    int slot = TONE_RESULTS;
    for (ToneCurve curve : PROBED_CURVES) {
        for (const Vec3& in : TONE_INPUTS) {
            Vec3 want = applyToneCurve(curve, in);
            // Float on both sides; the device's log2 and pow differ in the last bits only.
            EXPECT_NEAR(r[slot], want.x, 1e-4f) << "curve " << static_cast<int>(curve) << ", input " << in.x;
            EXPECT_NEAR(r[slot + 1], want.y, 1e-4f) << "curve " << static_cast<int>(curve) << ", input " << in.x;
            EXPECT_NEAR(r[slot + 2], want.z, 1e-4f) << "curve " << static_cast<int>(curve) << ", input " << in.x;
            slot += 3;
        }
    }
}

} // namespace
