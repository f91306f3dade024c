/*
 * Draws ImGui's draw lists on top of a finished image with dynamic rendering. Construction builds
 * the shaders, the set layout, the pipeline and then the font texture, whose descriptor set id
 * goes back into the atlas so that draw commands carry it. Each record call joins the frame's
 * lists into one vertex and one index buffer of the given slot, then walks the commands again in
 * the same order, turning each clip rectangle into a scissor and each texture id into a bound set.
 * The buffers of a slot are overwritten in place, so the device must have finished with that slot
 * first.
 */
#include "OverlayRenderer.h"

#include "OverlayPushConstants.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Four bytes per pixel, matching the RGBA32 data taken from the atlas and the factor 4 in the
// staging size. UNORM makes sampling return the stored values unchanged.
constexpr vk::Format FONT_FORMAT = vk::Format::eR8G8B8A8Unorm;

// Tells whether the device encodes to sRGB when it writes this format. Record passes the answer to
// the shaders as decodeSrgb; a format missing from the list counts as one that stores values as
// written.
bool isSrgb(vk::Format format)
{
    switch (format) {
    case vk::Format::eR8G8B8A8Srgb:
    case vk::Format::eB8G8R8A8Srgb:
    case vk::Format::eA8B8G8R8SrgbPack32:
    case vk::Format::eR8G8B8Srgb:
    case vk::Format::eB8G8R8Srgb:
        return true;
    default:
        return false;
    }
}

// ImGui lets a build choose its index type. Only the 16-bit and 32-bit widths have a counterpart
// in INDEX_TYPE, so another width stops the build instead of misreading the index buffer.
static_assert(sizeof(ImDrawIdx) == 2 || sizeof(ImDrawIdx) == 4);
constexpr vk::IndexType INDEX_TYPE = sizeof(ImDrawIdx) == 2 ? vk::IndexType::eUint16 : vk::IndexType::eUint32;

} // namespace

// The set layout has to exist before the last two calls: createPipeline puts it into the pipeline
// layout and uploadFonts allocates the font's set from it. The references are kept, so context and
// both managers must outlive this object.
OverlayRenderer::OverlayRenderer(VulkanContext& context_, ImageManager& imageManager_, BufferManager& bufferManager_,
                                 vk::Format targetFormat_, ImFontAtlas& fonts)
    : context(context_),
      imageManager(imageManager_),
      bufferManager(bufferManager_),
      targetFormat(targetFormat_)
{
    const vk::raii::Device& device = context.getDevice();
    vertexStage = createShaderStage(device, vk::ShaderStageFlagBits::eVertex, "shaders/overlay.vert.spv");
    fragmentStage = createShaderStage(device, vk::ShaderStageFlagBits::eFragment, "shaders/overlay.frag.spv");
    const vk::DescriptorSetLayoutBinding binding(0, vk::DescriptorType::eCombinedImageSampler, 1,
                                                 vk::ShaderStageFlagBits::eFragment);
    setLayout = vk::raii::DescriptorSetLayout(device, vk::DescriptorSetLayoutCreateInfo({}, binding));
    createPipeline();
    uploadFonts(fonts);
}

void OverlayRenderer::createPipeline()
{
    // One range seen by both stages. The pushConstants call in record must name the same two
    // stages, since Vulkan wants every stage of an overlapping range listed.
    const vk::PushConstantRange push(vk::ShaderStageFlagBits::eVertex | vk::ShaderStageFlagBits::eFragment, 0,
                                     sizeof(OverlayPushConstants));
    pipelineLayout = vk::raii::PipelineLayout(context.getDevice(), vk::PipelineLayoutCreateInfo({}, *setLayout, push));

    const std::array<vk::PipelineShaderStageCreateInfo, 2> stages = {vertexStage.stageInfo, fragmentStage.stageInfo};
    const vk::VertexInputBindingDescription vertexBinding(0, sizeof(ImDrawVert), vk::VertexInputRate::eVertex);
    const std::array<vk::VertexInputAttributeDescription, 3> attributes = {
        vk::VertexInputAttributeDescription(0, 0, vk::Format::eR32G32Sfloat, offsetof(ImDrawVert, pos)),
        vk::VertexInputAttributeDescription(1, 0, vk::Format::eR32G32Sfloat, offsetof(ImDrawVert, uv)),
        // IM_COL32 packs red in the lowest byte.
        vk::VertexInputAttributeDescription(2, 0, vk::Format::eR8G8B8A8Unorm, offsetof(ImDrawVert, col)),
    };
    const vk::PipelineVertexInputStateCreateInfo vertexInput({}, vertexBinding, attributes);
    const vk::PipelineInputAssemblyStateCreateInfo inputAssembly({}, vk::PrimitiveTopology::eTriangleList, VK_FALSE);
    // One viewport and one scissor, with null values because both are dynamic state; record must
    // set them before it draws.
    const vk::PipelineViewportStateCreateInfo viewport({}, 1, nullptr, 1, nullptr);
    // Culling is off, so a triangle is drawn whichever way it winds.
    const vk::PipelineRasterizationStateCreateInfo rasterization(
        {}, VK_FALSE, VK_FALSE, vk::PolygonMode::eFill, vk::CullModeFlagBits::eNone, vk::FrontFace::eCounterClockwise,
        VK_FALSE, 0.0f, 0.0f, 0.0f, 1.0f);
    const vk::PipelineMultisampleStateCreateInfo multisample({}, vk::SampleCountFlagBits::e1, VK_FALSE);
    // Colour is mixed by source alpha, while the alpha channel uses a source factor of one. Over
    // an opaque pixel a source alpha of 0.5 gives 0.5 + 1 * 0.5 = 1, so an opaque picture stays
    // opaque under translucent panels.
    vk::PipelineColorBlendAttachmentState attachment(
        VK_TRUE, vk::BlendFactor::eSrcAlpha, vk::BlendFactor::eOneMinusSrcAlpha, vk::BlendOp::eAdd,
        vk::BlendFactor::eOne, vk::BlendFactor::eOneMinusSrcAlpha, vk::BlendOp::eAdd,
        vk::ColorComponentFlagBits::eR | vk::ColorComponentFlagBits::eG | vk::ColorComponentFlagBits::eB |
            vk::ColorComponentFlagBits::eA);
    const vk::PipelineColorBlendStateCreateInfo blend({}, VK_FALSE, vk::LogicOp::eCopy, attachment);
    const std::array<vk::DynamicState, 2> dynamicStates = {vk::DynamicState::eViewport, vk::DynamicState::eScissor};
    const vk::PipelineDynamicStateCreateInfo dynamic({}, dynamicStates);
    // With dynamic rendering the pipeline names its attachment format here instead of a render
    // pass. The view given to record must have this same format; there is no depth or stencil
    // attachment.
    const vk::PipelineRenderingCreateInfo rendering(0, targetFormat, vk::Format::eUndefined, vk::Format::eUndefined);

    vk::GraphicsPipelineCreateInfo info({}, stages, &vertexInput, &inputAssembly, nullptr, &viewport, &rasterization,
                                        &multisample, nullptr, &blend, &dynamic, *pipelineLayout);
    info.pNext = &rendering;
    pipeline = vk::raii::Pipeline(context.getDevice(), nullptr, info);
}

// Copies the atlas pixels to a device-local image through a staging buffer, then makes the one
// descriptor set that points to it. Throws if the atlas yields no pixels, before anything is
// created on the device.
void OverlayRenderer::uploadFonts(ImFontAtlas& fonts)
{
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // ImGui builds the atlas here if needed. The pixel memory stays the atlas's own, so it is only
    // read and not freed.
    fonts.GetTexDataAsRGBA32(&pixels, &width, &height);
    if (pixels == nullptr || width <= 0 || height <= 0) {
        throw std::runtime_error("the overlay's font atlas has no pixels");
    }
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);
    imageManager.createImage(w, h, 1, vk::SampleCountFlagBits::e1, FONT_FORMAT, vk::ImageTiling::eOptimal,
                             vk::ImageUsageFlagBits::eTransferDst | vk::ImageUsageFlagBits::eSampled,
                             vk::MemoryPropertyFlagBits::eDeviceLocal, fontImage.image, fontImage.memory);
    fontImage.view = imageManager.createImageView(fontImage.image, FONT_FORMAT, vk::ImageAspectFlagBits::eColor, 1);
    {
        // The staging buffer and its memory are released at the end of this block, so the copy
        // must have completed on the device by then.
        vk::raii::Buffer staging = nullptr;
        vk::raii::DeviceMemory stagingMemory = nullptr;
        // Width is widened to 64 bits before multiplying, so the product is not computed in 32
        // bits. A 512 by 128 atlas takes 512 * 128 * 4 = 262144 bytes.
        bufferManager.createStagingBuffer(vk::DeviceSize{w} * h * 4, staging, stagingMemory, pixels);
        imageManager.transitionImageLayout(fontImage.image, vk::ImageLayout::eUndefined,
                                           vk::ImageLayout::eTransferDstOptimal, 1);
        bufferManager.copyBufferToImage(staging, fontImage.image, w, h);
        imageManager.transitionImageLayout(fontImage.image, vk::ImageLayout::eTransferDstOptimal,
                                           vk::ImageLayout::eShaderReadOnlyOptimal, 1);
    }
    sampler = imageManager.createSampler();

    const vk::DescriptorPoolSize size(vk::DescriptorType::eCombinedImageSampler, 1);
    // The RAII descriptor set frees itself on destruction, which Vulkan allows only for a pool
    // created with the free flag. The set is declared after the pool in the class and so is
    // destroyed before it.
    descriptorPool = vk::raii::DescriptorPool(
        context.getDevice(),
        vk::DescriptorPoolCreateInfo(vk::DescriptorPoolCreateFlagBits::eFreeDescriptorSet, 1, size));
    vk::raii::DescriptorSets sets(context.getDevice(), vk::DescriptorSetAllocateInfo(*descriptorPool, *setLayout));
    fontSet = std::move(sets.front());
    const vk::DescriptorImageInfo image(*sampler, *fontImage.view, vk::ImageLayout::eShaderReadOnlyOptimal);
    context.getDevice().updateDescriptorSets(
        vk::WriteDescriptorSet(*fontSet, 0, 0, vk::DescriptorType::eCombinedImageSampler, image), {});
    // ImGui copies this id into the commands that draw text and plain shapes, and record casts it
    // back to a descriptor set. The id is valid only while this renderer lives.
    fonts.SetTexID(reinterpret_cast<ImTextureID>(static_cast<VkDescriptorSet>(*fontSet)));
}

// Makes the buffer hold at least size bytes and does nothing if it already does. Old contents are
// dropped, not copied, which suits record because it rewrites everything. From capacity 4096, a
// need of 5000 bytes gives 6144, and a need of 10000 gives exactly 10000; a first small request
// gives 4096.
void OverlayRenderer::reserve(MappedBuffer& buffer, vk::DeviceSize& capacity, vk::DeviceSize size,
                              vk::BufferUsageFlags usage)
{
    if (size <= capacity) return;
    // Grown by half again, so a panel that grows a little each frame does not reallocate each time.
    const vk::DeviceSize grown = std::max<vk::DeviceSize>({size, capacity + capacity / 2, 4096});
    // The old buffer is released before the new one is made, so the device must no longer use it.
    // Capacity drops to zero first: if the allocation throws, the next call sees an empty buffer
    // and allocates again.
    buffer = MappedBuffer{};
    capacity = 0;
    buffer = bufferManager.createMappedBuffer(grown, usage);
    capacity = grown;
}

void OverlayRenderer::record(vk::CommandBuffer cmd, const ImDrawData& drawData, const vk::raii::ImageView& targetView,
                             vk::Extent2D extent, uint32_t slot)
{
    if (drawData.TotalVtxCount <= 0 || drawData.TotalIdxCount <= 0 || drawData.CmdListsCount <= 0) return;
    // The display size is a divisor in the push constants below, and a render area must not be
    // empty.
    if (drawData.DisplaySize.x <= 0.0f || drawData.DisplaySize.y <= 0.0f || extent.width == 0 || extent.height == 0) {
        return;
    }

    const vk::DeviceSize vertexBytes = vk::DeviceSize(drawData.TotalVtxCount) * sizeof(ImDrawVert);
    const vk::DeviceSize indexBytes = vk::DeviceSize(drawData.TotalIdxCount) * sizeof(ImDrawIdx);
    reserve(vertexBuffers[slot], vertexCapacity[slot], vertexBytes, vk::BufferUsageFlagBits::eVertexBuffer);
    reserve(indexBuffers[slot], indexCapacity[slot], indexBytes, vk::BufferUsageFlagBits::eIndexBuffer);
    // Taken after reserve, which may have replaced the buffers and with them the mapped addresses.
    auto* vertices = vertexBuffers[slot].as<ImDrawVert>();
    auto* indices = indexBuffers[slot].as<ImDrawIdx>();
    // Packs the lists end to end. The totals checked above size the buffers, so they must equal
    // the sums of the lists' own sizes.
    for (int n = 0; n < drawData.CmdListsCount; ++n) {
        const ImDrawList* list = drawData.CmdLists[n];
        std::memcpy(vertices, list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        std::memcpy(indices, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        vertices += list->VtxBuffer.Size;
        indices += list->IdxBuffer.Size;
    }

    vk::RenderingAttachmentInfo attachment(*targetView, vk::ImageLayout::eColorAttachmentOptimal);
    // Loading keeps the picture already in the image; a clear would erase what the overlay is
    // drawn over.
    attachment.loadOp = vk::AttachmentLoadOp::eLoad;
    attachment.storeOp = vk::AttachmentStoreOp::eStore;
    cmd.beginRendering(vk::RenderingInfo({}, vk::Rect2D({0, 0}, extent), 1, 0, attachment));

    OverlayPushConstants push{};
    // Position * scale + translate maps the display rectangle to -1..1. With a width of 800 and a
    // left edge of 100, scale is 0.0025 and translate is -1.25, so x = 100 gives -1 and x = 900
    // gives 1.
    push.scale = {2.0f / drawData.DisplaySize.x, 2.0f / drawData.DisplaySize.y};
    push.translate = {-1.0f - drawData.DisplayPos.x * push.scale.x, -1.0f - drawData.DisplayPos.y * push.scale.y};
    push.decodeSrgb = isSrgb(targetFormat) ? 1u : 0u;
    // Everything the draws share except the scissor and the texture set, which are set per
    // command. Kept as a lambda because a draw list can ask for this state again midway.
    auto setUp = [&] {
        cmd.bindPipeline(vk::PipelineBindPoint::eGraphics, *pipeline);
        cmd.bindVertexBuffers(0, *vertexBuffers[slot].buffer, vk::DeviceSize{0});
        cmd.bindIndexBuffer(*indexBuffers[slot].buffer, 0, INDEX_TYPE);
        cmd.setViewport(0, vk::Viewport(0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height),
                                        0.0f, 1.0f));
        cmd.pushConstants(*pipelineLayout, vk::ShaderStageFlagBits::eVertex | vk::ShaderStageFlagBits::eFragment, 0,
                          sizeof(push), &push);
    };
    setUp();

    const ImVec2 origin = drawData.DisplayPos;
    const ImVec2 scale = drawData.FramebufferScale;
    const float width = static_cast<float>(extent.width);
    const float height = static_cast<float>(extent.height);
    vk::DescriptorSet bound = nullptr;
    // Vertices and indices of the lists before the current one, in the order in which they were
    // copied above.
    uint32_t vertexBase = 0;
    uint32_t indexBase = 0;
    for (int n = 0; n < drawData.CmdListsCount; ++n) {
        const ImDrawList* list = drawData.CmdLists[n];
        for (const ImDrawCmd& command : list->CmdBuffer) {
            if (command.UserCallback != nullptr) {
                // This callback is a marker value and not a function to call. Clearing bound makes
                // the next draw bind its texture set again. After an ordinary callback no state is
                // restored, so a list that changes state there needs the marker after it.
                if (command.UserCallback == ImDrawCallback_ResetRenderState) {
                    setUp();
                    bound = nullptr;
                } else {
                    command.UserCallback(list, &command);
                }
                continue;
            }
            // The clip rectangle in pixels, kept inside the target: a scissor must not start off it.
            const float x0 = std::clamp((command.ClipRect.x - origin.x) * scale.x, 0.0f, width);
            const float y0 = std::clamp((command.ClipRect.y - origin.y) * scale.y, 0.0f, height);
            const float x1 = std::clamp((command.ClipRect.z - origin.x) * scale.x, 0.0f, width);
            const float y1 = std::clamp((command.ClipRect.w - origin.y) * scale.y, 0.0f, height);
            // A rectangle wholly off the target collapses in the clamp: 900 to 1000 on a target
            // 800 wide becomes 800 to 800 and is skipped.
            if (!(x1 > x0 && y1 > y0) || command.ElemCount == 0) continue;
            const auto left = static_cast<int32_t>(x0);
            const auto top = static_cast<int32_t>(y0);
            // Both edges are truncated before subtracting, so neighbouring rectangles share an
            // edge without overlap: 10.6 to 20.9 becomes offset 10, width 10. As x1 > x0 >= 0, the
            // unsigned difference cannot wrap.
            cmd.setScissor(0, vk::Rect2D({left, top}, {static_cast<uint32_t>(x1) - static_cast<uint32_t>(left),
                                                       static_cast<uint32_t>(y1) - static_cast<uint32_t>(top)}));
            const vk::DescriptorSet set = command.TextureId != nullptr
                                              ? vk::DescriptorSet(static_cast<VkDescriptorSet>(command.TextureId))
                                              : *fontSet;
            if (set != bound) {
                cmd.bindDescriptorSets(vk::PipelineBindPoint::eGraphics, *pipelineLayout, 0, set, {});
                bound = set;
            }
            // Offsets in a command count from its own list, so the bases are added. After a first
            // list of 100 vertices and 150 indices, a command with index offset 30 starts at index
            // 180, and 100 is added to every index it reads.
            cmd.drawIndexed(command.ElemCount, 1, indexBase + command.IdxOffset,
                            static_cast<int32_t>(vertexBase + command.VtxOffset), 0);
        }
        // Advanced even when all of a list's commands were skipped, because its data still
        // occupies the buffers.
        vertexBase += static_cast<uint32_t>(list->VtxBuffer.Size);
        indexBase += static_cast<uint32_t>(list->IdxBuffer.Size);
    }
    cmd.endRendering();
}
