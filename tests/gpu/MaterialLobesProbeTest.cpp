// The material lobes of shaders/include/material_lobes.glsl on the device against their CPU
// copy, render/core/MaterialLobes.h: one compute invocation per case evaluates every function
// (tests/gpu/shaders/material_lobes_probe.comp), read back and compared.
#include "BufferManager.h"
#include "ComputeProbe.h"
#include "GpuTestEnvironment.h"
#include "MaterialLobes.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace lobes;

namespace {

// Counted in four-float slots per case: the struct below holds 32 floats, which fill the 8 input
// slots exactly (128 bytes), and 16 result slots take 256. The shader must step through its
// buffers by the same counts, or every case after the first is read from the wrong place.
constexpr size_t INPUTS = 8;
constexpr size_t RESULTS = 16;
using Vec4f = std::array<float, 4>;

Vec4f pack(Vec3 a, float w) { return {a.x, a.y, a.z, w}; }

// Fields are reused as arguments for unrelated functions, so a name tells only one of its roles:
// `misc` is a clearcoat factor, a rotation and a blend weight, and `specular` is also the
// anisotropy strength.
struct LobeCase {
    Vec3 n, v, l, color, tangent, bitangent;
    float roughness, ior, specular, thickness, filmIor, misc;
    Vec2 direction;
    float cosTheta, pathLength, albedoV, albedoL, attenuationDistance, metallic;

    // The order here is the buffer layout, with a scalar in the fourth component of each vector.
    // Moving an entry needs the same move in the probe shader.
    std::array<Vec4f, INPUTS> inputs() const
    {
        return {pack(n, roughness),
                pack(v, ior),
                pack(l, specular),
                pack(color, thickness),
                pack(tangent, filmIor),
                pack(bitangent, misc),
                Vec4f{direction.x, direction.y, cosTheta, pathLength},
                Vec4f{albedoV, albedoL, attenuationDistance, metallic}};
    }

    // What the probe computes, by the CPU copy.
    std::array<Vec4f, RESULTS> expected() const
    {
        std::array<Vec4f, RESULTS> r{};
        const DielectricFresnel d = dielectricFresnel(ior, color, specular);
        r[0] = pack(d.f0, d.f90);
        const Vec3 dielectricF = fresnelSchlickF90(d.f0, d.f90, cosTheta);
        r[1] = pack(dielectricF, clearcoatFresnel(cosTheta));
        // Used again for slots 2 and 15, so an error in this Fresnel term shows in several slots;
        // the lowest failing one is the place to start.
        const LobeWeights w =
            mixDielectricMetal(color, metallic, dielectricF, fresnelSchlickF90(color, 1.0f, cosTheta));
        r[2] = pack(w.specular, clearcoatBaseWeight(misc, cosTheta));
        r[3] = pack(w.diffuse, clearcoatBrdf(n, v, l, misc, roughness));
        r[4] = pack(clearcoatEnvironment({albedoV, albedoL}, color, misc, cosTheta),
                    sheenDistributionCharlie(cosTheta, roughness));
        // `albedoL` stands in for a second cosine and can be 0; the floor of 0.01 keeps it
        // positive.
        r[5] = pack(sheenBrdf(n, v, l, color, roughness),
                    sheenVisibilityCharlie(cosTheta, std::max(albedoL, 0.01f), roughness));
        // Tangent components may be negative and irradiance may not, hence the absolute values;
        // each channel ends between 0 and 3.
        const Vec3 irradiance{std::abs(tangent.x) * 3.0f, std::abs(tangent.y) * 3.0f, std::abs(tangent.z) * 3.0f};
        const SheenEnvironment s = sheenEnvironment(color, albedoV, irradiance);
        r[6] = pack(s.sheen, s.baseScale);
        const Vec3 film = iridescenceFresnel(1.0f, filmIor, color, thickness, cosTheta);
        r[7] = pack(film, sheenAlbedoScaling(color, albedoV, albedoL));
        const Vec2 turned = anisotropyDirection(misc, direction);
        const AnisotropicFrame frame = anisotropicFrame(n, tangent, bitangent, turned, specular, roughness * roughness);
        r[8] = pack(frame.t, frame.alphaT);
        r[9] = pack(frame.b, frame.alphaB);
        r[10] = {turned.x, turned.y, anisotropicSpecular(n, v, l, frame),
                 iridescenceThickness(100.0f, 400.0f, albedoV)};
        // The incoming ray is `-v`, and the index ratio is inverted: ior 0.7 gives about 1.43, so
        // a view whose sine to the normal is 0.99 would need a refracted sine of 1.41, and the
        // flag is set.
        const Refraction refraction = refractDirection(-v, n, 1.0f / ior);
        r[11] = pack(refraction.direction, refraction.totalInternalReflection ? 1.0f : 0.0f);
        // Mirrors the light through the surface plane: a component of 0.4 along `n` becomes -0.4.
        // Lights already below the horizon come out above it, so both sides are tried.
        const Vec3 below = l - n * (2.0f * dot(n, l));
        r[12] = pack(volumeAttenuation(color, attenuationDistance, pathLength),
                     transmissionBtdf(n, v, below, roughness, ior));
        r[13] = pack(dispersionIors(ior, misc * 3.0f), transmissionRoughness(roughness, ior));
        r[14] = pack(iridescenceSensitivity(thickness * 2.6f, color * PI), iorToFresnel0(ior, filmIor));
        r[15] = pack(mixIridescence(dielectricF, film, misc), maxComponent(color));
        return r;
    }
};

// A spread of surfaces and directions: smooth and rough, head-on and grazing, light below
// the horizon, ior below 1 (total internal reflection), ior 1, no film, an infinite
// attenuation distance and black and white attenuation channels.
std::vector<LobeCase> makeCases()
{
    std::vector<LobeCase> cases;
    uint32_t state = 12345u;
    // A fixed seed and wrapping unsigned arithmetic. The top 24 bits fit a float exactly, so
    // results run from 0 up to but not including 1. Adding or removing a draw changes all the
    // values after it.
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 24; ++i) {
        LobeCase c{};
        c.n = normalize(Vec3{next() - 0.5f, next() - 0.5f, 1.0f});
        // The fixed axis can't be parallel to `n`, whose y is at most half its z, so the cross
        // product is never zero.
        c.tangent = normalize(cross(Vec3{0.3f, 1.0f, 0.1f}, c.n));
        c.bitangent = cross(c.n, c.tangent);
        const float grazing = i % 4 == 3 ? 0.05f : 0.3f + 0.7f * next();
        c.v = normalize(c.n * grazing + c.tangent * (next() - 0.5f) + c.bitangent * (next() - 0.5f));
        const float lightHeight = i % 5 == 4 ? -0.3f : 0.1f + next();
        c.l = normalize(c.n * lightHeight + c.tangent * (next() - 0.5f) * 2.0f + c.bitangent * (next() - 0.5f));
        c.color = {next(), next(), next()};
        c.roughness = i % 6 == 0 ? 0.0f : next();
        // The test for ior 1 comes first: case 15 satisfies both conditions and gets 1.0, not 0.7.
        c.ior = i % 7 == 1 ? 1.0f : (i % 4 == 3 ? 0.7f : 1.0f + 1.5f * next());
        c.specular = next();
        c.thickness = i % 8 == 2 ? 0.0f : 1200.0f * next();
        c.filmIor = 1.0f + next();
        c.misc = next();
        c.direction = {next() * 2.0f - 1.0f, next() * 2.0f - 1.0f};
        // Drawn independently of `v`, `l` and `n`, and kept at 0.02 or more.
        c.cosTheta = 0.02f + 0.98f * next();
        c.pathLength = 3.0f * next();
        c.albedoV = next();
        c.albedoL = next();
        c.attenuationDistance = i % 5 == 2 ? std::numeric_limits<float>::infinity() : 0.2f + next();
        c.metallic = next();
        // Case 17 meets this together with the infinite attenuation distance above.
        if (i % 6 == 5) {
            c.color.x = 0.0f;
            c.color.y = 1.0f;
        }
        cases.push_back(c);
    }
    return cases;
}

class MaterialLobesProbeTest : public GpuTest {
protected:
    // Must stay ahead of `buffers`, which is constructed from it.
    CommandManager commands{*context};
    BufferManager buffers{*context, commands};
};

// Every function of material_lobes.glsl gives its CPU copy's value within 1e-4 relative.
TEST_F(MaterialLobesProbeTest, ShaderLobesMatchTheCpuCopy)
{
    const std::vector<LobeCase> cases = makeCases();
    std::vector<Vec4f> inputs;
    for (const LobeCase& c : cases) {
        const auto in = c.inputs();
        inputs.insert(inputs.end(), in.begin(), in.end());
    }
    // Coherent memory spares the copies below explicit flush and invalidate calls.
    const auto host = vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent;
    vk::raii::Buffer caseBuffer = nullptr, resultBuffer = nullptr;
    vk::raii::DeviceMemory caseMemory = nullptr, resultMemory = nullptr;
    const size_t inputBytes = inputs.size() * sizeof(Vec4f);
    const size_t resultBytes = cases.size() * RESULTS * sizeof(Vec4f);
    buffers.createBuffer(inputBytes, vk::BufferUsageFlagBits::eStorageBuffer, host, caseBuffer, caseMemory);
    buffers.createBuffer(resultBytes, vk::BufferUsageFlagBits::eStorageBuffer, host, resultBuffer, resultMemory);
    std::memcpy(caseMemory.mapMemory(0, VK_WHOLE_SIZE), inputs.data(), inputBytes);
    caseMemory.unmapMemory();

    // The order sets the binding numbers: cases first, results second.
    const std::array<ProbeBinding, 2> bindings = {storageBinding(*caseBuffer), storageBinding(*resultBuffer)};
    runComputeProbe(context->getDevice(), commands, MATERIAL_LOBES_PROBE_SPV, bindings,
                    static_cast<uint32_t>(cases.size()));

    std::vector<Vec4f> results(cases.size() * RESULTS);
    std::memcpy(results.data(), resultMemory.mapMemory(0, VK_WHOLE_SIZE), resultBytes);
    resultMemory.unmapMemory();

    int reflectedCases = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto want = cases[i].expected();
        // Slot 11's last component is the CPU copy's total internal reflection flag, exactly 0 or
        // 1.
        reflectedCases += want[11][3] == 1.0f ? 1 : 0;
        for (size_t k = 0; k < RESULTS; ++k) {
            for (size_t c = 0; c < 4; ++c) {
                const float got = results[i * RESULTS + k][c];
                const float expect = want[k][c];
                // The tolerance scales with the larger magnitude, and the 1e-6 term covers values
                // near zero: an expected 2.0 allows about 0.0002, an expected 0 about 0.000001. A
                // NaN on either side fails.
                EXPECT_NEAR(got, expect, 1e-4f * std::max(std::abs(expect), std::abs(got)) + 1e-6f)
                    << "case " << i << ", result " << k << ", component " << c;
            }
        }
    }
    // The spread reaches the branches it is meant to.
    EXPECT_GT(reflectedCases, 0);
    EXPECT_LT(reflectedCases, static_cast<int>(cases.size()));
}

} // namespace
