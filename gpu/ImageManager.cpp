/*
 * Creates images with their memory, views and samplers, and records the barriers, copies and blits
 * that bring a texture to a shader-readable state. A texture goes through createImage, a
 * transition of all its levels to transfer destination, a staging copy into level 0, then either a
 * plain transition or mip generation, and finally gets its view. Those GPU steps are separate
 * blocking submissions through CommandManager, so each finishes before the next is recorded.
 * recordImageBarrier instead writes into a command buffer the caller is already recording and
 * submits nothing.
 */
#include "ImageManager.h"

#include "AllocationFault.h"
#include "TextureData.h"

#include <cstring>
#include <iostream>
#include <stdexcept>

ImageManager::ImageManager(VulkanContext& context_, CommandManager& commands_, BufferManager& buffers_)
    : context(context_),
      commands(commands_),
      buffers(buffers_)
{
}

// Assigns the caller's image first, because its memory requirements can only be asked of an
// existing image, then allocates exactly that size and binds it. If allocation or binding throws,
// the caller's image has already been replaced by the new one, without usable memory behind it.
void ImageManager::createImage(uint32_t width, uint32_t height, uint32_t mipLevels, vk::SampleCountFlagBits samples,
                               vk::Format format, vk::ImageTiling tiling, vk::ImageUsageFlags usage,
                               vk::MemoryPropertyFlags properties, vk::raii::Image& image,
                               vk::raii::DeviceMemory& memory)
{
    const vk::ImageCreateInfo info({}, vk::ImageType::e2D, format, vk::Extent3D(width, height, 1), mipLevels, 1,
                                   samples, tiling, usage, vk::SharingMode::eExclusive, {},
                                   vk::ImageLayout::eUndefined);
    image = vk::raii::Image(context.getDevice(), info);
    const vk::MemoryRequirements requirements = image.getMemoryRequirements();
    const vk::MemoryAllocateInfo allocInfo(requirements.size,
                                           context.findMemoryType(requirements.memoryTypeBits, properties));
    try {
        // An optional hook that runs inside the try block, so an out-of-device-memory error thrown
        // from it takes the same reporting path as a real one.
        if (allocationFaultHook) allocationFaultHook();
        memory = vk::raii::DeviceMemory(context.getDevice(), allocInfo);
        image.bindMemory(*memory, 0);
    } catch (const vk::OutOfDeviceMemoryError&) {
        std::cerr << "[GPU Memory] ERROR: Out of device memory while allocating image!" << std::endl;
        std::cerr << "  - Image size: " << width << "x" << height << std::endl;
        std::cerr << "  - Mip levels: " << mipLevels << std::endl;
        // Bytes divided by 1048576 give mebibytes: 67108864 is printed as 64 MB.
        std::cerr << "  - Memory required: " << static_cast<float>(requirements.size) / 1048576.0f << " MB"
                  << std::endl;
        std::cerr << "  - Total memory already allocated: "
                  << static_cast<float>(totalImageMemoryAllocated) / 1048576.0f << " MB" << std::endl;
        throw;
    }
    // Reached only after a successful bind, so a failed image is not counted and the report above
    // shows the total before the failing request.
    totalImageMemoryAllocated += requirements.size;
}

vk::raii::ImageView ImageManager::createImageView(const vk::raii::Image& image, vk::Format format,
                                                  vk::ImageAspectFlags aspect, uint32_t mipLevels)
{
    const vk::ImageViewCreateInfo info({}, *image, vk::ImageViewType::e2D, format, {},
                                       vk::ImageSubresourceRange(aspect, 0, mipLevels, 0, 1));
    return vk::raii::ImageView(context.getDevice(), info);
}

// The steps depend on each other's layouts: the copy and the blits expect transfer destination,
// and both branches at the end leave all levels shader-readable. The texture's format value is
// cast directly to vk::Format, so it must already be a Vulkan format number.
void ImageManager::createTextureImage(const TextureData& texture, vk::raii::Image& image, vk::raii::ImageView& view,
                                      vk::raii::DeviceMemory& memory)
{
    const auto format = static_cast<vk::Format>(texture.format);
    // TRANSFER_SRC because the mip chain is blitted from the image itself.
    createImage(texture.width, texture.height, texture.mipLevels, vk::SampleCountFlagBits::e1, format,
                vk::ImageTiling::eOptimal,
                vk::ImageUsageFlagBits::eTransferSrc | vk::ImageUsageFlagBits::eTransferDst |
                    vk::ImageUsageFlagBits::eSampled,
                vk::MemoryPropertyFlagBits::eDeviceLocal, image, memory);
    // Covers all levels, not just the level 0 that the copy fills, because generateMipmaps blits
    // into the higher levels while they are in this layout.
    transitionImageLayout(image, vk::ImageLayout::eUndefined, vk::ImageLayout::eTransferDstOptimal, texture.mipLevels);
    {
        // Through the reporting allocation: running out of memory here is reported like any other.
        vk::raii::Buffer stagingBuffer = nullptr;
        vk::raii::DeviceMemory stagingMemory = nullptr;
        buffers.createBuffer(texture.pixels.size(), vk::BufferUsageFlagBits::eTransferSrc,
                             vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent,
                             stagingBuffer, stagingMemory);
        // The memory is host-coherent, so the bytes need no flush before the copy is submitted.
        void* mapped = stagingMemory.mapMemory(0, texture.pixels.size());
        std::memcpy(mapped, texture.pixels.data(), texture.pixels.size());
        stagingMemory.unmapMemory();
        // Returns after the copy has finished on the GPU, which is what lets the staging buffer
        // and its memory go at the end of this scope.
        buffers.copyBufferToImage(stagingBuffer, image, texture.width, texture.height);
    }
    // A single level has nothing to blit, so it skips generateMipmaps and with it the demand that
    // the format support linear filtering.
    if (texture.mipLevels <= 1) {
        transitionImageLayout(image, vk::ImageLayout::eTransferDstOptimal, vk::ImageLayout::eShaderReadOnlyOptimal,
                              texture.mipLevels);
    } else {
        generateMipmaps(image, format, static_cast<int32_t>(texture.width), static_cast<int32_t>(texture.height),
                        texture.mipLevels);
    }
    view = createImageView(image, format, vk::ImageAspectFlagBits::eColor, texture.mipLevels);
}

// Runs as its own submission and waits for it. The layout pair selects the access masks and
// stages; an unknown pair throws while recording, so executeSingleTimeCommands never submits the
// half-recorded buffer.
void ImageManager::transitionImageLayout(const vk::raii::Image& image, vk::ImageLayout oldLayout,
                                         vk::ImageLayout newLayout, uint32_t mipLevels) const
{
    commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) {
        // Equal source and destination family indices mean no queue ownership transfer.
        vk::ImageMemoryBarrier barrier({}, {}, oldLayout, newLayout, 0, 0, *image,
                                       vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, mipLevels, 0, 1));
        vk::PipelineStageFlags srcStage;
        vk::PipelineStageFlags dstStage;
        if (oldLayout == vk::ImageLayout::eUndefined && newLayout == vk::ImageLayout::eTransferDstOptimal) {
            barrier.dstAccessMask = vk::AccessFlagBits::eTransferWrite;
            // Nothing earlier has to be waited for: the old contents are undefined and may be
            // discarded.
            srcStage = vk::PipelineStageFlagBits::eTopOfPipe;
            dstStage = vk::PipelineStageFlagBits::eTransfer;
        } else if (oldLayout == vk::ImageLayout::eTransferDstOptimal &&
                   newLayout == vk::ImageLayout::eShaderReadOnlyOptimal) {
            // Makes the finished transfer writes visible to texture reads in the fragment shader.
            barrier.srcAccessMask = vk::AccessFlagBits::eTransferWrite;
            barrier.dstAccessMask = vk::AccessFlagBits::eShaderRead;
            srcStage = vk::PipelineStageFlagBits::eTransfer;
            dstStage = vk::PipelineStageFlagBits::eFragmentShader;
        } else {
            throw std::invalid_argument("unsupported layout transition!");
        }
        cb.pipelineBarrier(srcStage, dstStage, {}, {}, {}, barrier);
    });
}

// Expects all mipLevels levels in transfer destination layout, with level 0 already filled, and
// mipLevels of at least 1. The whole chain is recorded into one command buffer, where barriers
// order each blit after the one that produced its source.
void ImageManager::generateMipmaps(const vk::raii::Image& image, vk::Format format, int32_t width, int32_t height,
                                   uint32_t mipLevels) const
{
    // The blits below use a linear filter, which the format must support for optimal tiling.
    // Checked before recording, so a refusal leaves the image's layouts untouched.
    const vk::FormatProperties properties = context.getPhysicalDevice().getFormatProperties(format);
    if (!(properties.optimalTilingFeatures & vk::FormatFeatureFlagBits::eSampledImageFilterLinear)) {
        throw std::runtime_error("texture image format does not support linear blitting!");
    }

    commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) {
        vk::ImageMemoryBarrier barrier({}, {}, {}, {}, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, *image,
                                       vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1));
        // Reuses the one barrier, changing its level, layouts and access masks on each call; the
        // range stays one level wide. The source stage is fixed to transfer because a copy or blit
        // was the last to touch the level.
        auto transition = [&](uint32_t level, vk::ImageLayout from, vk::ImageLayout to, vk::AccessFlags srcAccess,
                              vk::AccessFlags dstAccess, vk::PipelineStageFlags dstStage) {
            barrier.subresourceRange.baseMipLevel = level;
            barrier.oldLayout = from;
            barrier.newLayout = to;
            barrier.srcAccessMask = srcAccess;
            barrier.dstAccessMask = dstAccess;
            cb.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, dstStage, {}, {}, {}, barrier);
        };

        // Size of level i-1 at the start of each pass. An 8x2 image with 4 levels goes 8x2, 4x1,
        // 2x1, 1x1; an odd side truncates, so 5 becomes 2.
        int32_t mipWidth = width;
        int32_t mipHeight = height;
        for (uint32_t i = 1; i < mipLevels; ++i) {
            // The level was just written by the upload or the previous blit; it must be complete
            // and in source layout before it is read.
            transition(i - 1, vk::ImageLayout::eTransferDstOptimal, vk::ImageLayout::eTransferSrcOptimal,
                       vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eTransferRead,
                       vk::PipelineStageFlagBits::eTransfer);

            // The destination size is clamped to 1 because a side already at 1 would halve to 0
            // and make the blit region empty, as happens with the shorter side of non-square
            // images.
            const vk::ImageBlit blit(vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, i - 1, 0, 1),
                                     {vk::Offset3D(0, 0, 0), vk::Offset3D(mipWidth, mipHeight, 1)},
                                     vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, i, 0, 1),
                                     {vk::Offset3D(0, 0, 0), vk::Offset3D(mipWidth > 1 ? mipWidth / 2 : 1,
                                                                          mipHeight > 1 ? mipHeight / 2 : 1, 1)});
            cb.blitImage(*image, vk::ImageLayout::eTransferSrcOptimal, *image, vk::ImageLayout::eTransferDstOptimal,
                         blit, vk::Filter::eLinear);

            // Level i-1 has now served as the source for level i and is not needed again here, so
            // it can take its final layout.
            transition(i - 1, vk::ImageLayout::eTransferSrcOptimal, vk::ImageLayout::eShaderReadOnlyOptimal,
                       vk::AccessFlagBits::eTransferRead, vk::AccessFlagBits::eShaderRead,
                       vk::PipelineStageFlagBits::eFragmentShader);
            if (mipWidth > 1) mipWidth /= 2;
            if (mipHeight > 1) mipHeight /= 2;
        }
        // The last level is never a blit source, so the loop leaves it in transfer destination
        // layout. It goes straight from there to shader-readable.
        transition(mipLevels - 1, vk::ImageLayout::eTransferDstOptimal, vk::ImageLayout::eShaderReadOnlyOptimal,
                   vk::AccessFlagBits::eTransferWrite, vk::AccessFlagBits::eShaderRead,
                   vk::PipelineStageFlagBits::eFragmentShader);
    });
}

namespace {

// Shared settings of the plain and sky samplers. The second address mode serves both V and W.
// Minimum and maximum LOD are both 0, so the linear mipmap mode has no second level to blend with.
vk::SamplerCreateInfo linearSamplerInfo(vk::SamplerAddressMode u, vk::SamplerAddressMode vw, bool anisotropy,
                                        float maxAnisotropy)
{
    return vk::SamplerCreateInfo({}, vk::Filter::eLinear, vk::Filter::eLinear, vk::SamplerMipmapMode::eLinear, u, vw,
                                 vw, 0.0f, anisotropy, maxAnisotropy, VK_FALSE, vk::CompareOp::eAlways, 0.0f, 0.0f,
                                 vk::BorderColor::eFloatTransparentBlack, VK_FALSE);
}

} // namespace

vk::raii::Sampler ImageManager::createSampler()
{
    return vk::raii::Sampler(context.getDevice(), linearSamplerInfo(vk::SamplerAddressMode::eClampToEdge,
                                                                    vk::SamplerAddressMode::eClampToEdge, false, 1.0f));
}

// Maps the state directly onto a sampler; wrapV is also used for W, which a 2D image does not
// read.
vk::raii::Sampler ImageManager::createTextureSampler(const TextureSamplerState& state)
{
    // The limit is read from the device only when needed; 1.0 is a placeholder while anisotropy is
    // off. Turning it on relies on the samplerAnisotropy feature that DeviceFeatureChain requests.
    const float maxAnisotropy =
        state.anisotropic ? context.getPhysicalDevice().getProperties().limits.maxSamplerAnisotropy : 1.0f;
    // With no clamp, the levels in the image view set the limit; a maximum of 0 keeps sampling on
    // level 0.
    const float maxLod = state.allLevels ? VK_LOD_CLAMP_NONE : 0.0f;
    return vk::raii::Sampler(context.getDevice(),
                             vk::SamplerCreateInfo({}, state.magFilter, state.minFilter, state.mipmapMode, state.wrapU,
                                                   state.wrapV, state.wrapV, 0.0f, state.anisotropic, maxAnisotropy,
                                                   VK_FALSE, vk::CompareOp::eAlways, 0.0f, maxLod,
                                                   vk::BorderColor::eFloatTransparentBlack, VK_FALSE));
}

// U repeats so that filtering runs across the seam where the horizontal direction closes on
// itself, while V clamps so that the top and bottom edges do not blend into each other.
vk::raii::Sampler ImageManager::createSkySampler()
{
    const float maxAnisotropy = context.getPhysicalDevice().getProperties().limits.maxSamplerAnisotropy;
    return vk::raii::Sampler(
        context.getDevice(),
        linearSamplerInfo(vk::SamplerAddressMode::eRepeat, vk::SamplerAddressMode::eClampToEdge, true, maxAnisotropy));
}

// Unwraps the owning handle and forwards to the overload below, which also accepts images held
// only as plain handles.
void ImageManager::recordImageBarrier(const vk::raii::Image& image, const vk::raii::CommandBuffer& commandBuffer,
                                      vk::ImageLayout oldLayout, vk::ImageLayout newLayout, vk::AccessFlags2 srcAccess,
                                      vk::AccessFlags2 dstAccess, vk::PipelineStageFlags2 srcStage,
                                      vk::PipelineStageFlags2 dstStage, vk::ImageAspectFlags aspect) const
{
    recordImageBarrier(*image, commandBuffer, oldLayout, newLayout, srcAccess, dstAccess, srcStage, dstStage, aspect);
}

// The caller supplies both sides of the dependency, and oldLayout must match the image's current
// layout, or be undefined if its contents may be lost. The range is fixed to level 0 and layer 0,
// so further mip levels keep their layout. The barrier takes effect when the caller submits the
// command buffer.
void ImageManager::recordImageBarrier(vk::Image image, const vk::raii::CommandBuffer& commandBuffer,
                                      vk::ImageLayout oldLayout, vk::ImageLayout newLayout, vk::AccessFlags2 srcAccess,
                                      vk::AccessFlags2 dstAccess, vk::PipelineStageFlags2 srcStage,
                                      vk::PipelineStageFlags2 dstStage, vk::ImageAspectFlags aspect) const
{
    const vk::ImageMemoryBarrier2 barrier(srcStage, srcAccess, dstStage, dstAccess, oldLayout, newLayout,
                                          VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, image,
                                          vk::ImageSubresourceRange(aspect, 0, 1, 0, 1));
    commandBuffer.pipelineBarrier2(vk::DependencyInfo({}, {}, {}, barrier));
}
