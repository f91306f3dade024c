#pragma once

#include "BufferManager.h"
#include "DebugView.h"
#include "FrameTimestamps.h"
#include "GpuImage.h"
#include "ImageManager.h"
#include "PostProcessPushConstants.h"
#include "PerFrame.h"
#include "ShaderStage.h"
#include "RenderTarget.h"
#include "VulkanContext.h"

#include <array>
#include <vector>

// One image target of the chain: image, memory and a colour view over its single level.
using PostTarget = GpuImage;

// The post-processing chain: HDR pass, bright pass, horizontal and vertical Gaussian blur,
// and a composite into the final picture (a swapchain image or an offscreen one).
// Full-resolution RGBA16F targets, one set per frame slot; everything is recorded into the
// frame's command buffer.
class PostProcessor {
public:
    PostProcessor(VulkanContext& context, const RenderTarget& finalTarget, ImageManager& imageManager,
                  BufferManager& bufferManager);

    // Points the slot's HDR and bright passes at the slot's scene colour; call after the
    // slot's fence wait, before recording.
    void updateDescriptorSets(const vk::raii::ImageView& sceneColorView, uint32_t frameIndex);

    // Records the five passes; `targetView` is the final picture's view (the acquired swapchain
    // image's or the offscreen image's), already in COLOR_ATTACHMENT_OPTIMAL. With `timestamps`,
    // the end of each pass is timed.
    void record(const vk::raii::CommandBuffer& cmd, const vk::raii::ImageView& targetView, const Vec4& params,
                uint32_t frameIndex, const FrameTimestamps* timestamps = nullptr);

    // The composite's curve, and stops of exposure on top of the scene's (0 keeps it); both
    // apply from the next recorded frame. ACES at 0 EV until set.
    void setToneMapping(ToneCurve curve, float exposureEv);
    // Not Off: the picture is the scene colour as the main pass wrote it, without exposure,
    // bloom, tone curve or dither (the main pass must show the same view); from the next frame.
    void setDebugView(DebugView view) { debugView = view; }

private:
    void createShaders();
    void createRenderTargets();
    void createDescriptorPool();
    void createDescriptorSetLayouts();
    void createDescriptorSets();
    void createPipelineLayouts();
    void createPipelines();
    vk::raii::Pipeline createPipeline(const ShaderStage& fragmentStage, const vk::raii::PipelineLayout& layout,
                                      vk::Format colorFormat);
    PostTarget createTarget();
    void writeImage(vk::DescriptorSet set, uint32_t binding, const vk::raii::ImageView& view);

    // Members are destroyed in reverse order: sets before their pool, pipelines before their
    // layouts, layouts before the set layouts they use.
    VulkanContext& context;
    const RenderTarget& finalTarget; // the swapchain or an offscreen image: its extent and format
    ImageManager& imageManager;
    BufferManager& bufferManager;
    vk::raii::DescriptorPool descriptorPool = nullptr;
    std::vector<PostTarget> hdrTargets;
    ShaderStage fullscreenStage;
    ShaderStage hdrStage;
    ShaderStage brightStage;
    ShaderStage blurStage;
    ShaderStage compositeStage;
    std::vector<PostTarget> brightTargets;
    vk::raii::DescriptorSetLayout brightSetLayout = nullptr;
    vk::raii::DescriptorSetLayout hdrSetLayout = nullptr;
    std::vector<vk::raii::DescriptorSet> hdrSets;
    std::vector<vk::raii::DescriptorSet> brightSets;
    std::vector<vk::raii::DescriptorSet> compositeSets;
    vk::raii::PipelineLayout hdrPipelineLayout = nullptr;
    vk::raii::PipelineLayout brightPipelineLayout = nullptr;
    vk::raii::Pipeline hdrPipeline = nullptr;
    vk::raii::Pipeline brightPipeline = nullptr;
    std::array<std::vector<PostTarget>, 2> blurTargets; // ping-pong: horizontal, then vertical
    vk::raii::DescriptorSetLayout blurSetLayout = nullptr;
    std::vector<vk::raii::DescriptorSet> blurSets; // 2k: horizontal input, 2k+1: vertical input
    vk::raii::PipelineLayout blurPipelineLayout = nullptr;
    vk::raii::Pipeline blurPipeline = nullptr;
    vk::raii::DescriptorSetLayout compositeSetLayout = nullptr;
    vk::raii::PipelineLayout compositePipelineLayout = nullptr;
    vk::raii::Pipeline compositePipeline = nullptr;
    vk::raii::Sampler sampler = nullptr;
    ToneCurve toneCurve = ToneCurve::Aces;
    float exposureScale = 1.0f;
    DebugView debugView = DebugView::Off;
};
