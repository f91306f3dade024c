#pragma once

#include "BufferManager.h"
#include "GpuBuffer.h"
#include "GpuImage.h"
#include "ImageManager.h"
#include "PerFrame.h"
#include "ShaderStage.h"
#include "VulkanContext.h"

#include <cstdint>

struct ImDrawData;
struct ImFontAtlas;

// Draws Dear ImGui's draw lists over a finished picture: one pipeline for one colour format,
// alpha blended onto what the image holds, clip rectangles as scissors. Vertices and indices
// go through per-slot host-visible buffers, grown when a frame needs more and mapped for their
// life; a slot's buffers are rewritten only after its fence has signalled.
//
// Texture ids are descriptor sets of textureSetLayout() (one combined image sampler at binding
// 0); the font atlas's set is made here and its id stored in the atlas. A null id draws with
// the font atlas. For an sRGB target the fragment stage decodes ImGui's colours, so that a
// colour stores as the bytes it was authored with.
class OverlayRenderer {
public:
    // Uploads `fonts` (built here if it is not yet) as an R8G8B8A8_UNORM texture, once.
    OverlayRenderer(VulkanContext& context, ImageManager& imageManager, BufferManager& bufferManager,
                    vk::Format targetFormat, ImFontAtlas& fonts);

    // Records the draw lists into `targetView` (an image of targetFormat and `extent`, already in
    // COLOR_ATTACHMENT_OPTIMAL, with its earlier writes made visible to colour attachment reads
    // and writes); it stays in that layout. `slot` picks the frame slot's buffers. Nothing is
    // recorded for empty draw data or a zero display size.
    void record(vk::CommandBuffer cmd, const ImDrawData& drawData, const vk::raii::ImageView& targetView,
                vk::Extent2D extent, uint32_t slot);

    vk::Format getTargetFormat() const { return targetFormat; }
    const vk::raii::DescriptorSetLayout& textureSetLayout() const { return setLayout; }

private:
    void createPipeline();
    void uploadFonts(ImFontAtlas& fonts);
    void reserve(MappedBuffer& buffer, vk::DeviceSize& capacity, vk::DeviceSize size, vk::BufferUsageFlags usage);

    VulkanContext& context;
    ImageManager& imageManager;
    BufferManager& bufferManager;
    vk::Format targetFormat;
    ShaderStage vertexStage;
    ShaderStage fragmentStage;
    vk::raii::DescriptorSetLayout setLayout = nullptr;
    vk::raii::PipelineLayout pipelineLayout = nullptr;
    vk::raii::Pipeline pipeline = nullptr;
    GpuImage fontImage;
    vk::raii::Sampler sampler = nullptr;
    vk::raii::DescriptorPool descriptorPool = nullptr;
    vk::raii::DescriptorSet fontSet = nullptr;
    PerFrame<MappedBuffer> vertexBuffers{};
    PerFrame<MappedBuffer> indexBuffers{};
    PerFrame<vk::DeviceSize> vertexCapacity{};
    PerFrame<vk::DeviceSize> indexCapacity{};
};
