#pragma once

#include "BufferManager.h"
#include "CommandManager.h"
#include "VulkanContext.h"

#include <cstdint>

struct TextureData;

// How a material texture is read. Without `allLevels` sampling stops at level 0 whatever the
// mipmap mode; `anisotropic` filters with the device's maxSamplerAnisotropy.
struct TextureSamplerState {
    vk::SamplerAddressMode wrapU = vk::SamplerAddressMode::eRepeat;
    vk::SamplerAddressMode wrapV = vk::SamplerAddressMode::eRepeat;
    vk::Filter magFilter = vk::Filter::eLinear;
    vk::Filter minFilter = vk::Filter::eLinear;
    vk::SamplerMipmapMode mipmapMode = vk::SamplerMipmapMode::eLinear;
    bool allLevels = true;
    bool anisotropic = false;
};

// Creates every 2D image with its own dedicated memory, views and samplers; moves images
// between layouts, builds mip chains by blitting, and uploads decoded textures. Images,
// memories and views belong to the callers.
class ImageManager {
public:
    ImageManager(VulkanContext& context, CommandManager& commands, BufferManager& buffers);

    // New image (layout UNDEFINED) and memory bound at offset 0. Out of device memory during
    // allocation or binding is reported on standard error and rethrown.
    void createImage(uint32_t width, uint32_t height, uint32_t mipLevels, vk::SampleCountFlagBits samples,
                     vk::Format format, vk::ImageTiling tiling, vk::ImageUsageFlags usage,
                     vk::MemoryPropertyFlags properties, vk::raii::Image& image, vk::raii::DeviceMemory& memory);

    vk::raii::ImageView createImageView(const vk::raii::Image& image, vk::Format format, vk::ImageAspectFlags aspect,
                                        uint32_t mipLevels);

    // Device-local, sampled texture with its full mip chain, left in SHADER_READ_ONLY_OPTIMAL.
    // The pixels must be tightly packed level-0 rows matching the texture's format.
    void createTextureImage(const TextureData& texture, vk::raii::Image& image, vk::raii::ImageView& view,
                            vk::raii::DeviceMemory& memory);

    // Only UNDEFINED -> TRANSFER_DST_OPTIMAL and TRANSFER_DST_OPTIMAL -> SHADER_READ_ONLY_OPTIMAL;
    // any other pair throws std::invalid_argument("unsupported layout transition!").
    void transitionImageLayout(const vk::raii::Image& image, vk::ImageLayout oldLayout, vk::ImageLayout newLayout,
                               uint32_t mipLevels) const;

    // Blits level i-1 into level i (halving each side, truncating, down to 1); every level
    // ends in SHADER_READ_ONLY_OPTIMAL. Level 0 must be in TRANSFER_DST_OPTIMAL.
    void generateMipmaps(const vk::raii::Image& image, vk::Format format, int32_t width, int32_t height,
                         uint32_t mipLevels) const;

    // Linear filtering; sampling reads level 0 only (max LOD 0).
    vk::raii::Sampler createSampler();    // clamp to edge
    vk::raii::Sampler createSkySampler(); // wraps around, clamps at the poles

    vk::raii::Sampler createTextureSampler(const TextureSamplerState& state);

    // Records one synchronization-2 image barrier (level 0, layer 0) into a frame's command buffer.
    void recordImageBarrier(const vk::raii::Image& image, const vk::raii::CommandBuffer& commandBuffer,
                            vk::ImageLayout oldLayout, vk::ImageLayout newLayout, vk::AccessFlags2 srcAccess,
                            vk::AccessFlags2 dstAccess, vk::PipelineStageFlags2 srcStage,
                            vk::PipelineStageFlags2 dstStage, vk::ImageAspectFlags aspect) const;
    void recordImageBarrier(vk::Image image, const vk::raii::CommandBuffer& commandBuffer, vk::ImageLayout oldLayout,
                            vk::ImageLayout newLayout, vk::AccessFlags2 srcAccess, vk::AccessFlags2 dstAccess,
                            vk::PipelineStageFlags2 srcStage, vk::PipelineStageFlags2 dstStage,
                            vk::ImageAspectFlags aspect) const;

    // Bytes of every image memory bound so far, for the out-of-memory report; never decreased.
    static inline uint64_t totalImageMemoryAllocated = 0;

private:
    VulkanContext& context;
    CommandManager& commands;
    BufferManager& buffers;
};
