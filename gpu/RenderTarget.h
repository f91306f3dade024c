#pragma once

#include "VulkanCompat.h"

// What the passes that end in the final picture need of where it goes: its size and format.
// The window's swapchain and an offscreen image both provide it; how a finished picture is
// shown or read back stays with its owner.
class RenderTarget {
public:
    virtual ~RenderTarget() = default;
    virtual vk::Format getImageFormat() const = 0;
    virtual vk::Extent2D getExtent() const = 0;

protected:
    RenderTarget() = default;
    RenderTarget(const RenderTarget&) = default;
    RenderTarget& operator=(const RenderTarget&) = default;
};
