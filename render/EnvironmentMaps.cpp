/*
 * Filters an environment image into a specular cube, a BRDF table and irradiance coefficients, all
 * within the constructor. The floats are packed to halves, uploaded and given a mip chain; then
 * the targets, one descriptor set per cube level plus a shared one, and three compute pipelines
 * are made. A single command submission runs the three passes and leaves the results ready to
 * sample. Only the results, their sampler and the settings are kept as members; the source image,
 * views, sets and pipelines are locals released on return.
 */
#include "EnvironmentMaps.h"

#include "ShaderStage.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Used for both the uploaded source and the cube, so toHalf's output must match its channel type.
constexpr vk::Format SPECULAR_FORMAT = vk::Format::eR16G16B16A16Sfloat;
constexpr vk::Format BRDF_FORMAT = vk::Format::eR16G16Sfloat;
// Also what createStorageImage compares its layer count with to choose a cube view.
constexpr uint32_t CUBE_FACES = 6;

// IEEE half of a value in [0, 65504], rounded to nearest even.
uint16_t toHalf(float value)
{
    // The clamp turns values below zero into 0 and values above the largest finite half into
    // 65504, so a very bright texel can't become infinity and spread through the mip chain.
    const uint32_t bits = std::bit_cast<uint32_t>(std::clamp(value, 0.0f, 65504.0f));
    // These are the bits of 2^-14. Below it a half has no implicit leading one, so the result is a
    // plain count of 2^-24 steps: 2^-15 gives 512. A value that rounds up to 1024 lands on 0x0400,
    // which is exactly the smallest normal half.
    if (bits < 0x38800000u) {
        // Below the smallest normal half: a multiple of 2^-24 (nearbyint rounds to even).
        return static_cast<uint16_t>(std::nearbyint(std::bit_cast<float>(bits) * 16777216.0f));
    }
    // The shift below drops 13 bits. Adding 0x0FFF carries only when they exceed half a step; the
    // extra one from the lowest kept bit makes an exact tie carry when that bit is odd, which is
    // round-to-even. A carry out of the mantissa correctly raises the exponent.
    const uint32_t rounded = bits + 0x0FFFu + ((bits >> 13) & 1u);
    // Moves the exponent from bias 127 to bias 15, a difference of 112. For 1.0, 0x3F800FFF -
    // 0x38000000 = 0x07800FFF, and the shift gives 0x3C00.
    return static_cast<uint16_t>((rounded - (112u << 23)) >> 13);
}

// Length of the full chain down to one texel, set by the longer side: 2048 x 1024 gives
// bit_width(2048) = 12, and 1000 x 500 gives 10.
uint32_t mipLevelsFor(uint32_t width, uint32_t height)
{
    return static_cast<uint32_t>(std::bit_width(std::max(width, height)));
}

// Creates a square device-local image, its memory and a view over its levels and layers. Contents
// and layout start undefined, so the caller must transition it before use. Throws when the format
// lacks support.
GpuImage createStorageImage(VulkanContext& context, vk::Format format, uint32_t size, uint32_t levels, uint32_t layers,
                            vk::ImageCreateFlags flags)
{
    const vk::raii::Device& device = context.getDevice();
    const vk::FormatProperties properties = context.getPhysicalDevice().getFormatProperties(format);
    // Both features are needed of one format: the compute passes write the image as storage, and
    // later shaders sample it with linear filtering.
    const auto needed = vk::FormatFeatureFlagBits::eStorageImage | vk::FormatFeatureFlagBits::eSampledImageFilterLinear;
    if ((properties.optimalTilingFeatures & needed) != needed) {
        throw std::runtime_error("Environment maps: the device cannot write and filter " + vk::to_string(format));
    }
    GpuImage result;
    result.image = vk::raii::Image(
        device, vk::ImageCreateInfo(flags, vk::ImageType::e2D, format, vk::Extent3D(size, size, 1), levels, layers,
                                    vk::SampleCountFlagBits::e1, vk::ImageTiling::eOptimal,
                                    vk::ImageUsageFlagBits::eStorage | vk::ImageUsageFlagBits::eSampled |
                                        vk::ImageUsageFlagBits::eTransferSrc));
    const vk::MemoryRequirements requirements = result.image.getMemoryRequirements();
    result.memory = vk::raii::DeviceMemory(
        device,
        vk::MemoryAllocateInfo(requirements.size, context.findMemoryType(requirements.memoryTypeBits,
                                                                         vk::MemoryPropertyFlagBits::eDeviceLocal)));
    result.image.bindMemory(*result.memory, 0);
    // The image is created here directly instead of through ImageManager::createImage, so its
    // memory is added to the shared total by hand.
    ImageManager::totalImageMemoryAllocated += requirements.size;
    // Six layers mean a cube, for which the caller must also pass eCubeCompatible; other counts
    // are viewed as plain 2D.
    const vk::ImageViewType viewType = layers == CUBE_FACES ? vk::ImageViewType::eCube : vk::ImageViewType::e2D;
    result.view = vk::raii::ImageView(
        device,
        vk::ImageViewCreateInfo({}, *result.image, viewType, format, {},
                                vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, levels, 0, layers)));
    return result;
}

// Covers the whole image, each level and layer, with no change of queue family. Both must be in
// the same old layout throughout.
vk::ImageMemoryBarrier layoutBarrier(const GpuImage& target, vk::ImageLayout from, vk::ImageLayout to,
                                     vk::AccessFlags srcAccess, vk::AccessFlags dstAccess)
{
    return vk::ImageMemoryBarrier(srcAccess, dstAccess, from, to, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED,
                                  *target.image,
                                  vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, VK_REMAINING_MIP_LEVELS,
                                                            0, VK_REMAINING_ARRAY_LAYERS));
}

// Rounds up, so a level smaller than a group still gets one: with groups of 8, 4 texels give (4 +
// 7) / 8 = 1.
uint32_t groupsFor(uint32_t texels) { return (texels + ENVIRONMENT_GROUP_SIZE - 1) / ENVIRONMENT_GROUP_SIZE; }

} // namespace

EnvironmentMaps::EnvironmentMaps(VulkanContext& context, CommandManager& commands, BufferManager& buffers,
                                 ImageManager& images, const EnvironmentImage& environment,
                                 const EnvironmentMapSettings& mapSettings)
    : settings(mapSettings)
{
    assert(environment.width > 0 && environment.height > 0);
    assert(environment.rgb.size() == 3 * static_cast<size_t>(environment.width) * environment.height);
    // At least two levels, because roughness divides by levels - 1; at most the full chain of a
    // face, which is 9 for 256 texels.
    assert(settings.specularLevels >= 2 && settings.specularLevels <= mipLevelsFor(settings.faceSize, 1));
    const vk::raii::Device& device = context.getDevice();

    // The source, RGBA16F with its whole mip chain, for filtered importance sampling.
    const uint32_t sourceLevels = mipLevelsFor(environment.width, environment.height);
    // Widened before multiplying, so that a large image doesn't overflow 32 bits.
    const size_t texels = static_cast<size_t>(environment.width) * environment.height;
    std::vector<uint16_t> halves(4 * texels);
    // Expands three channels to the four the format has, with alpha set to one.
    for (size_t i = 0; i < texels; ++i) {
        for (size_t c = 0; c < 3; ++c) {
            halves[4 * i + c] = toHalf(environment.rgb[3 * i + c]);
        }
        halves[4 * i + 3] = toHalf(1.0f);
    }
    GpuImage source;
    images.createImage(environment.width, environment.height, sourceLevels, vk::SampleCountFlagBits::e1,
                       SPECULAR_FORMAT, vk::ImageTiling::eOptimal,
                       vk::ImageUsageFlagBits::eTransferSrc | vk::ImageUsageFlagBits::eTransferDst |
                           vk::ImageUsageFlagBits::eSampled,
                       vk::MemoryPropertyFlagBits::eDeviceLocal, source.image, source.memory);
    {
        // The staging buffer dies at the closing brace, so copyBufferToImage must have finished on
        // the device when it returns.
        GpuBuffer staging;
        buffers.createStagingBuffer(halves.size() * sizeof(uint16_t), staging.buffer, staging.memory, halves.data());
        // All levels are transitioned, not just the one the copy fills, so the whole chain is in
        // one known layout when mip generation starts.
        images.transitionImageLayout(source.image, vk::ImageLayout::eUndefined, vk::ImageLayout::eTransferDstOptimal,
                                     sourceLevels);
        buffers.copyBufferToImage(staging.buffer, source.image, environment.width, environment.height);
    }
    // No transition follows, so this must leave each level in SHADER_READ_ONLY_OPTIMAL, the layout
    // the source descriptor declares.
    images.generateMipmaps(source.image, SPECULAR_FORMAT, static_cast<int32_t>(environment.width),
                           static_cast<int32_t>(environment.height), sourceLevels);
    source.view = images.createImageView(source.image, SPECULAR_FORMAT, vk::ImageAspectFlagBits::eColor, sourceLevels);
    // Wraps around in azimuth, clamps at the poles.
    const vk::raii::Sampler sourceSampler = images.createTextureSampler(
        {vk::SamplerAddressMode::eRepeat, vk::SamplerAddressMode::eClampToEdge, vk::Filter::eLinear,
         vk::Filter::eLinear, vk::SamplerMipmapMode::eLinear, true, false});
    // Finds the first level no wider than shMaxWidth, or the last level if there is none. With a
    // width of 2048 and a limit of 128, the widths 2048, 1024, 512 and 256 are skipped and level 4
    // is taken.
    uint32_t shLevel = 0;
    while (shLevel + 1 < sourceLevels && (environment.width >> shLevel) > settings.shMaxWidth) {
        ++shLevel;
    }

    specular = createStorageImage(context, SPECULAR_FORMAT, settings.faceSize, settings.specularLevels, CUBE_FACES,
                                  vk::ImageCreateFlagBits::eCubeCompatible);
    brdf = createStorageImage(context, BRDF_FORMAT, settings.brdfSize, 1, 1, {});
    // Created without initial data; the SH pass fills it through the storage binding, and readers
    // may bind it as storage or uniform.
    irradiance = buffers.createDeviceBuffer(sizeof(IrradianceShRecord), vk::BufferUsageFlagBits::eStorageBuffer |
                                                                            vk::BufferUsageFlagBits::eUniformBuffer);
    sampler = images.createTextureSampler({vk::SamplerAddressMode::eClampToEdge, vk::SamplerAddressMode::eClampToEdge,
                                           vk::Filter::eLinear, vk::Filter::eLinear, vk::SamplerMipmapMode::eLinear,
                                           true, false});

    // Each cube level is written through its own view of six layers.
    std::vector<vk::raii::ImageView> levelViews;
    // A storage write in a shader names no mip level, so the view has to select it. Viewed as a 2D
    // array, the faces are addressed as layers 0 to 5.
    for (uint32_t level = 0; level < settings.specularLevels; ++level) {
        levelViews.emplace_back(
            device, vk::ImageViewCreateInfo(
                        {}, *specular.image, vk::ImageViewType::e2DArray, SPECULAR_FORMAT, {},
                        vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, level, 1, 0, CUBE_FACES)));
    }

    // One set per cube level, then one for the BRDF table, which the SH pass shares.
    const auto compute = vk::ShaderStageFlagBits::eCompute;
    const std::array<vk::DescriptorSetLayoutBinding, 3> bindings = {
        vk::DescriptorSetLayoutBinding(ENVIRONMENT_BINDING_SOURCE, vk::DescriptorType::eCombinedImageSampler, 1,
                                       compute),
        vk::DescriptorSetLayoutBinding(ENVIRONMENT_BINDING_TARGET, vk::DescriptorType::eStorageImage, 1, compute),
        vk::DescriptorSetLayoutBinding(ENVIRONMENT_BINDING_SH, vk::DescriptorType::eStorageBuffer, 1, compute),
    };
    const vk::raii::DescriptorSetLayout setLayout(device, vk::DescriptorSetLayoutCreateInfo({}, bindings));
    // With 7 levels this makes 8 sets: indices 0 to 6 target the cube levels and index 7 the BRDF
    // table.
    const uint32_t setCount = settings.specularLevels + 1;
    const std::array<vk::DescriptorPoolSize, 3> poolSizes = {
        vk::DescriptorPoolSize(vk::DescriptorType::eCombinedImageSampler, setCount),
        vk::DescriptorPoolSize(vk::DescriptorType::eStorageImage, setCount),
        vk::DescriptorPoolSize(vk::DescriptorType::eStorageBuffer, setCount),
    };
    // The RAII sets return themselves to the pool on destruction, which requires the free flag.
    const vk::raii::DescriptorPool pool(
        device,
        vk::DescriptorPoolCreateInfo(vk::DescriptorPoolCreateFlagBits::eFreeDescriptorSet, setCount, poolSizes));
    const std::vector<vk::DescriptorSetLayout> layouts(setCount, *setLayout);
    const vk::raii::DescriptorSets sets(device, vk::DescriptorSetAllocateInfo(*pool, layouts));
    const vk::DescriptorImageInfo sourceInfo(*sourceSampler, *source.view, vk::ImageLayout::eShaderReadOnlyOptimal);
    const vk::DescriptorBufferInfo shInfo(*irradiance.buffer, 0, VK_WHOLE_SIZE);
    for (uint32_t s = 0; s < setCount; ++s) {
        // Each set fills all three bindings, even those a given pass has no use for, because the
        // pipelines share one set layout.
        const vk::ImageView target = s < settings.specularLevels ? *levelViews[s] : *brdf.view;
        // Storage images are accessed in the GENERAL layout, which the first barrier below
        // establishes before any dispatch.
        const vk::DescriptorImageInfo targetInfo({}, target, vk::ImageLayout::eGeneral);
        const std::array<vk::WriteDescriptorSet, 3> writes = {
            vk::WriteDescriptorSet(*sets[s], ENVIRONMENT_BINDING_SOURCE, 0, vk::DescriptorType::eCombinedImageSampler,
                                   sourceInfo),
            vk::WriteDescriptorSet(*sets[s], ENVIRONMENT_BINDING_TARGET, 0, vk::DescriptorType::eStorageImage,
                                   targetInfo),
            vk::WriteDescriptorSet(*sets[s], ENVIRONMENT_BINDING_SH, 0, vk::DescriptorType::eStorageBuffer, {}, shInfo),
        };
        device.updateDescriptorSets(writes, {});
    }

    const vk::PushConstantRange push(compute, 0, sizeof(EnvironmentPushConstants));
    const vk::raii::PipelineLayout pipelineLayout(device, vk::PipelineLayoutCreateInfo({}, *setLayout, push));
    // The shader stage is released when the lambda returns; Vulkan lets a shader module go once
    // its pipeline exists.
    auto pipelineFor = [&](const char* path) {
        const ShaderStage stage = createShaderStage(device, compute, path);
        return vk::raii::Pipeline(device, nullptr, vk::ComputePipelineCreateInfo({}, stage.stageInfo, *pipelineLayout));
    };
    const vk::raii::Pipeline prefilter = pipelineFor("shaders/environment/prefilter.comp.spv");
    const vk::raii::Pipeline projectSh = pipelineFor("shaders/environment/irradiance_sh.comp.spv");
    const vk::raii::Pipeline brdfTable = pipelineFor("shaders/environment/brdf_table.comp.spv");

    using Access = vk::AccessFlagBits;
    using Stage = vk::PipelineStageFlagBits;
    // The recorded commands use the local views, sets and pipelines, so this call must not return
    // before the device has finished.
    commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) {
        // Starting from UNDEFINED discards the old contents, which is fine as each target is about
        // to be written. There is no earlier work to wait for, hence the empty source access and
        // top of pipe.
        const std::array<vk::ImageMemoryBarrier, 2> toGeneral = {
            layoutBarrier(specular, vk::ImageLayout::eUndefined, vk::ImageLayout::eGeneral, {}, Access::eShaderWrite),
            layoutBarrier(brdf, vk::ImageLayout::eUndefined, vk::ImageLayout::eGeneral, {}, Access::eShaderWrite),
        };
        cb.pipelineBarrier(Stage::eTopOfPipe, Stage::eComputeShader, {}, {}, {}, toGeneral);

        // The three passes write disjoint things and only read the source: no barrier between.
        cb.bindPipeline(vk::PipelineBindPoint::eCompute, *prefilter);
        for (uint32_t level = 0; level < settings.specularLevels; ++level) {
            // Side of this level as Vulkan halves it: 256 down to 4 over 7 levels.
            const uint32_t size = std::max(settings.faceSize >> level, 1u);
            // Spreads roughness evenly from 0 at the first level to exactly 1 at the last: level 3
            // of 7 gives 3 / 6 = 0.5. The final field, the source level, is used by the SH pass
            // and stays 0 here.
            const EnvironmentPushConstants constants{
                size, static_cast<float>(level) / static_cast<float>(settings.specularLevels - 1), settings.sampleCount,
                0};
            cb.bindDescriptorSets(vk::PipelineBindPoint::eCompute, *pipelineLayout, ENVIRONMENT_SET, *sets[level], {});
            cb.pushConstants<EnvironmentPushConstants>(*pipelineLayout, compute, 0, constants);
            // The third count is the number of faces and isn't divided by the group size, unlike
            // the two texel counts.
            cb.dispatch(groupsFor(size), groupsFor(size), CUBE_FACES);
        }
        const vk::DescriptorSet shared = *sets[settings.specularLevels];
        cb.bindDescriptorSets(vk::PipelineBindPoint::eCompute, *pipelineLayout, ENVIRONMENT_SET, shared, {});
        cb.bindPipeline(vk::PipelineBindPoint::eCompute, *projectSh);
        // Only the source level matters for this pass; the other fields are zeroed.
        cb.pushConstants<EnvironmentPushConstants>(*pipelineLayout, compute, 0,
                                                   EnvironmentPushConstants{0, 0.0f, 0, shLevel});
        // One workgroup does the whole projection, so shMaxWidth is what limits its cost.
        cb.dispatch(1, 1, 1);
        cb.bindPipeline(vk::PipelineBindPoint::eCompute, *brdfTable);
        // The set and push constants from the SH pass remain bound, because both pipelines were
        // made with the same layout.
        cb.dispatch(groupsFor(settings.brdfSize), groupsFor(settings.brdfSize), 1);

        // Later work may sample the results in either stage, so both wait for the compute writes.
        const auto readers = Stage::eFragmentShader | Stage::eComputeShader;
        const std::array<vk::ImageMemoryBarrier, 2> toRead = {
            layoutBarrier(specular, vk::ImageLayout::eGeneral, vk::ImageLayout::eShaderReadOnlyOptimal,
                          Access::eShaderWrite, Access::eShaderRead),
            layoutBarrier(brdf, vk::ImageLayout::eGeneral, vk::ImageLayout::eShaderReadOnlyOptimal,
                          Access::eShaderWrite, Access::eShaderRead),
        };
        // A buffer has no layout to change, but its writes still need to be made visible, for
        // storage reads and for uniform reads.
        const vk::BufferMemoryBarrier shWritten(Access::eShaderWrite, Access::eShaderRead | Access::eUniformRead,
                                                VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, *irradiance.buffer, 0,
                                                VK_WHOLE_SIZE);
        cb.pipelineBarrier(Stage::eComputeShader, readers, {}, {}, shWritten, toRead);
    });
}
