/*
 * Draws a scene into either a window's swapchain or an offscreen image, with several frame slots
 * in flight. Each frame waits for its slot's fence, updates that slot's data, records one command
 * buffer and submits it with the same fence. The recorded work runs from deformation and the
 * acceleration structure update through the main pass and post-processing to a present, a capture
 * copy or a readback. Scene colour, velocity, fences and capture buffers exist per slot, while the
 * multisampled and depth targets are shared, which makes barriers between consecutive frames
 * necessary. Captures are copied on the GPU and collected later, once their slot's fence has
 * signalled.
 */
#include "Renderer.h"

#include "OverlayRenderer.h"

#include <algorithm>
#include <stdexcept>

namespace {

using Layout = vk::ImageLayout;
using Access = vk::AccessFlagBits2;
using Stage = vk::PipelineStageFlagBits2;
constexpr auto COLOR = vk::ImageAspectFlagBits::eColor;

// Whether a capture's texels are 8-bit RGBA (false), BGRA (true), or neither.
std::optional<bool> capturedAsBgra(vk::Format format)
{
    // The sRGB and UNORM variants share a byte order, which is all this answers. An empty result
    // means the texels are not known to be four 8-bit channels, and canCapture then turns captures
    // down.
    switch (format) {
    case vk::Format::eB8G8R8A8Srgb:
    case vk::Format::eB8G8R8A8Unorm:
        return true;
    case vk::Format::eR8G8B8A8Srgb:
    case vk::Format::eR8G8B8A8Unorm:
        return false;
    default:
        return std::nullopt;
    }
}

} // namespace

// Gives the stages and accesses for the barrier that brings an attachment into use at the start of
// a frame. For a shared depth target both sides name the early and late fragment tests, since
// depth may be written in either; the source carries only the write, as earlier reads need no
// memory made available.
AttachmentEntryScope attachmentEntryScope(bool depth, bool sharedAcrossSlots)
{
    AttachmentEntryScope scope;
    if (depth) {
        scope.dstStage = Stage::eEarlyFragmentTests | Stage::eLateFragmentTests;
        scope.dstAccess = Access::eDepthStencilAttachmentRead | Access::eDepthStencilAttachmentWrite;
    } else {
        scope.dstStage = Stage::eColorAttachmentOutput;
        scope.dstAccess = Access::eColorAttachmentWrite;
    }
    if (sharedAcrossSlots) {
        // The stages and writes of the previous frame's use (resolves included).
        scope.srcStage = scope.dstStage;
        scope.srcAccess = depth ? vk::AccessFlags2(Access::eDepthStencilAttachmentWrite)
                                : vk::AccessFlags2(Access::eColorAttachmentWrite);
    } else {
        // A per-slot image was last used by a frame whose fence has already been waited for, so
        // there is nothing left on the GPU to wait on.
        scope.srcStage = Stage::eTopOfPipe;
        scope.srcAccess = {};
    }
    return scope;
}

// The swapchain is passed twice, as the general target that gives extent and format and as the
// pointer that enables acquiring and presenting. Just one of the two pointers is set in either
// public constructor, and the draw and record functions choose their path by testing them for
// null.
Renderer::Renderer(VulkanContext& context_, ResourceManager& resourceManager_, CommandManager& commandManager_,
                   Swapchain& swapchain_, ImageManager& imageManager_, BufferManager& bufferManager_,
                   PostProcessor& postProcessor_)
    : Renderer(context_, resourceManager_, commandManager_, swapchain_, &swapchain_, nullptr, imageManager_,
               bufferManager_, postProcessor_)
{
}

Renderer::Renderer(VulkanContext& context_, ResourceManager& resourceManager_, CommandManager& commandManager_,
                   OffscreenTarget& offscreenTarget_, ImageManager& imageManager_, BufferManager& bufferManager_,
                   PostProcessor& postProcessor_)
    : Renderer(context_, resourceManager_, commandManager_, offscreenTarget_, nullptr, &offscreenTarget_, imageManager_,
               bufferManager_, postProcessor_)
{
}

Renderer::Renderer(VulkanContext& context_, ResourceManager& resourceManager_, CommandManager& commandManager_,
                   const RenderTarget& finalTarget_, Swapchain* swapchain_, OffscreenTarget* offscreenTarget_,
                   ImageManager& imageManager_, BufferManager& bufferManager_, PostProcessor& postProcessor_)
    : context(context_),
      resourceManager(resourceManager_),
      commandManager(commandManager_),
      finalTarget(finalTarget_),
      swapchain(swapchain_),
      offscreenTarget(offscreenTarget_),
      imageManager(imageManager_),
      bufferManager(bufferManager_),
      postProcessor(postProcessor_)
{
    // The sample count has to be known before the targets are made: the colour and depth images
    // take it directly, and the velocity target uses it to decide whether a multisampled image is
    // needed.
    loadShaders();
    msaaSamples = context.getMaxUsableSampleCount();
    createGraphicsPipeline();
    createColorResources();
    createSceneColorTargets();
    createDepthResources();
    createVelocityTargets();
    createSyncObjects();
}

// The target is a single image and not one per slot, so frames in flight share it. That holds only
// because the barriers in recordCommandBuffer make each frame wait for the previous one's
// attachment writes.
GpuImage Renderer::createMultisampledTarget(vk::Format format, vk::ImageUsageFlags usage, vk::ImageAspectFlags aspect)
{
    const vk::Extent2D extent = finalTarget.getExtent();
    GpuImage target;
    imageManager.createImage(extent.width, extent.height, 1, msaaSamples, format, vk::ImageTiling::eOptimal, usage,
                             vk::MemoryPropertyFlagBits::eDeviceLocal, target.image, target.memory);
    target.view = imageManager.createImageView(target.image, format, aspect, 1);
    return target;
}

void Renderer::createColorResources()
{
    colorTarget = createMultisampledTarget(
        finalTarget.getImageFormat(),
        vk::ImageUsageFlagBits::eColorAttachment | vk::ImageUsageFlagBits::eTransientAttachment, COLOR);
}

void Renderer::createSlotTargets(vk::Format format, vk::ImageUsageFlags usage, std::vector<GpuImage>& targets)
{
    // Clearing first releases the old images before new ones are allocated. The reference taken in
    // the loop is good only until the next emplace_back, which may move the elements, so each
    // target is completed within its own iteration.
    targets.clear();
    const vk::Extent2D extent = finalTarget.getExtent();
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        GpuImage& target = targets.emplace_back();
        imageManager.createImage(extent.width, extent.height, 1, vk::SampleCountFlagBits::e1, format,
                                 vk::ImageTiling::eOptimal, usage, vk::MemoryPropertyFlagBits::eDeviceLocal,
                                 target.image, target.memory);
        target.view = imageManager.createImageView(target.image, format, COLOR, 1);
    }
}

void Renderer::createSceneColorTargets()
{
    // These take the main pass's result, resolved or written directly, and are then sampled by the
    // post-processing chain, hence the colour attachment and sampled usages. One per slot lets a
    // frame sample its picture while the next one renders.
    createSlotTargets(finalTarget.getImageFormat(),
                      vk::ImageUsageFlagBits::eTransferSrc | vk::ImageUsageFlagBits::eSampled |
                          vk::ImageUsageFlagBits::eColorAttachment,
                      sceneColorTargets);
}

void Renderer::createDepthResources()
{
    depthTarget = createMultisampledTarget(context.findDepthFormat(), vk::ImageUsageFlagBits::eDepthStencilAttachment,
                                           vk::ImageAspectFlagBits::eDepth);
}

void Renderer::createVelocityTargets()
{
    createSlotTargets(vk::Format::eR16G16Sfloat,
                      vk::ImageUsageFlagBits::eSampled | vk::ImageUsageFlagBits::eColorAttachment, velocityTargets);
    // With one sample the pass writes the slot's velocity image directly. The multisampled target
    // then stays empty, and its view must not be used without the same test on msaaSamples.
    if (msaaSamples != vk::SampleCountFlagBits::e1) {
        velocityMsaaTarget = createMultisampledTarget(
            vk::Format::eR16G16Sfloat,
            vk::ImageUsageFlagBits::eColorAttachment | vk::ImageUsageFlagBits::eTransientAttachment, COLOR);
    }
}

void Renderer::createSyncObjects()
{
    imageAvailableSemaphores.clear();
    renderFinishedSemaphores.clear();
    inFlightFences.clear();
    // Semaphores are counted per swapchain image and fences per frame slot, and the two numbers
    // may differ. An offscreen renderer gets no semaphores, since it neither acquires nor
    // presents.
    const size_t imageCount = swapchain != nullptr ? swapchain->getImages().size() : 0;
    for (size_t i = 0; i < imageCount; ++i) {
        imageAvailableSemaphores.emplace_back(context.getDevice(), vk::SemaphoreCreateInfo());
    }
    for (size_t i = 0; i < imageCount; ++i) {
        renderFinishedSemaphores.emplace_back(context.getDevice(), vk::SemaphoreCreateInfo());
    }
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        // Created signalled so that the first wait on each slot, before anything has been
        // submitted, returns at once instead of blocking forever.
        inFlightFences.emplace_back(context.getDevice(), vk::FenceCreateInfo(vk::FenceCreateFlagBits::eSignaled));
    }
}

void Renderer::waitForSlot() const
{
    const vk::raii::Device& device = context.getDevice();
    // Waits on a timeout as often as it takes, so returning means the slot's last submission has
    // finished and its buffers, descriptor sets and command buffer may be changed.
    while (device.waitForFences(*inFlightFences[currentFrame], VK_TRUE, UINT64_MAX) == vk::Result::eTimeout) {
    }
}

void Renderer::prepareSlot(const Scene& scene, float time, vk::Image finalImage, const vk::raii::ImageView& finalView,
                           const FrameOptions& options)
{
    // These calls write memory and descriptors that the slot's previous frame used, so the caller
    // must have waited for the fence first.
    resourceManager.updateFrame(scene, time, currentFrame, frameOffset);
    postProcessor.updateDescriptorSets(sceneColorTargets[currentFrame].view, currentFrame);

    // From here on the fence is unsignalled until a submission signals it. The caller has to
    // submit this command buffer with that fence, or the next wait on the slot never ends.
    context.getDevice().resetFences(*inFlightFences[currentFrame]);
    commandManager.commandBuffers[currentFrame].reset();
    recordCommandBuffer(scene, finalImage, finalView, options);
}

bool Renderer::canCapture() const
{
    // Three conditions: there is a window, its images allow being a copy source, and their format
    // is one whose byte order is known.
    return swapchain != nullptr && swapchain->imagesCanBeCopied() &&
           capturedAsBgra(swapchain->getImageFormat()).has_value();
}

// Turns the slot's mapped buffer into a finished capture and queues it. The slot's fence must have
// signalled, otherwise the copy may still be writing. Calling it with nothing pending does
// nothing, so drawFrame can do so every time.
void Renderer::collectCapture(uint32_t slot)
{
    if (!capturePending[slot]) return;
    const vk::Extent2D extent = finalTarget.getExtent();
    const auto* texels = captureBuffers[slot].as<const uint8_t>();
    // Four bytes per texel, with no padding between rows, as the copy lays them out: 1920 by 1080
    // gives 8,294,400 bytes. Widening the first factor keeps the product from overflowing 32 bits.
    const std::span<const uint8_t> bytes(texels, size_t{extent.width} * extent.height * 4);
    readyCaptures.push_back(capturedFrameFromTexels(bytes, extent.width, extent.height,
                                                    capturedAsBgra(finalTarget.getImageFormat()).value_or(true)));
    capturePending[slot] = false;
}

std::optional<CapturedFrame> Renderer::takeCapture(bool wait)
{
    // Pending slots oldest first, so captures come out in the order they were asked for.
    std::array<uint32_t, MAX_FRAMES_IN_FLIGHT> slots{};
    // Slots without a pending capture are sorted too, by whatever number they last held; the loop
    // below skips them, so their place does not matter.
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot)
        slots[slot] = slot;
    std::sort(slots.begin(), slots.end(),
              [&](uint32_t a, uint32_t b) { return captureFrameNumber[a] < captureFrameNumber[b]; });
    const vk::raii::Device& device = context.getDevice();
    for (const uint32_t slot : slots) {
        if (!capturePending[slot]) continue;
        // Only a caller that asked to wait, and has nothing ready yet, blocks, and then on the
        // oldest pending slot. With frames 7 and 8 pending, 7 is waited for, 8 is merely polled,
        // and 7 is returned; if 8 was done as well, it stays queued for the next call.
        const uint64_t timeout = wait && readyCaptures.empty() ? UINT64_MAX : 0;
        if (device.waitForFences(*inFlightFences[slot], VK_TRUE, timeout) == vk::Result::eSuccess) {
            collectCapture(slot);
        }
    }
    // Reached with nothing pending, or when not waiting and no pending slot has finished. Asking
    // with wait set therefore still returns empty if no capture was requested.
    if (readyCaptures.empty()) return std::nullopt;
    CapturedFrame frame = std::move(readyCaptures.front());
    readyCaptures.erase(readyCaptures.begin());
    return frame;
}

void Renderer::drawFrame(const Scene& scene, float time, const FrameOptions& options)
{
    // All checks come before the wait and the acquire, so a refused call leaves the slot, the
    // semaphores and the counters as they were.
    if (swapchain == nullptr) {
        throw std::logic_error("Renderer::drawFrame needs the window's swapchain");
    }
    // True when exactly one of the two pointers is null; both null simply means no overlay.
    if ((options.overlay == nullptr) != (options.overlayDrawData == nullptr)) {
        throw std::logic_error("an overlay needs both its renderer and its draw data");
    }
    if (options.overlay != nullptr && options.overlay->getTargetFormat() != swapchain->getImageFormat()) {
        throw std::logic_error("the overlay was built for another format than the swapchain's");
    }
    if (options.capture && !canCapture()) {
        throw std::runtime_error("this window's frames cannot be captured");
    }
    frameOffset = {0.0f, 0.0f};
    // The slot must be idle before its capture is collected and its contents rewritten. The order
    // matters for the capture: once prepareSlot has reset the fence, its signal no longer tells
    // that the earlier copy is done.
    waitForSlot();
    // The slot's capture buffer is about to be reused: keep what it holds.
    collectCapture(currentFrame);

    uint32_t imageIndex = 0;
    // The acquire comes before the fence is reset. On the early return below the fence is
    // therefore still signalled and neither index has moved, so the next call can use the same
    // slot and semaphore again.
    try {
        imageIndex = swapchain->getSwapchain()
                         .acquireNextImage(UINT64_MAX, *imageAvailableSemaphores[semaphoreIndex], nullptr)
                         .second;
    } catch (const vk::OutOfDateKHRError&) {
        // The window cannot be resized, so this only happens as it goes away: skip the frame.
        return;
    }

    // Made at the slot's first capture and then kept, so a window that never captures spends no
    // memory on it. Its size matches the tightly packed copy in recordWindowEnd.
    if (options.capture && captureBuffers[currentFrame].mapped == nullptr) {
        const vk::Extent2D extent = swapchain->getExtent();
        captureBuffers[currentFrame] = bufferManager.createMappedBuffer(
            vk::DeviceSize{extent.width} * extent.height * 4, vk::BufferUsageFlagBits::eTransferDst);
    }
    prepareSlot(scene, time, swapchain->getImages()[imageIndex], swapchain->getImageViews()[imageIndex], options);

    vk::raii::CommandBuffer& cmd = commandManager.commandBuffers[currentFrame];
    // Only colour attachment output waits for the acquired image. Earlier stages and the work that
    // does not touch the swapchain image, such as deformation, may start before it is available.
    const vk::PipelineStageFlags waitStage = vk::PipelineStageFlagBits::eColorAttachmentOutput;
    const vk::SubmitInfo submit(*imageAvailableSemaphores[semaphoreIndex], waitStage, *cmd,
                                *renderFinishedSemaphores[imageIndex]);
    context.getGraphicsQueue().submit(submit, *inFlightFences[currentFrame]);
    // Marked only after the submit has succeeded: a pending slot promises that its fence will
    // signal and its buffer will hold a picture. The frame number gives takeCapture its order.
    if (options.capture) {
        capturePending[currentFrame] = true;
        captureFrameNumber[currentFrame] = frameNumber;
    }
    ++frameNumber;

    const vk::SwapchainKHR swapchainHandle = *swapchain->getSwapchain();
    // The semaphore is chosen by image and not by slot, because the present may still be waiting
    // on it after the slot's fence has signalled. It is free again once the same image has been
    // acquired anew.
    const vk::PresentInfoKHR present(*renderFinishedSemaphores[imageIndex], swapchainHandle, imageIndex);
    (void)context.getPresentQueue().presentKHR(present); // success or suboptimal; errors throw

    // The acquire semaphore cannot be chosen by image, as the image index is known only
    // afterwards, so it rotates on its own. With 3 images it runs 0, 1, 2, 0, whatever the number
    // of frame slots.
    semaphoreIndex = (semaphoreIndex + 1) % static_cast<uint32_t>(imageAvailableSemaphores.size());
    currentFrame = (currentFrame + 1) % MAX_FRAMES_IN_FLIGHT;
}

void Renderer::drawOffscreenFrame(const Scene& scene, float time)
{
    if (offscreenTarget == nullptr) {
        throw std::logic_error("Renderer::drawOffscreenFrame needs an offscreen target");
    }
    frameOffset = {0.0f, 0.0f};
    waitForSlot();
    prepareSlot(scene, time, *offscreenTarget->getImage(), offscreenTarget->getView(), FrameOptions{});

    // Nothing is acquired or presented, so the submit needs no semaphores and the fence is the
    // only signal.
    const vk::SubmitInfo submit({}, {}, *commandManager.commandBuffers[currentFrame]);
    context.getGraphicsQueue().submit(submit, *inFlightFences[currentFrame]);
    waitForSlot(); // the picture is read right after
    currentFrame = (currentFrame + 1) % MAX_FRAMES_IN_FLIGHT;
}

// Records a slot's whole frame. The slot must be idle and its data already updated, since the draw
// counts and indirect commands are read here for the same slot. The target pointers decide how the
// final image ends up.
void Renderer::recordCommandBuffer(const Scene& scene, vk::Image finalImage, const vk::raii::ImageView& finalView,
                                   const FrameOptions& options)
{
    const uint32_t f = currentFrame;
    vk::raii::CommandBuffer& cmd = commandManager.commandBuffers[f];
    const vk::Extent2D extent = finalTarget.getExtent();
    const bool multisampled = msaaSamples != vk::SampleCountFlagBits::e1;

    cmd.begin(vk::CommandBufferBeginInfo());
    if (timestamps) {
        timestamps->reset(cmd, f);
        timestamps->write(cmd, f, FrameTimestamps::FRAME_START);
    }
    // Deformation comes first, because the acceleration structures and the main pass's draws both
    // depend on the vertices it writes for this slot.
    resourceManager.recordDeformation(cmd, f);
    resourceManager.updateTLAS(cmd, scene, f);
    if (timestamps) timestamps->write(cmd, f, FrameTimestamps::AFTER_REFIT);

    // Entering from the undefined layout discards the old contents, which is fine because the
    // attachments are cleared when the pass begins. The flag tells targets shared between slots,
    // which must wait for the previous frame, from the slot's own.
    auto toAttachment = [&](vk::Image image, bool shared) {
        const AttachmentEntryScope scope = attachmentEntryScope(false, shared);
        imageManager.recordImageBarrier(image, cmd, Layout::eUndefined, Layout::eColorAttachmentOptimal,
                                        scope.srcAccess, scope.dstAccess, scope.srcStage, scope.dstStage, COLOR);
    };
    toAttachment(*colorTarget.image, true);
    // The depth-stencil layout, as the attachment below declares, so barrier and use agree
    // whatever the depth format.
    const AttachmentEntryScope depthScope = attachmentEntryScope(true, true);
    imageManager.recordImageBarrier(depthTarget.image, cmd, Layout::eUndefined, Layout::eDepthStencilAttachmentOptimal,
                                    depthScope.srcAccess, depthScope.dstAccess, depthScope.srcStage,
                                    depthScope.dstStage, vk::ImageAspectFlagBits::eDepth);
    toAttachment(*sceneColorTargets[f].image, false);
    toAttachment(*velocityTargets[f].image, false);
    if (multisampled) toAttachment(*velocityMsaaTarget.image, true);

    auto colorAttachment = [&](const vk::raii::ImageView& msaaView, const vk::raii::ImageView& resolveView,
                               std::array<float, 4> clear) {
        // With several samples the pass draws into the multisampled view and averages into the
        // slot's image at the end. With one sample the slot's image is the attachment itself; the
        // multisampled view is not touched, and for velocity it is null.
        vk::RenderingAttachmentInfo attachment(multisampled ? *msaaView : *resolveView,
                                               Layout::eColorAttachmentOptimal);
        if (multisampled) {
            attachment.resolveMode = vk::ResolveModeFlagBits::eAverage;
            attachment.resolveImageView = *resolveView;
            attachment.resolveImageLayout = Layout::eColorAttachmentOptimal;
        }
        attachment.loadOp = vk::AttachmentLoadOp::eClear;
        attachment.storeOp = vk::AttachmentStoreOp::eStore;
        attachment.clearValue = vk::ClearColorValue(clear);
        return attachment;
    };
    const std::array<vk::RenderingAttachmentInfo, 2> colorAttachments = {
        colorAttachment(colorTarget.view, sceneColorTargets[f].view, {0.0f, 0.0f, 0.0f, 1.0f}),
        colorAttachment(velocityMsaaTarget.view, velocityTargets[f].view, {0.0f, 0.0f, 0.0f, 0.0f}),
    };
    // Depth is cleared to 1, the far end of the viewport's range, and dropped after the pass, as
    // nothing recorded later reads it.
    vk::RenderingAttachmentInfo depthAttachment(*depthTarget.view, Layout::eDepthStencilAttachmentOptimal);
    depthAttachment.loadOp = vk::AttachmentLoadOp::eClear;
    depthAttachment.storeOp = vk::AttachmentStoreOp::eDontCare;
    depthAttachment.clearValue = vk::ClearDepthStencilValue(1.0f, 0);

    if (timestamps) timestamps->beginMainPass(cmd, f);
    cmd.beginRendering(
        vk::RenderingInfo({}, vk::Rect2D({0, 0}, extent), 1, 0, colorAttachments, &depthAttachment, nullptr));
    cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, *prepassPipeline);
    // Viewport, scissor, buffers and descriptor sets are set once for the whole pass. The
    // pipelines bound further down rely on them, so each has to stay compatible with
    // pipelineLayout.
    cmd.setScissor(0, vk::Rect2D({0, 0}, extent));
    cmd.setViewport(
        0, vk::Viewport(0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height), 0.0f, 1.0f));
    cmd.bindVertexBuffers(0, *resourceManager.getVertexBuffer(f), vk::DeviceSize{0});
    cmd.bindIndexBuffer(*resourceManager.getIndexBuffer(), 0, vk::IndexType::eUint32);
    cmd.bindDescriptorSets(
        vk::PipelineBindPoint::eGraphics, *pipelineLayout, 0,
        {*resourceManager.getSceneSet(f), *resourceManager.getMaterialSet(f), *resourceManager.getLightSet(f)}, {});

    // The indirect buffer holds consecutive ranges: plain opaque, layered opaque, transmissive,
    // then the other blended draws. The opaque count includes the layered ones and the blended
    // count includes the transmissive ones. With opaque 10, layered 3, blended 6 and transmissive
    // 2, the ranges are commands 0 to 6, 7 to 9, 10 to 11 and 12 to 15.
    const DrawCounts& counts = resourceManager.drawCounts(f);
    const vk::Buffer indirect = *resourceManager.getIndirectBuffer(f);
    constexpr uint32_t stride = sizeof(DrawIndexedIndirectCommand);
    if (counts.opaque > 0) {
        // The prepass pipeline takes the whole opaque range in one call; the same commands are
        // then drawn again, split between the two shading pipelines.
        cmd.drawIndexedIndirect(indirect, 0, counts.opaque, stride);
        const uint32_t plain = counts.opaque - counts.layered;
        if (plain > 0) {
            cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, *opaquePipeline);
            cmd.drawIndexedIndirect(indirect, 0, plain, stride);
        }
        if (counts.layered > 0) {
            cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, *layeredPipeline);
            cmd.drawIndexedIndirect(indirect, vk::DeviceSize{plain} * stride, counts.layered, stride);
        }
    }
    // Bound outside the opaque test, so the background is drawn even for a scene without opaque
    // instances. It comes before the transmissive and blended draws.
    cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, *backgroundPipeline);
    cmd.draw(3, 1, 0, 0);
    if (counts.transmissive > 0) {
        // As the opaque list is drawn, cut-outs and all: each such surface covers its pixels and
        // shows what lies behind it by tracing it, so the nearest keeps them.
        const vk::DeviceSize first = vk::DeviceSize{counts.opaque} * stride;
        cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, *prepassPipeline);
        cmd.drawIndexedIndirect(indirect, first, counts.transmissive, stride);
        cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, *layeredPipeline);
        cmd.drawIndexedIndirect(indirect, first, counts.transmissive, stride);
    }
    if (counts.blended > counts.transmissive) {
        cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, *blendedPipeline);
        // Skips both the opaque and the transmissive commands: in the example above it starts at
        // command 12 and draws 6 - 2 = 4.
        cmd.drawIndexedIndirect(indirect, vk::DeviceSize{counts.opaque + counts.transmissive} * stride,
                                counts.blended - counts.transmissive, stride);
    }
    cmd.endRendering();
    if (timestamps) {
        timestamps->endMainPass(cmd, f);
        timestamps->write(cmd, f, FrameTimestamps::AFTER_MAIN_PASS);
    }

    // Colour attachment output is the source stage for multisample resolves as well as for direct
    // writes, so one barrier serves both cases before the post-processing fragment shaders sample
    // these images.
    for (const vk::raii::Image* image : {&sceneColorTargets[f].image, &velocityTargets[f].image}) {
        imageManager.recordImageBarrier(*image, cmd, Layout::eColorAttachmentOptimal, Layout::eShaderReadOnlyOptimal,
                                        Access::eColorAttachmentWrite, Access::eShaderRead,
                                        Stage::eColorAttachmentOutput, Stage::eFragmentShader, COLOR);
    }
    // The source stage equals the stage at which the submit waits for the acquire semaphore. That
    // chains the layout change behind the acquire; an earlier source stage would let it run while
    // the image is not yet available.
    imageManager.recordImageBarrier(finalImage, cmd, Layout::eUndefined, Layout::eColorAttachmentOptimal, {},
                                    Access::eColorAttachmentWrite, Stage::eColorAttachmentOutput,
                                    Stage::eColorAttachmentOutput, COLOR);
    postProcessor.record(cmd, finalView, scene.postProcessParams, f, timestamps);
    if (offscreenTarget == nullptr) {
        recordWindowEnd(cmd, finalImage, finalView, options);
    } else {
        recordReadback(cmd, finalImage);
    }
    cmd.end();
}

// Takes the window's image from the composite's colour attachment layout to the present layout, by
// way of an optional copy and an optional overlay. The copy comes first, so a captured picture
// does not contain the overlay.
void Renderer::recordWindowEnd(const vk::raii::CommandBuffer& cmd, vk::Image finalImage,
                               const vk::raii::ImageView& finalView, const FrameOptions& options)
{
    const uint32_t f = currentFrame;
    const bool overlay = options.overlay != nullptr;
    if (options.capture) {
        imageManager.recordImageBarrier(finalImage, cmd, Layout::eColorAttachmentOptimal, Layout::eTransferSrcOptimal,
                                        Access::eColorAttachmentWrite, Access::eTransferRead,
                                        Stage::eColorAttachmentOutput, Stage::eCopy, COLOR);
        const vk::Extent2D extent = finalTarget.getExtent();
        // Zero row length and image height mean tightly packed rows, which collectCapture relies
        // on when it computes the size from the extent.
        const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(COLOR, 0, 0, 1), {0, 0, 0},
                                         {extent.width, extent.height, 1});
        cmd.copyImageToBuffer(finalImage, Layout::eTransferSrcOptimal, *captureBuffers[f].buffer, region);
        // The fence alone does not make the copy's writes visible to the host, so this barrier
        // does it before collectCapture reads the mapped memory.
        const vk::BufferMemoryBarrier2 toHost(Stage::eCopy, Access::eTransferWrite, Stage::eHost, Access::eHostRead,
                                              VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED,
                                              *captureBuffers[f].buffer, 0, VK_WHOLE_SIZE);
        cmd.pipelineBarrier2(vk::DependencyInfo({}, {}, toHost, {}));
        if (overlay) {
            // The overlay blends onto the picture the copy has just read.
            imageManager.recordImageBarrier(finalImage, cmd, Layout::eTransferSrcOptimal,
                                            Layout::eColorAttachmentOptimal, Access::eTransferRead,
                                            Access::eColorAttachmentRead | Access::eColorAttachmentWrite, Stage::eCopy,
                                            Stage::eColorAttachmentOutput, COLOR);
        } else {
            imageManager.recordImageBarrier(finalImage, cmd, Layout::eTransferSrcOptimal, Layout::ePresentSrcKHR,
                                            Access::eTransferRead, {}, Stage::eCopy, Stage::eBottomOfPipe, COLOR);
            // The image is already in the present layout here, while the barrier at the end
            // expects the colour attachment layout, so the function has to leave now.
            return;
        }
    } else if (overlay) {
        // The composite's writes, before the overlay's pass loads and blends onto them.
        imageManager.recordImageBarrier(finalImage, cmd, Layout::eColorAttachmentOptimal,
                                        Layout::eColorAttachmentOptimal, Access::eColorAttachmentWrite,
                                        Access::eColorAttachmentRead | Access::eColorAttachmentWrite,
                                        Stage::eColorAttachmentOutput, Stage::eColorAttachmentOutput, COLOR);
    }
    if (overlay) {
        options.overlay->record(*cmd, *options.overlayDrawData, finalView, finalTarget.getExtent(), f);
    }
    // Reached with the image as a colour attachment, with or without an overlay. No destination
    // access is named, because the present is ordered by the render-finished semaphore.
    imageManager.recordImageBarrier(finalImage, cmd, Layout::eColorAttachmentOptimal, Layout::ePresentSrcKHR,
                                    Access::eColorAttachmentWrite, {}, Stage::eColorAttachmentOutput,
                                    Stage::eBottomOfPipe, COLOR);
}

void Renderer::recordReadback(const vk::raii::CommandBuffer& cmd, vk::Image finalImage) const
{
    // The image is left in the transfer source layout. The next frame enters it from the undefined
    // layout, so nothing has to restore it.
    imageManager.recordImageBarrier(finalImage, cmd, Layout::eColorAttachmentOptimal, Layout::eTransferSrcOptimal,
                                    Access::eColorAttachmentWrite, Access::eTransferRead, Stage::eColorAttachmentOutput,
                                    Stage::eCopy, COLOR);
    const vk::Extent2D extent = finalTarget.getExtent();
    const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(COLOR, 0, 0, 1), {0, 0, 0},
                                     {extent.width, extent.height, 1});
    cmd.copyImageToBuffer(finalImage, Layout::eTransferSrcOptimal, *offscreenTarget->getReadbackBuffer(), region);
    // The host reads the buffer after the fence: make the copy visible to it.
    const vk::BufferMemoryBarrier2 toHost(Stage::eCopy, Access::eTransferWrite, Stage::eHost, Access::eHostRead,
                                          VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED,
                                          *offscreenTarget->getReadbackBuffer(), 0, VK_WHOLE_SIZE);
    cmd.pipelineBarrier2(vk::DependencyInfo({}, {}, toHost, {}));
}
