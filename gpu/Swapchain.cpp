/*
 * Queries what the window surface offers, creates the swapchain from the chosen format, present
 * mode, extent and usage, and makes one colour view per image. The constructor runs both steps in
 * turn: the first leaves the image list and format in members, and the second reads them. The
 * device, surface and queue families come from the context, which must outlive this object.
 */
#include "Swapchain.h"

#include "SwapchainChoices.h"

#include <GLFW/glfw3.h>

Swapchain::Swapchain(VulkanContext& vulkanContext_, GLFWwindow* window) : vulkanContext(vulkanContext_)
{
    createSwapchain(window);
    createImageViews();
}

void Swapchain::createSwapchain(GLFWwindow* window)
{
    vk::raii::PhysicalDevice& physicalDevice = vulkanContext.getPhysicalDevice();
    const vk::SurfaceKHR surface = *vulkanContext.getSurface();

    const vk::SurfaceFormatKHR surfaceFormat = chooseSwapSurfaceFormat(physicalDevice.getSurfaceFormatsKHR(surface));
    const vk::PresentModeKHR presentMode = chooseSwapPresentMode(physicalDevice.getSurfacePresentModesKHR(surface));
    const vk::SurfaceCapabilitiesKHR capabilities = physicalDevice.getSurfaceCapabilitiesKHR(surface);

    // Both sizes stay 0 unless the surface reports 0xFFFFFFFF as its width, meaning the swapchain
    // sets the size; only then is GLFW asked for the size in pixels.
    int framebufferWidth = 0;
    int framebufferHeight = 0;
    if (capabilities.currentExtent.width == 0xFFFFFFFFu) {
        glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    }
    const vk::Extent2D chosenExtent = chooseSwapExtent(capabilities, framebufferWidth, framebufferHeight);

    // Screenshots copy the picture out of the image; a surface that cannot do that still shows it.
    imagesCopyable = static_cast<bool>(capabilities.supportedUsageFlags & vk::ImageUsageFlagBits::eTransferSrc);
    vk::ImageUsageFlags usage = vk::ImageUsageFlagBits::eColorAttachment;
    if (imagesCopyable) usage |= vk::ImageUsageFlagBits::eTransferSrc;
    vk::SwapchainCreateInfoKHR createInfo({}, surface, chooseImageCount(capabilities), surfaceFormat.format,
                                          surfaceFormat.colorSpace, chosenExtent, 1, usage);
    const QueueFamilyIndices families = vulkanContext.getQueueFamilyIndices();
    const uint32_t familyIndices[] = {families.graphicsFamily.value(), families.presentFamily.value()};
    // With different graphics and present families, concurrent sharing lets both use the images
    // without ownership transfers. The create info only points at familyIndices, so the array must
    // stay alive until the swapchain is created below.
    if (familyIndices[0] != familyIndices[1]) {
        createInfo.imageSharingMode = vk::SharingMode::eConcurrent;
        createInfo.queueFamilyIndexCount = 2;
        createInfo.pQueueFamilyIndices = familyIndices;
    } else {
        createInfo.imageSharingMode = vk::SharingMode::eExclusive;
    }
    createInfo.preTransform = capabilities.currentTransform;
    createInfo.compositeAlpha = vk::CompositeAlphaFlagBitsKHR::eOpaque;
    createInfo.presentMode = presentMode;
    createInfo.clipped = VK_TRUE;

    imageFormat = surfaceFormat.format;
    extent = chosenExtent;
    swapchain = vk::raii::SwapchainKHR(vulkanContext.getDevice(), createInfo);
    images = swapchain.getImages();
}

void Swapchain::createImageViews()
{
    // Clearing first keeps one view per image at matching indices. Each view covers the single mip
    // level and layer a swapchain image has here.
    imageViews.clear();
    imageViews.reserve(images.size());
    for (vk::Image image : images) {
        const vk::ImageViewCreateInfo info({}, image, vk::ImageViewType::e2D, imageFormat, {},
                                           vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1));
        imageViews.emplace_back(vulkanContext.getDevice(), info);
    }
}
