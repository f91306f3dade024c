/*
 * Picks swapchain settings from the lists and limits it is handed, without touching a device or a
 * window. The functions share no state and can be called in any order.
 */
#include "SwapchainChoices.h"

#include <algorithm>
#include <stdexcept>

vk::SurfaceFormatKHR chooseSwapSurfaceFormat(const std::vector<vk::SurfaceFormatKHR>& formats)
{
    for (const auto& format : formats) {
        if (format.format == PREFERRED_SURFACE_FORMAT && format.colorSpace == vk::ColorSpaceKHR::eSrgbNonlinear) {
            return format;
        }
    }
    if (formats.empty()) {
        // A conformant driver always offers one; guard the index all the same.
        throw std::runtime_error("failed to find a surface format!");
    }
    return formats.front();
}

vk::PresentModeKHR chooseSwapPresentMode(const std::vector<vk::PresentModeKHR>& modes)
{
    // With mailbox a newer picture replaces the one waiting, so drawing isn't held to the display
    // rate and nothing tears.
    const bool mailbox = std::find(modes.begin(), modes.end(), vk::PresentModeKHR::eMailbox) != modes.end();
    return mailbox ? vk::PresentModeKHR::eMailbox : vk::PresentModeKHR::eFifo;
}

vk::Extent2D chooseSwapExtent(const vk::SurfaceCapabilitiesKHR& capabilities, int framebufferWidth,
                              int framebufferHeight)
{
    if (capabilities.currentExtent.width != 0xFFFFFFFFu) {
        return capabilities.currentExtent;
    }
    // Each side is clamped on its own: with limits of 1 to 4096, a 5000 by 800 framebuffer gives
    // 4096 by 800.
    return vk::Extent2D(std::clamp(static_cast<uint32_t>(framebufferWidth), capabilities.minImageExtent.width,
                                   capabilities.maxImageExtent.width),
                        std::clamp(static_cast<uint32_t>(framebufferHeight), capabilities.minImageExtent.height,
                                   capabilities.maxImageExtent.height));
}

uint32_t chooseImageCount(const vk::SurfaceCapabilitiesKHR& capabilities)
{
    // A minimum of 2 without a cap gives 3, a minimum of 4 with a cap of 8 gives 4, and a minimum
    // and cap of 2 give 2.
    uint32_t count = std::max(3u, capabilities.minImageCount);
    if (capabilities.maxImageCount != 0 && capabilities.maxImageCount < count) {
        count = capabilities.maxImageCount;
    }
    return count;
}
