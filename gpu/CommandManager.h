#pragma once

#include "VulkanContext.h"
#include "constants.h"

#include <functional>
#include <vector>

// The program's one command pool: the per-slot frame command buffers, and synchronous
// one-shot submissions for uploads and builds.
class CommandManager {
public:
    explicit CommandManager(VulkanContext& context);

    // Records `recorder` into a one-time command buffer, submits it to the graphics queue and
    // returns once the queue is idle. An exception from the recorder propagates; nothing is
    // submitted then and the command buffer is still freed.
    void executeSingleTimeCommands(const std::function<void(vk::CommandBuffer)>& recorder);

private:
    VulkanContext& context;
    vk::raii::CommandPool commandPool;

public:
    // Indexed by frame slot; reset by the renderer before each recording. Declared after the
    // pool so they are freed before it.
    std::vector<vk::raii::CommandBuffer> commandBuffers;
};
