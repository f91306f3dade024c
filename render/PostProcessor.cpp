/*
 * Turns the rendered scene colour into the final picture through five full-screen passes: HDR,
 * bright, horizontal blur, vertical blur and composite. The HDR and bright passes both read the
 * scene colour, the blurs work on the bright result, and the composite joins the HDR image with
 * the blurred one. Each frame slot has its own targets and descriptor sets, so frames in flight do
 * not touch each other's images. For a slot, updateDescriptorSets must supply the scene view
 * before record uses it. Between frames the intermediate targets rest in the shader-read layout,
 * which each record call expects and restores.
 */
#include "PostProcessor.h"

#include <cmath>

namespace {

using Layout = vk::ImageLayout;
using Access = vk::AccessFlagBits2;
using Stage = vk::PipelineStageFlagBits2;
constexpr auto COLOR = vk::ImageAspectFlagBits::eColor;
// Half floats keep values above 1, which an 8-bit format would cut off before the composite. The
// intermediate images and the pipelines that draw into them share this constant because their
// formats must agree.
constexpr vk::Format TARGET_FORMAT = vk::Format::eR16G16B16A16Sfloat;

// Sets and image descriptors the chain uses per frame slot: HDR 1 + 1, bright 1 + 1, two blur
// passes 2 + 2, composite 1 + 2. The pool keeps room to spare beyond them.
constexpr uint32_t SETS_PER_SLOT = 5;
constexpr uint32_t IMAGES_PER_SLOT = 6;
constexpr uint32_t POOL_SETS = MAX_FRAMES_IN_FLIGHT * SETS_PER_SLOT + 4;
constexpr uint32_t POOL_IMAGES = MAX_FRAMES_IN_FLIGHT * IMAGES_PER_SLOT + 1;
// With two slots, 2 * 5 + 4 = 14 sets and 2 * 6 + 1 = 13 image descriptors, of which
// createDescriptorSets takes 10 and 12. A change to any of the counts stops the build here until
// the sums are checked again.
static_assert(POOL_SETS == 14 && POOL_IMAGES == 13);

} // namespace

// The order matters: descriptor sets need the target views, the sampler, the pool and the layouts;
// pipelines need the shader stages and the pipeline layouts. The final target is held by reference
// and is asked again for its extent in each record call.
PostProcessor::PostProcessor(VulkanContext& context_, const RenderTarget& finalTarget_, ImageManager& imageManager_,
                             BufferManager& bufferManager_)
    : context(context_),
      finalTarget(finalTarget_),
      imageManager(imageManager_),
      bufferManager(bufferManager_)
{
    createShaders();
    createRenderTargets();
    createDescriptorPool();
    createDescriptorSetLayouts();
    createDescriptorSets();
    createPipelineLayouts();
    createPipelines();
}

// The vertex stage is shared by all the pipelines; only the fragment stage differs. The paths are
// relative to the working directory.
void PostProcessor::createShaders()
{
    const vk::raii::Device& device = context.getDevice();
    using S = vk::ShaderStageFlagBits;
    fullscreenStage = createShaderStage(device, S::eVertex, "shaders/postprocessing/fullscreen.vert.spv");
    hdrStage = createShaderStage(device, S::eFragment, "shaders/postprocessing/hdr.frag.spv");
    brightStage = createShaderStage(device, S::eFragment, "shaders/postprocessing/bright_pass.frag.spv");
    blurStage = createShaderStage(device, S::eFragment, "shaders/postprocessing/gaussian_blur.frag.spv");
    compositeStage = createShaderStage(device, S::eFragment, "shaders/postprocessing/composite.frag.spv");
}

// Makes one intermediate image of the final picture's size. Record takes its render area from the
// final target again, so that target's extent must not change during the life of this chain.
PostTarget PostProcessor::createTarget()
{
    const vk::Extent2D extent = finalTarget.getExtent();
    PostTarget target;
    // Each target is drawn into by one pass and sampled by a later one. The transfer usage is
    // there because the image goes through the transfer-destination layout below, which Vulkan
    // allows only with that usage.
    imageManager.createImage(extent.width, extent.height, 1, vk::SampleCountFlagBits::e1, TARGET_FORMAT,
                             vk::ImageTiling::eOptimal,
                             vk::ImageUsageFlagBits::eTransferDst | vk::ImageUsageFlagBits::eSampled |
                                 vk::ImageUsageFlagBits::eColorAttachment,
                             vk::MemoryPropertyFlagBits::eDeviceLocal, target.image, target.memory);
    target.view = imageManager.createImageView(target.image, TARGET_FORMAT, COLOR, 1);
    // Every pass's first barrier expects a sampled image: start the target in that layout.
    imageManager.transitionImageLayout(target.image, Layout::eUndefined, Layout::eTransferDstOptimal, 1);
    imageManager.transitionImageLayout(target.image, Layout::eTransferDstOptimal, Layout::eShaderReadOnlyOptimal, 1);
    return target;
}

// Index k in each list belongs to frame slot k. Of the two blur lists, the first receives the
// horizontal pass and the second the vertical one.
void PostProcessor::createRenderTargets()
{
    sampler = imageManager.createSampler();
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        hdrTargets.push_back(createTarget());
        brightTargets.push_back(createTarget());
        blurTargets[0].push_back(createTarget());
        blurTargets[1].push_back(createTarget());
    }
}

void PostProcessor::createDescriptorPool()
{
    const vk::DescriptorPoolSize size(vk::DescriptorType::eCombinedImageSampler, POOL_IMAGES);
    // The RAII sets return themselves to the pool when destroyed, which needs the free flag.
    descriptorPool = vk::raii::DescriptorPool(
        context.getDevice(),
        vk::DescriptorPoolCreateInfo(vk::DescriptorPoolCreateFlagBits::eFreeDescriptorSet, POOL_SETS, size));
}

// The HDR, bright and blur passes each read one image; the composite also reads the bloom image at
// a second binding.
void PostProcessor::createDescriptorSetLayouts()
{
    auto binding = [](uint32_t index) {
        return vk::DescriptorSetLayoutBinding(index, vk::DescriptorType::eCombinedImageSampler, 1,
                                              vk::ShaderStageFlagBits::eFragment);
    };
    const vk::DescriptorSetLayoutBinding input = binding(POST_BINDING_INPUT);
    hdrSetLayout = vk::raii::DescriptorSetLayout(context.getDevice(), vk::DescriptorSetLayoutCreateInfo({}, input));
    brightSetLayout = vk::raii::DescriptorSetLayout(context.getDevice(), vk::DescriptorSetLayoutCreateInfo({}, input));
    blurSetLayout = vk::raii::DescriptorSetLayout(context.getDevice(), vk::DescriptorSetLayoutCreateInfo({}, input));
    const std::array<vk::DescriptorSetLayoutBinding, 2> composite = {binding(POST_BINDING_INPUT),
                                                                     binding(POST_BINDING_BLOOM)};
    compositeSetLayout =
        vk::raii::DescriptorSetLayout(context.getDevice(), vk::DescriptorSetLayoutCreateInfo({}, composite));
}

// Points one binding of a set at an image, with the shared sampler. The image must be in the
// shader-read layout when a draw samples it, and the set must not be in use by the device while it
// is rewritten.
void PostProcessor::writeImage(vk::DescriptorSet set, uint32_t binding, const vk::raii::ImageView& view)
{
    const vk::DescriptorImageInfo image(*sampler, *view, Layout::eShaderReadOnlyOptimal);
    context.getDevice().updateDescriptorSets(
        vk::WriteDescriptorSet(set, binding, 0, vk::DescriptorType::eCombinedImageSampler, image), {});
}

void PostProcessor::createDescriptorSets()
{
    // The allocation takes one layout per set, so the same layout is repeated count times.
    auto allocate = [this](const vk::raii::DescriptorSetLayout& layout, uint32_t count) {
        const std::vector<vk::DescriptorSetLayout> layouts(count, *layout);
        return vk::raii::DescriptorSets(context.getDevice(), vk::DescriptorSetAllocateInfo(*descriptorPool, layouts));
    };
    // No image is written to the HDR sets in this method; they get theirs from
    // updateDescriptorSets, which therefore has to run for a slot before its first record.
    hdrSets = allocate(hdrSetLayout, MAX_FRAMES_IN_FLIGHT);
    brightSets = allocate(brightSetLayout, MAX_FRAMES_IN_FLIGHT);
    // Two sets per slot, one for each direction: slot k uses 2k for the horizontal pass and 2k + 1
    // for the vertical, so slot 1 has sets 2 and 3.
    blurSets = allocate(blurSetLayout, 2 * MAX_FRAMES_IN_FLIGHT);
    compositeSets = allocate(compositeSetLayout, MAX_FRAMES_IN_FLIGHT);
    for (uint32_t k = 0; k < MAX_FRAMES_IN_FLIGHT; ++k) {
        writeImage(*brightSets[k], POST_BINDING_INPUT, hdrTargets[k].view); // replaced every frame
        writeImage(*blurSets[2 * k], POST_BINDING_INPUT, brightTargets[k].view);
        // The vertical pass reads what the horizontal pass wrote, and the composite below takes
        // the vertical result as its bloom. These links are fixed for the life of the targets, so
        // they are written only once.
        writeImage(*blurSets[2 * k + 1], POST_BINDING_INPUT, blurTargets[0][k].view);
        writeImage(*compositeSets[k], POST_BINDING_INPUT, hdrTargets[k].view);
        writeImage(*compositeSets[k], POST_BINDING_BLOOM, blurTargets[1][k].view);
    }
}

void PostProcessor::createPipelineLayouts()
{
    // One push constant block serves all the passes, visible to the fragment stage only, so the
    // vertex stage cannot read it.
    const vk::PushConstantRange push(vk::ShaderStageFlagBits::eFragment, 0, sizeof(PostProcessPushConstants));
    hdrPipelineLayout =
        vk::raii::PipelineLayout(context.getDevice(), vk::PipelineLayoutCreateInfo({}, *hdrSetLayout, push));
    brightPipelineLayout =
        vk::raii::PipelineLayout(context.getDevice(), vk::PipelineLayoutCreateInfo({}, *brightSetLayout, push));
    blurPipelineLayout =
        vk::raii::PipelineLayout(context.getDevice(), vk::PipelineLayoutCreateInfo({}, *blurSetLayout, push));
    compositePipelineLayout =
        vk::raii::PipelineLayout(context.getDevice(), vk::PipelineLayoutCreateInfo({}, *compositeSetLayout, push));
}

// Builds a pipeline that covers the target and overwrites it: no depth, no culling, no blending.
// Viewport and scissor are dynamic and are set in each pass.
vk::raii::Pipeline PostProcessor::createPipeline(const ShaderStage& fragmentStage,
                                                 const vk::raii::PipelineLayout& layout, vk::Format colorFormat)
{
    const std::array<vk::PipelineShaderStageCreateInfo, 2> stages = {fullscreenStage.stageInfo,
                                                                     fragmentStage.stageInfo};
    // Left empty on purpose: no vertex buffer is bound, so the vertex stage has to derive its
    // three positions from the vertex index.
    const vk::PipelineVertexInputStateCreateInfo vertexInput;
    const vk::PipelineInputAssemblyStateCreateInfo inputAssembly({}, vk::PrimitiveTopology::eTriangleList, VK_FALSE);
    const vk::PipelineViewportStateCreateInfo viewport({}, 1, nullptr, 1, nullptr);
    const vk::PipelineRasterizationStateCreateInfo rasterization(
        {}, VK_FALSE, VK_FALSE, vk::PolygonMode::eFill, vk::CullModeFlagBits::eNone, vk::FrontFace::eCounterClockwise,
        VK_FALSE, 0.0f, 0.0f, 0.0f, 1.0f);
    const vk::PipelineMultisampleStateCreateInfo multisample({}, vk::SampleCountFlagBits::e1, VK_FALSE);
    vk::PipelineColorBlendAttachmentState attachment;
    // A default attachment state has blending off but also an empty write mask, so without this
    // the passes would write nothing.
    attachment.colorWriteMask = vk::ColorComponentFlagBits::eR | vk::ColorComponentFlagBits::eG |
                                vk::ColorComponentFlagBits::eB | vk::ColorComponentFlagBits::eA;
    const vk::PipelineColorBlendStateCreateInfo blend({}, VK_FALSE, vk::LogicOp::eCopy, attachment);
    const std::array<vk::DynamicState, 2> dynamicStates = {vk::DynamicState::eViewport, vk::DynamicState::eScissor};
    const vk::PipelineDynamicStateCreateInfo dynamic({}, dynamicStates);
    // Must equal the format of the view the pass draws into, as no render pass object ties the two
    // together.
    const vk::PipelineRenderingCreateInfo rendering(0, colorFormat, vk::Format::eUndefined, vk::Format::eUndefined);

    vk::GraphicsPipelineCreateInfo info({}, stages, &vertexInput, &inputAssembly, nullptr, &viewport, &rasterization,
                                        &multisample, nullptr, &blend, &dynamic, *layout);
    // The rendering info is a local reached by pointer; it only has to live until the pipeline is
    // created on the next line.
    info.pNext = &rendering;
    return vk::raii::Pipeline(context.getDevice(), nullptr, info);
}

void PostProcessor::createPipelines()
{
    hdrPipeline = createPipeline(hdrStage, hdrPipelineLayout, TARGET_FORMAT);
    brightPipeline = createPipeline(brightStage, brightPipelineLayout, TARGET_FORMAT);
    blurPipeline = createPipeline(blurStage, blurPipelineLayout, TARGET_FORMAT);
    // The composite alone draws into the final target, so it alone is built for that target's
    // format.
    compositePipeline = createPipeline(compositeStage, compositePipelineLayout, finalTarget.getImageFormat());
}

// Gives this frame's scene colour to both the HDR and the bright set, so the bright pass works on
// the raw scene and not on the HDR pass's output. Call it once the device has finished with the
// slot and before record binds these sets: updating a set already bound in a command buffer
// invalidates that buffer.
void PostProcessor::updateDescriptorSets(const vk::raii::ImageView& sceneColorView, uint32_t frameIndex)
{
    const vk::DescriptorImageInfo image(*sampler, *sceneColorView, Layout::eShaderReadOnlyOptimal);
    const std::array<vk::WriteDescriptorSet, 2> writes = {
        vk::WriteDescriptorSet(*hdrSets[frameIndex], POST_BINDING_INPUT, 0, vk::DescriptorType::eCombinedImageSampler,
                               image),
        vk::WriteDescriptorSet(*brightSets[frameIndex], POST_BINDING_INPUT, 0,
                               vk::DescriptorType::eCombinedImageSampler, image),
    };
    context.getDevice().updateDescriptorSets(writes, {});
}

void PostProcessor::setToneMapping(ToneCurve curve, float exposureEv)
{
    toneCurve = curve;
    // Stops become a factor of two each: 0 gives 1, +1 gives 2 and -1 gives 0.5. Record reads the
    // factor, so a change shows from the next recorded frame.
    exposureScale = std::exp2(exposureEv);
}

// Records the whole chain for one slot. The caller must have the scene colour ready for sampling
// and the target image in the colour attachment layout; no barrier is recorded here for either,
// and the target stays in that layout.
void PostProcessor::record(const vk::raii::CommandBuffer& cmd, const vk::raii::ImageView& targetView,
                           const Vec4& params, uint32_t frameIndex, const FrameTimestamps* timestamps)
{
    const uint32_t k = frameIndex;
    const vk::Extent2D extent = finalTarget.getExtent();

    // Waits for earlier fragment reads of the target before it is written. The old layout is named
    // as shader-read, which holds because createTarget and the end of every record leave it so.
    auto toAttachment = [&](const PostTarget& target) {
        imageManager.recordImageBarrier(
            target.image, cmd, Layout::eShaderReadOnlyOptimal, Layout::eColorAttachmentOptimal, Access::eShaderRead,
            Access::eColorAttachmentWrite, Stage::eFragmentShader, Stage::eColorAttachmentOutput, COLOR);
    };
    // Makes the finished colour writes visible to fragment shader reads, so a later pass does not
    // sample a half-written image.
    auto toSampled = [&](const PostTarget& target) {
        imageManager.recordImageBarrier(target.image, cmd, Layout::eColorAttachmentOptimal,
                                        Layout::eShaderReadOnlyOptimal, Access::eColorAttachmentWrite,
                                        Access::eShaderRead, Stage::eColorAttachmentOutput, Stage::eFragmentShader,
                                        COLOR);
    };

    Vec4 exposed = params;
    // Only y is scaled, and on a copy, so the caller's params stay as they were: y = 1.5 at +1
    // stop is pushed as 3.
    exposed.y *= exposureScale;
    PostProcessPushConstants push{};
    push.resolution = {static_cast<float>(extent.width), static_cast<float>(extent.height)};
    push.blurDirection = {1.0f, 0.0f};
    push.params = exposed;
    push.toneCurve = static_cast<uint32_t>(toneCurve);
    push.debugView = static_cast<uint32_t>(debugView);
    // Draws one full-screen triangle into the target. The push block is captured by reference, so
    // each call sends its values as they stand at that moment; this is how the two blur passes
    // differ while sharing a pipeline.
    auto pass = [&](const vk::raii::ImageView& target, const vk::raii::Pipeline& pipeline,
                    const vk::raii::PipelineLayout& layout, const vk::raii::DescriptorSet& set) {
        vk::RenderingAttachmentInfo attachment(*target, Layout::eColorAttachmentOptimal);
        attachment.loadOp = vk::AttachmentLoadOp::eClear;
        attachment.storeOp = vk::AttachmentStoreOp::eStore;
        attachment.clearValue = vk::ClearColorValue(std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f});
        cmd.beginRendering(vk::RenderingInfo({}, vk::Rect2D({0, 0}, extent), 1, 0, attachment));
        cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, *pipeline);
        cmd.setScissor(0, vk::Rect2D({0, 0}, extent));
        cmd.setViewport(0, vk::Viewport(0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
                                        0.0f, 1.0f));
        cmd.bindDescriptorSets(vk::PipelineBindPoint::eGraphics, *layout, 0, *set, {});
        cmd.pushConstants<PostProcessPushConstants>(*layout, vk::ShaderStageFlagBits::eFragment, 0, push);
        cmd.draw(3, 1, 0, 0);
        cmd.endRendering();
    };
    // Timestamps are optional: with a null pointer the passes are recorded without them.
    auto timed = [&](FrameTimestamps::Point point) {
        if (timestamps) timestamps->write(cmd, k, point);
    };

    // The order from here follows the data: each image is made readable before the pass that
    // samples it. The HDR image is not read until the composite.
    toAttachment(hdrTargets[k]);
    pass(hdrTargets[k].view, hdrPipeline, hdrPipelineLayout, hdrSets[k]);
    timed(FrameTimestamps::AFTER_HDR);
    toSampled(hdrTargets[k]);
    toAttachment(brightTargets[k]);
    pass(brightTargets[k].view, brightPipeline, brightPipelineLayout, brightSets[k]);
    timed(FrameTimestamps::AFTER_BRIGHT);
    toSampled(brightTargets[k]);
    toAttachment(blurTargets[0][k]);
    // This pass blurs along x only and the next along y. Splitting the directions needs far fewer
    // samples: a 9 by 9 kernel takes 9 + 9 = 18 reads per pixel instead of 81.
    push.blurDirection = {1.0f, 0.0f};
    pass(blurTargets[0][k].view, blurPipeline, blurPipelineLayout, blurSets[2 * k]);
    timed(FrameTimestamps::AFTER_BLUR_HORIZONTAL);
    toSampled(blurTargets[0][k]);
    // A second blur image is needed because the pass samples the first one and cannot write to it
    // at the same time.
    toAttachment(blurTargets[1][k]);
    push.blurDirection = {0.0f, 1.0f};
    pass(blurTargets[1][k].view, blurPipeline, blurPipelineLayout, blurSets[2 * k + 1]);
    timed(FrameTimestamps::AFTER_BLUR_VERTICAL);
    // With this barrier all four of the slot's targets are back in the shader-read layout, ready
    // for the composite and for the slot's next frame.
    toSampled(blurTargets[1][k]);
    // The composite keeps the vertical blur's record.
    pass(targetView, compositePipeline, compositePipelineLayout, compositeSets[k]);
    timed(FrameTimestamps::AFTER_COMPOSITE);
}
