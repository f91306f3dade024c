#pragma once

#include "VulkanCompat.h"

// An image, a view over it and its own memory; declared so that the view dies before the image.
struct GpuImage {
    vk::raii::Image image = nullptr;
    vk::raii::ImageView view = nullptr;
    vk::raii::DeviceMemory memory = nullptr;
};
