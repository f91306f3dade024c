/*
 * Creates one command pool on the graphics queue family and hands out primary buffers from it: a
 * fixed set allocated by the constructor for the frames, and a temporary one for each blocking
 * one-shot submission.
 */
#include "CommandManager.h"

namespace {

vk::raii::CommandPool createPool(VulkanContext& context)
{
    const vk::CommandPoolCreateInfo info(vk::CommandPoolCreateFlagBits::eResetCommandBuffer,
                                         context.getQueueFamilyIndices().graphicsFamily.value());
    return vk::raii::CommandPool(context.getDevice(), info);
}

} // namespace

// Members initialise in declaration order, so the pool exists before the frame buffers are
// allocated from it.
CommandManager::CommandManager(VulkanContext& context_)
    : context(context_),
      commandPool(createPool(context_)),
      commandBuffers(vk::raii::CommandBuffers(
          context_.getDevice(),
          vk::CommandBufferAllocateInfo(*commandPool, vk::CommandBufferLevel::ePrimary, MAX_FRAMES_IN_FLIGHT)))
{
}

void CommandManager::executeSingleTimeCommands(const std::function<void(vk::CommandBuffer)>& recorder)
{
    // Owning, so the buffer is freed however this function is left.
    vk::raii::CommandBuffers buffers(context.getDevice(),
                                     vk::CommandBufferAllocateInfo(*commandPool, vk::CommandBufferLevel::ePrimary, 1));
    const vk::CommandBuffer commandBuffer = *buffers[0];

    commandBuffer.begin(vk::CommandBufferBeginInfo(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
    recorder(commandBuffer);
    commandBuffer.end();

    const vk::SubmitInfo submit({}, {}, commandBuffer, {});
    context.getGraphicsQueue().submit(submit);
    // Waits for the whole graphics queue, not just this submission; the buffer is freed on return
    // and must no longer be pending.
    context.getGraphicsQueue().waitIdle();
}
