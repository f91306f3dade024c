#pragma once

#include "BufferManager.h"
#include "CommandManager.h"
#include "EnvironmentImage.h"
#include "GpuBuffer.h"
#include "GpuImage.h"
#include "ImageManager.h"
#include "VulkanContext.h"
#include "environment_maps.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Sizes of what the prefilter makes. The defaults prefilter a 2048 x 1024 environment within
// the load budget on lavapipe (tests/bench/EnvironmentBenchmark.cpp).
struct EnvironmentMapSettings {
    uint32_t faceSize = 256;     // texels a side of specular level 0
    uint32_t specularLevels = 7; // level k has perceptual roughness k / (levels - 1); at least 2
    uint32_t sampleCount = 256;  // GGX samples a texel of every level but the mirror one
    uint32_t brdfSize = 128;     // the BRDF table is brdfSize x brdfSize
    uint32_t shMaxWidth = 128;   // the SH projection reads the first source level this narrow
};

// The prefilter's push constants. GLSL twin: EnvironmentPushBlock in
// shaders/include/environment_maps.glsl; one does not change without the other.
struct EnvironmentPushConstants {
    uint32_t faceSize = 0;
    float roughness = 0.0f;
    uint32_t sampleCount = 0;
    uint32_t sourceLevel = 0;
};
static_assert(sizeof(EnvironmentPushConstants) == 16);
static_assert(offsetof(EnvironmentPushConstants, faceSize) == 0);
static_assert(offsetof(EnvironmentPushConstants, roughness) == 4);
static_assert(offsetof(EnvironmentPushConstants, sampleCount) == 8);
static_assert(offsetof(EnvironmentPushConstants, sourceLevel) == 12);

// Irradiance E as nine SH coefficients, rgb and an unused w each, in ibl::shBasis order:
// E(n) = sum of coefficients[i].rgb * shBasis(n)[i]. The same bytes in std140 and std430.
// GLSL twin: IrradianceShRecord in shaders/include/environment_maps.glsl.
struct IrradianceShRecord {
    std::array<std::array<float, 4>, 9> coefficients;
};
static_assert(sizeof(IrradianceShRecord) == 144);
static_assert(offsetof(IrradianceShRecord, coefficients) == 0);

// An environment prefiltered for image-based lighting, on the device, once, at construction
// (which returns when the device is done):
//  - the specular cube (RGBA16F, faceSize at level 0, specularLevels levels): level k is the
//    environment filtered by GGX at perceptual roughness k / (levels - 1), under n = v = r;
//  - the irradiance, 144 bytes of IrradianceShRecord in a storage-and-uniform buffer;
//  - the split-sum BRDF table (RG16F, n.v along x, perceptual roughness along y, at texel
//    centres), ibl::integrateBrdf's (A, B) by ENVIRONMENT_BRDF_SAMPLES samples.
// Images end in SHADER_READ_ONLY_OPTIMAL and the buffer is visible to fragment and compute
// shaders. Opens shaders/environment/*.comp.spv relative to the working directory.
class EnvironmentMaps {
public:
    EnvironmentMaps(VulkanContext& context, CommandManager& commands, BufferManager& buffers, ImageManager& images,
                    const EnvironmentImage& environment, const EnvironmentMapSettings& settings = {});

    // Cube view over every level; sample with specularSampler() at lod roughness * (levels - 1).
    const vk::raii::ImageView& specularView() const { return specular.view; }
    const vk::raii::ImageView& brdfView() const { return brdf.view; }
    // Linear, trilinear between levels, clamped to the edge: suits the cube and the table.
    const vk::raii::Sampler& specularSampler() const { return sampler; }
    const vk::raii::Buffer& irradianceBuffer() const { return irradiance.buffer; }

    uint32_t specularLevels() const { return settings.specularLevels; }
    uint32_t faceSize() const { return settings.faceSize; }
    uint32_t brdfSize() const { return settings.brdfSize; }
    // Images, for read-back (they carry TRANSFER_SRC usage).
    const vk::raii::Image& specularImage() const { return specular.image; }
    const vk::raii::Image& brdfImage() const { return brdf.image; }

private:
    EnvironmentMapSettings settings;
    GpuImage specular;
    GpuImage brdf;
    GpuBuffer irradiance;
    vk::raii::Sampler sampler = nullptr;
};
