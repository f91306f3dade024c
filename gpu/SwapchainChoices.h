#pragma once

// Swapchain parameters as plain functions of what the surface reports.

#include "VulkanCompat.h"

#include <cstdint>
#include <vector>

// The format every final picture is meant to have; offscreen pictures take it as well.
constexpr vk::Format PREFERRED_SURFACE_FORMAT = vk::Format::eB8G8R8A8Srgb;

// PREFERRED_SURFACE_FORMAT with the sRGB non-linear colour space, else the first format offered.
vk::SurfaceFormatKHR chooseSwapSurfaceFormat(const std::vector<vk::SurfaceFormatKHR>& formats);

// MAILBOX when offered, else FIFO (always available).
vk::PresentModeKHR chooseSwapPresentMode(const std::vector<vk::PresentModeKHR>& modes);

// The surface's current extent, or the framebuffer size clamped to the limits when the
// surface leaves it to the swapchain (current width 0xFFFFFFFF).
vk::Extent2D chooseSwapExtent(const vk::SurfaceCapabilitiesKHR& capabilities, int framebufferWidth,
                              int framebufferHeight);

// Three images, or more when the surface needs more, capped by its maximum (0: no cap).
uint32_t chooseImageCount(const vk::SurfaceCapabilitiesKHR& capabilities);
