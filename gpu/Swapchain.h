#pragma once

#include "RenderTarget.h"
#include "VulkanContext.h"

#include <vector>

struct GLFWwindow;

// The window's swapchain and one view per image. Created once: the window cannot be
// resized, so it is never recreated. The image count is whatever the driver gave (at least
// the count asked for); size per-image objects by getImages().
class Swapchain : public RenderTarget {
public:
    Swapchain(VulkanContext& vulkanContext, GLFWwindow* window);

    vk::raii::SwapchainKHR& getSwapchain() { return swapchain; }
    const std::vector<vk::Image>& getImages() const { return images; }
    const std::vector<vk::raii::ImageView>& getImageViews() const { return imageViews; }
    vk::Format getImageFormat() const override { return imageFormat; }
    vk::Extent2D getExtent() const override { return extent; }
    // Whether the images may be copied from (TRANSFER_SRC usage), which screenshots need.
    bool imagesCanBeCopied() const { return imagesCopyable; }

private:
    void createSwapchain(GLFWwindow* window);
    void createImageViews();

    VulkanContext& vulkanContext;
    vk::raii::SwapchainKHR swapchain = nullptr;
    std::vector<vk::Image> images;               // owned by the swapchain
    std::vector<vk::raii::ImageView> imageViews; // destroyed before the swapchain
    vk::Format imageFormat = vk::Format::eUndefined;
    vk::Extent2D extent{0, 0};
    bool imagesCopyable = false;
};
