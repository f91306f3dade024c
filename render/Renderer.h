#pragma once

#include "BufferManager.h"
#include "GpuImage.h"
#include "CommandManager.h"
#include "FrameTimestamps.h"
#include "ImageManager.h"
#include "OffscreenTarget.h"
#include "PerFrame.h"
#include "PostProcessor.h"
#include "ResourceManager.h"
#include "Screenshot.h"
#include "ShaderStage.h"
#include "Swapchain.h"
#include "VulkanContext.h"

#include <optional>
#include <vector>

class OverlayRenderer;
struct ImDrawData;

// What a window frame adds to the scene's picture. The overlay (both pointers, or neither) is
// drawn over the post chain's picture before it is presented; a capture copies the picture
// before the overlay, for takeCapture() to hand back once the frame has finished.
struct FrameOptions {
    OverlayRenderer* overlay = nullptr; // built for the swapchain's format
    const ImDrawData* overlayDrawData = nullptr;
    bool capture = false;
};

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
    // Throws std::logic_error for an overlay built for another format, and std::runtime_error
    // for a capture the swapchain cannot make (see canCapture()).
    void drawFrame(const Scene& scene, float time, const FrameOptions& options = {});

    // Whether window frames can be captured: the swapchain's images are copyable and hold 8-bit
    // RGBA or BGRA texels.
    bool canCapture() const;
    // The oldest captured frame that has finished, as RGBA; empty while none has. With `wait`,
    // waits for a capture still in flight instead. A captured frame is handed out once.
    std::optional<CapturedFrame> takeCapture(bool wait = false);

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
    void prepareSlot(const Scene& scene, float time, vk::Image finalImage, const vk::raii::ImageView& finalView,
                     const FrameOptions& options);
    void recordCommandBuffer(const Scene& scene, vk::Image finalImage, const vk::raii::ImageView& finalView,
                             const FrameOptions& options);
    // Ends a window frame: the capture, the overlay, and the move to PRESENT_SRC.
    void recordWindowEnd(const vk::raii::CommandBuffer& cmd, vk::Image finalImage, const vk::raii::ImageView& finalView,
                         const FrameOptions& options);
    void waitForSlot() const;
    // Moves the slot's finished capture, if it has one, to the captures ready to hand out.
    void collectCapture(uint32_t slot);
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
    vk::raii::Pipeline layeredPipeline = nullptr; // opaque, for materials with extension layers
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
    PerFrame<MappedBuffer> captureBuffers{};                   // made at a slot's first capture
    PerFrame<bool> capturePending{};                           // the slot's frame holds a capture
    std::vector<CapturedFrame> readyCaptures;                  // finished, oldest first
    uint64_t frameNumber = 0;
    PerFrame<uint64_t> captureFrameNumber{}; // which frame each pending capture is from
};
