// The environment prefilter on the device, read back and held against the CPU references of
// render/core/ImageBasedLight.h: the BRDF table, the SH irradiance, prefiltered texels, and a
// uniform environment that must stay uniform through every pass; and the main pass's
// environment weights against their CPU copy.
#include "ComputeProbe.h"
#include "EnvironmentMaps.h"
#include "GpuTestEnvironment.h"
#include "ImageBasedLight.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

float fromHalf(uint16_t h)
{
    const uint32_t exponent = (h >> 10) & 0x1Fu;
    const uint32_t mantissa = h & 0x3FFu;
    const float sign = (h & 0x8000u) ? -1.0f : 1.0f;
    if (exponent == 0) {
        return sign * std::ldexp(static_cast<float>(mantissa), -24);
    }
    return sign * std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
}

// The centre of a cube texel, by the Vulkan face table (as cubeTexelDirection in sampling.glsl).
Vec3 cubeTexelDirection(uint32_t face, uint32_t x, uint32_t y, uint32_t size)
{
    const float s = (x + 0.5f) / size * 2.0f - 1.0f;
    const float t = (y + 0.5f) / size * 2.0f - 1.0f;
    const std::array<Vec3, 6> faces = {Vec3{1.0f, -t, -s}, Vec3{-1.0f, -t, s}, Vec3{s, 1.0f, t},
                                       Vec3{s, -1.0f, -t}, Vec3{s, -t, 1.0f},  Vec3{-s, -t, -1.0f}};
    return normalize(faces[face]);
}

EnvironmentImage environmentOf(uint32_t width, uint32_t height, const std::function<Vec3(Vec3)>& radiance)
{
    EnvironmentImage image{width, height, {}, {}};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Vec3 l = radiance(ibl::equirectangularDirection((x + 0.5f) / width, (y + 0.5f) / height));
            image.rgb.insert(image.rgb.end(), {l.x, l.y, l.z});
        }
    }
    return image;
}

ibl::EquirectangularImage view(const EnvironmentImage& image) { return {image.width, image.height, image.rgb}; }

class EnvironmentMapsTest : public GpuTest {
protected:
    CommandManager commands{*context};
    BufferManager buffers{*context, commands};
    ImageManager images{*context, commands, buffers};
    RunDirectory runDirectory;

    EnvironmentMaps prefilter(const EnvironmentImage& environment, const EnvironmentMapSettings& settings)
    {
        return EnvironmentMaps(*context, commands, buffers, images, environment, settings);
    }

    // Every texel of one level, `channels` halves each, layer after layer, as floats.
    std::vector<float> readLevel(const vk::raii::Image& image, uint32_t level, uint32_t size, uint32_t layers,
                                 uint32_t channels)
    {
        const size_t count = static_cast<size_t>(size) * size * layers * channels;
        const MappedBuffer readback =
            buffers.createMappedBuffer(count * sizeof(uint16_t), vk::BufferUsageFlagBits::eTransferDst);
        const vk::ImageSubresourceRange range(vk::ImageAspectFlagBits::eColor, level, 1, 0, layers);
        commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) {
            using Layout = vk::ImageLayout;
            using Access = vk::AccessFlagBits;
            const vk::ImageMemoryBarrier toSource(Access::eShaderWrite, Access::eTransferRead,
                                                  Layout::eShaderReadOnlyOptimal, Layout::eTransferSrcOptimal,
                                                  VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, *image, range);
            cb.pipelineBarrier(vk::PipelineStageFlagBits::eAllCommands, vk::PipelineStageFlagBits::eTransfer, {}, {},
                               {}, toSource);
            const vk::BufferImageCopy region(
                0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, level, 0, layers), {0, 0, 0},
                {size, size, 1});
            cb.copyImageToBuffer(*image, Layout::eTransferSrcOptimal, *readback.buffer, region);
            const vk::ImageMemoryBarrier back(Access::eTransferRead, Access::eShaderRead, Layout::eTransferSrcOptimal,
                                              Layout::eShaderReadOnlyOptimal, VK_QUEUE_FAMILY_IGNORED,
                                              VK_QUEUE_FAMILY_IGNORED, *image, range);
            cb.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eAllCommands, {}, {},
                               {}, back);
        });
        const auto* halves = readback.as<const uint16_t>();
        std::vector<float> values(count);
        for (size_t i = 0; i < count; ++i) {
            values[i] = fromHalf(halves[i]);
        }
        return values;
    }

    IrradianceShRecord readSh(const EnvironmentMaps& maps)
    {
        const MappedBuffer readback =
            buffers.createMappedBuffer(sizeof(IrradianceShRecord), vk::BufferUsageFlagBits::eTransferDst);
        commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) {
            cb.copyBuffer(*maps.irradianceBuffer(), *readback.buffer, vk::BufferCopy(0, 0, sizeof(IrradianceShRecord)));
        });
        IrradianceShRecord record;
        std::memcpy(&record, readback.mapped, sizeof(record));
        return record;
    }
};

// The table's texel centres against the CPU integral with the same samples. Half floats
// store values up to 1 within 2.5e-4; the float sums agree far closer than that.
TEST_F(EnvironmentMapsTest, BrdfTableMatchesIntegrateBrdf)
{
    const EnvironmentImage environment = environmentOf(16, 8, [](Vec3) { return Vec3{1.0f, 1.0f, 1.0f}; });
    const uint32_t size = 32;
    const EnvironmentMaps maps = prefilter(environment, {8, 2, 4, size, 128});
    const std::vector<float> table = readLevel(maps.brdfImage(), 0, size, 1, 2);
    for (uint32_t y : {0u, 5u, 13u, 22u, 31u}) {
        for (uint32_t x : {0u, 3u, 11u, 20u, 31u}) {
            const float nDotV = (x + 0.5f) / size;
            const float roughness = (y + 0.5f) / size;
            const ibl::BrdfScaleBias expected = ibl::integrateBrdf(nDotV, roughness, ENVIRONMENT_BRDF_SAMPLES);
            const size_t at = 2 * (static_cast<size_t>(y) * size + x);
            EXPECT_NEAR(table[at], expected.a, 1e-3f) << "n.v " << nDotV << " roughness " << roughness;
            EXPECT_NEAR(table[at + 1], expected.b, 1e-3f) << "n.v " << nDotV << " roughness " << roughness;
        }
    }
}

// A radiance a + b y has the irradiance pi a + (2 pi / 3) b n.y exactly in nine coefficients;
// the texel-centre sampling of 32 rows and half-float radiance keep the device within 0.3%.
TEST_F(EnvironmentMapsTest, IrradianceOfGradientMatchesClosedForm)
{
    const EnvironmentImage environment = environmentOf(64, 32, [](Vec3 d) {
        return Vec3{1.0f + 0.5f * d.y, 2.0f - d.y, 0.25f};
    });
    const EnvironmentMaps maps = prefilter(environment, {8, 2, 4, 8, 128});
    ibl::IrradianceSh sh;
    const IrradianceShRecord record = readSh(maps);
    for (size_t i = 0; i < 9; ++i) {
        sh.coefficients[i] = {record.coefficients[i][0], record.coefficients[i][1], record.coefficients[i][2]};
    }
    for (const Vec3 n : {Vec3{0.0f, 1.0f, 0.0f}, Vec3{0.0f, -1.0f, 0.0f}, Vec3{1.0f, 0.0f, 0.0f},
                         normalize(Vec3{0.3f, 0.5f, -0.8f})}) {
        const Vec3 e = ibl::evaluateIrradiance(sh, n);
        EXPECT_NEAR(e.x, ibl::PI * 1.0f + 2.0f * ibl::PI / 3.0f * 0.5f * n.y, 0.01f) << n.x << " " << n.y << " " << n.z;
        EXPECT_NEAR(e.y, ibl::PI * 2.0f - 2.0f * ibl::PI / 3.0f * n.y, 0.02f) << n.x << " " << n.y << " " << n.z;
        EXPECT_NEAR(e.z, ibl::PI * 0.25f, 0.003f) << n.x << " " << n.y << " " << n.z;
    }
}

// The studio, projected on the device from level 0 (64 wide), coefficient for coefficient
// against projectIrradiance: the device reads half floats (relative 5e-4) and sums in float.
TEST_F(EnvironmentMapsTest, IrradianceMatchesProjectIrradiance)
{
    const EnvironmentImage environment = makeStudioEnvironment(64, 32);
    const EnvironmentMaps maps = prefilter(environment, {8, 2, 4, 8, 128});
    const IrradianceShRecord record = readSh(maps);
    const ibl::IrradianceSh expected = ibl::projectIrradiance(view(environment));
    const float scale = std::max({expected.coefficients[0].x, expected.coefficients[0].y, expected.coefficients[0].z});
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(record.coefficients[i][0], expected.coefficients[i].x, 2e-3f * scale) << "coefficient " << i;
        EXPECT_NEAR(record.coefficients[i][1], expected.coefficients[i].y, 2e-3f * scale) << "coefficient " << i;
        EXPECT_NEAR(record.coefficients[i][2], expected.coefficients[i].z, 2e-3f * scale) << "coefficient " << i;
    }
}

// Texels of a 32-texel cube, at roughness 1/3, 2/3 and 1 with the product's sample count,
// against the brute-force sum over a 128 x 64 sky with a soft bright spot 20-30 degrees off
// the texels. Filtered importance sampling reads box-filtered levels as wide as a sample's
// solid angle, which spreads the spot further than the lobe does: the device reads 0.5%, 2%
// and 3.5% low here (4096 samples close that to 0.3%), so the tolerances are 2%, 4% and 6%.
TEST_F(EnvironmentMapsTest, PrefilteredTexelsMatchReference)
{
    const Vec3 spot = normalize(Vec3{1.0f, 0.45f, 0.1f});
    const EnvironmentImage environment = environmentOf(128, 64, [&](Vec3 d) {
        const float glow = 20.0f * std::exp((dot(d, spot) - 1.0f) * 40.0f);
        return Vec3{0.2f + glow, 0.3f + 0.2f * d.y + 0.5f * glow, 0.5f + 0.3f * d.x};
    });
    const uint32_t size = 32;
    const uint32_t levels = 4;
    const EnvironmentMaps maps = prefilter(environment, {size, levels, EnvironmentMapSettings{}.sampleCount, 8, 128});
    // On the +X face, below and beside the spot; the same place at every level.
    const uint32_t x = 14;
    const uint32_t y = 17;
    struct Case {
        uint32_t level;
        float relativeTolerance;
    };
    for (const Case c : {Case{1, 0.02f}, Case{2, 0.04f}, Case{3, 0.06f}}) {
        const uint32_t levelSize = size >> c.level;
        const std::vector<float> texels = readLevel(maps.specularImage(), c.level, levelSize, 6, 4);
        // The same direction at the coarser level's texel (x and y halve with the level).
        const uint32_t lx = x >> c.level;
        const uint32_t ly = y >> c.level;
        const Vec3 direction = cubeTexelDirection(0, lx, ly, levelSize);
        const float roughness = static_cast<float>(c.level) / (levels - 1);
        const Vec3 expected = ibl::prefilteredRadianceReference(view(environment), direction, roughness);
        const float* got = &texels[4 * (static_cast<size_t>(ly) * levelSize + lx)];
        EXPECT_NEAR(got[0], expected.x, c.relativeTolerance * expected.x) << "roughness " << roughness;
        EXPECT_NEAR(got[1], expected.y, c.relativeTolerance * expected.y) << "roughness " << roughness;
        EXPECT_NEAR(got[2], expected.z, c.relativeTolerance * expected.z) << "roughness " << roughness;
    }
}

// A uniform sky must come out of every level unchanged and give the irradiance pi L: a
// weight that does not normalise, or a face or level written at the wrong size, shows here.
TEST_F(EnvironmentMapsTest, UniformEnvironmentStaysUniform)
{
    // Exact in half floats.
    const Vec3 radiance = {0.75f, 1.5f, 3.0f};
    const EnvironmentImage environment = environmentOf(32, 16, [&](Vec3) { return radiance; });
    const uint32_t size = 16;
    const uint32_t levels = 5;
    const EnvironmentMaps maps = prefilter(environment, {size, levels, EnvironmentMapSettings{}.sampleCount, 8, 128});
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t levelSize = size >> level;
        const std::vector<float> texels = readLevel(maps.specularImage(), level, levelSize, 6, 4);
        ASSERT_EQ(texels.size(), 6u * levelSize * levelSize * 4);
        for (size_t i = 0; i < texels.size(); i += 4) {
            ASSERT_NEAR(texels[i], radiance.x, 1e-3f) << "level " << level << " texel " << i / 4;
            ASSERT_NEAR(texels[i + 1], radiance.y, 2e-3f) << "level " << level << " texel " << i / 4;
            ASSERT_NEAR(texels[i + 2], radiance.z, 4e-3f) << "level " << level << " texel " << i / 4;
        }
    }
    // Texel-centre sampling of 16 rows leaves the quadratic terms 0.4% of pi L off zero.
    const IrradianceShRecord record = readSh(maps);
    ibl::IrradianceSh sh;
    for (size_t i = 0; i < 9; ++i) {
        sh.coefficients[i] = {record.coefficients[i][0], record.coefficients[i][1], record.coefficients[i][2]};
    }
    for (const Vec3 n : {Vec3{0.0f, 1.0f, 0.0f}, Vec3{0.0f, 0.0f, -1.0f}, normalize(Vec3{1.0f, -1.0f, 0.5f})}) {
        const Vec3 e = ibl::evaluateIrradiance(sh, n);
        EXPECT_NEAR(e.x, ibl::PI * radiance.x, 0.01f * ibl::PI * radiance.x) << n.x << " " << n.y << " " << n.z;
        EXPECT_NEAR(e.y, ibl::PI * radiance.y, 0.01f * ibl::PI * radiance.y) << n.x << " " << n.y << " " << n.z;
        EXPECT_NEAR(e.z, ibl::PI * radiance.z, 0.01f * ibl::PI * radiance.z) << n.x << " " << n.y << " " << n.z;
    }
}

// The main pass's environmentWeights (shaders/include/environment_weights.glsl) is the CPU
// copy's port: both give the same weights over smooth and rough, grazing and head-on,
// dielectric and coloured metal.
TEST_F(EnvironmentMapsTest, MainPassWeightsMatchTheCpuCopy)
{
    struct WeightsCase {
        std::array<float, 4> scaleBiasNDotVRoughness;
        std::array<float, 4> f0;
        std::array<float, 4> diffuseColor;
    };
    const std::array<std::pair<Vec3, Vec3>, 2> surfaces = {
        std::pair{Vec3{0.04f, 0.04f, 0.04f}, Vec3{0.8f, 0.5f, 0.2f}}, // dielectric: f0, diffuse colour
        std::pair{Vec3{1.0f, 0.71f, 0.29f}, Vec3{0.0f, 0.0f, 0.0f}},  // gold
    };
    std::vector<WeightsCase> cases;
    std::vector<ibl::EnvironmentWeights> expected;
    for (const auto& [f0, diffuse] : surfaces) {
        for (const float roughness : {0.0f, 0.3f, 0.7f, 1.0f}) {
            for (const float nDotV : {0.05f, 0.5f, 1.0f}) {
                const ibl::BrdfScaleBias ab = ibl::integrateBrdf(nDotV, roughness, 64);
                cases.push_back(
                    {{ab.a, ab.b, nDotV, roughness}, {f0.x, f0.y, f0.z, 0}, {diffuse.x, diffuse.y, diffuse.z, 0}});
                expected.push_back(ibl::environmentWeights(ab, f0, diffuse, nDotV, roughness));
            }
        }
    }
    const auto host = vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent;
    vk::raii::Buffer caseBuffer = nullptr, resultBuffer = nullptr;
    vk::raii::DeviceMemory caseMemory = nullptr, resultMemory = nullptr;
    const size_t resultBytes = cases.size() * 2 * sizeof(std::array<float, 4>);
    buffers.createBuffer(cases.size() * sizeof(WeightsCase), vk::BufferUsageFlagBits::eStorageBuffer, host, caseBuffer,
                         caseMemory);
    buffers.createBuffer(resultBytes, vk::BufferUsageFlagBits::eStorageBuffer, host, resultBuffer, resultMemory);
    std::memcpy(caseMemory.mapMemory(0, VK_WHOLE_SIZE), cases.data(), cases.size() * sizeof(WeightsCase));
    caseMemory.unmapMemory();

    const std::array<ProbeBinding, 2> bindings = {storageBinding(*caseBuffer), storageBinding(*resultBuffer)};
    runComputeProbe(context->getDevice(), commands, ENVIRONMENT_WEIGHTS_PROBE_SPV, bindings,
                    static_cast<uint32_t>(cases.size()));

    std::vector<std::array<float, 4>> results(cases.size() * 2);
    std::memcpy(results.data(), resultMemory.mapMemory(0, VK_WHOLE_SIZE), resultBytes);
    resultMemory.unmapMemory();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i) + ": roughness " +
                     std::to_string(cases[i].scaleBiasNDotVRoughness[3]) + ", n.v " +
                     std::to_string(cases[i].scaleBiasNDotVRoughness[2]));
        const std::array<float, 4>& specular = results[2 * i];
        const std::array<float, 4>& diffuse = results[2 * i + 1];
        EXPECT_NEAR(specular[0], expected[i].specular.x, 1e-5f);
        EXPECT_NEAR(specular[1], expected[i].specular.y, 1e-5f);
        EXPECT_NEAR(specular[2], expected[i].specular.z, 1e-5f);
        EXPECT_NEAR(diffuse[0], expected[i].diffuse.x, 1e-5f);
        EXPECT_NEAR(diffuse[1], expected[i].diffuse.y, 1e-5f);
        EXPECT_NEAR(diffuse[2], expected[i].diffuse.z, 1e-5f);
    }
}

} // namespace
