#pragma once

#include "BufferManager.h"
#include "GpuImage.h"
#include "CommandManager.h"
#include "FrameTimestamps.h"
#include "ImageManager.h"
#include "OffscreenTarget.h"
#include "PostProcessor.h"
#include "ResourceManager.h"
#include "ShaderStage.h"
#include "Swapchain.h"
#include "VulkanContext.h"

#include <vector>

// Source and destination scopes of the barrier that moves a main-pass target out of
// UNDEFINED at the start of a frame. A target shared by both frame slots may still be being
// written by the previous frame's pass, so its barrier waits for those writes (a layout
// transition is itself a write); a slot's own targets were last written before the slot's
// fence, which the host has waited for.
struct AttachmentEntryScope {
    vk::PipelineStageFlags2 srcStage;
    vk::AccessFlags2 srcAccess;
    vk::PipelineStageFlags2 dstStage;
    vk::AccessFlags2 dstAccess;
};
AttachmentEntryScope attachmentEntryScope(bool depth, bool sharedAcrossSlots);

// Runs the frame: waits for the slot, acquires a swapchain image, updates the slot's data,
// records the refit, the main pass (indexed indirect draws into multisampled targets that
// resolve into the slot's targets) and the post chain into the swapchain image, submits and
// presents. The caller waits for the device to be idle before destroying it.
//
// Built for an offscreen target instead, it draws the same passes into that target's image at
// a given scene time and copies the picture into the target's read-back buffer; there is no
// swapchain, acquisition or presentation then. The post chain must be built for the same target.
class Renderer {
public:
    Renderer(VulkanContext& context, ResourceManager& resourceManager, CommandManager& commandManager,
             Swapchain& swapchain, ImageManager& imageManager, BufferManager& bufferManager,
             PostProcessor& postProcessor);
    Renderer(VulkanContext& context, ResourceManager& resourceManager, CommandManager& commandManager,
             OffscreenTarget& offscreenTarget, ImageManager& imageManager, BufferManager& bufferManager,
             PostProcessor& postProcessor);

    // The window's frame at scene time `time`: the time the animator saw, so that the
    // uniforms and the animated scene agree.
    void drawFrame(const Scene& scene, float time);

    // One offscreen frame at scene time `time` (the per-frame update's time; the caller has
    // animated the scene to it). Returns once the picture is in the target's read-back buffer.
    void drawOffscreenFrame(const Scene& scene, float time);

    uint32_t getCurrentFrame() const { return currentFrame; }
    vk::SampleCountFlagBits getMsaaSamples() const { return msaaSamples; }
    // Benchmarks attach timestamps to see where a frame's time goes; null records none.
    void setTimestamps(const FrameTimestamps* frameTimestamps) { timestamps = frameTimestamps; }

    // The slot's resolved scene colour, for tests that read the picture back.
    const vk::raii::Image& getSceneColorImage(uint32_t frameIndex) const { return sceneColorTargets[frameIndex].image; }

private:
    void loadShaders();
    void createGraphicsPipeline();
    void createColorResources();
    void createSceneColorTargets();
    void createDepthResources();
    void createVelocityTargets();
    // One single-sample target per frame slot.
    void createSlotTargets(vk::Format format, vk::ImageUsageFlags usage, std::vector<GpuImage>& targets);
    // A multisampled, transient target of the frame's size.
    GpuImage createMultisampledTarget(vk::Format format, vk::ImageUsageFlags usage, vk::ImageAspectFlags aspect);
    void createSyncObjects();
    // After the slot's fence wait: updates the slot's data and records its command buffer,
    // ending in `finalImage`.
    void prepareSlot(const Scene& scene, float time, vk::Image finalImage, const vk::raii::ImageView& finalView);
    void recordCommandBuffer(const Scene& scene, vk::Image finalImage, const vk::raii::ImageView& finalView);
    void waitForSlot() const;
    // Copies the offscreen picture into the target's read-back buffer.
    void recordReadback(const vk::raii::CommandBuffer& cmd, vk::Image finalImage) const;
    Renderer(VulkanContext& context, ResourceManager& resourceManager, CommandManager& commandManager,
             const RenderTarget& finalTarget, Swapchain* swapchain, OffscreenTarget* offscreenTarget,
             ImageManager& imageManager, BufferManager& bufferManager, PostProcessor& postProcessor);

    // Members are destroyed in reverse order: pipelines before their layout, views before their
    // images, and the fences and semaphores first.
    VulkanContext& context;
    ResourceManager& resourceManager;
    CommandManager& commandManager;
    const RenderTarget& finalTarget;            // its extent and format size every target below
    Swapchain* swapchain = nullptr;             // the window's, or null offscreen
    OffscreenTarget* offscreenTarget = nullptr; // or null in the window
    ImageManager& imageManager;
    BufferManager& bufferManager;
    PostProcessor& postProcessor;
    // vertex, fragment, depth pre-pass fragment, background vertex and fragment
    std::vector<ShaderStage> shaderStages;
    uint32_t currentFrame = 0;
    uint32_t semaphoreIndex = 0;
    vk::SampleCountFlagBits msaaSamples = vk::SampleCountFlagBits::e1;
    vk::raii::PipelineLayout pipelineLayout = nullptr;
    vk::raii::Pipeline prepassPipeline = nullptr;
    vk::raii::Pipeline opaquePipeline = nullptr;
    vk::raii::Pipeline blendedPipeline = nullptr;
    vk::raii::Pipeline backgroundPipeline = nullptr;
    GpuImage colorTarget;
    std::vector<GpuImage> sceneColorTargets; // per slot
    GpuImage depthTarget;
    std::vector<GpuImage> velocityTargets; // per slot
    GpuImage velocityMsaaTarget;
    Vec2 frameOffset{0.0f, 0.0f};
    const FrameTimestamps* timestamps = nullptr;
    std::vector<vk::raii::Semaphore> imageAvailableSemaphores; // one per swapchain image
    std::vector<vk::raii::Semaphore> renderFinishedSemaphores; // one per swapchain image
    std::vector<vk::raii::Fence> inFlightFences;               // one per slot, created signalled
};
