#pragma once

// Builds against Debian 12's Vulkan headers (1.3.239) and current 1.4 headers alike.

#ifndef VULKAN_HPP_DISPATCH_LOADER_DYNAMIC
#define VULKAN_HPP_DISPATCH_LOADER_DYNAMIC 1
#endif
#include <vulkan/vulkan_raii.hpp>

#ifndef VK_API_VERSION_1_4
#define VK_API_VERSION_1_4 VK_MAKE_API_VERSION(0, 1, 4, 0)
#endif

namespace vkcompat {

// The loader helper moved into vk::detail in later Vulkan-Hpp releases.
#if VK_HEADER_VERSION >= 301
using DynamicLoader = vk::detail::DynamicLoader;
#else
using DynamicLoader = vk::DynamicLoader;
#endif

// VK_NV_cluster_acceleration_structure's feature structure, declared here because older
// headers lack it; vk::StructureChain only takes structures the headers know, so this one
// is spliced into pNext by hand.
inline constexpr VkStructureType STRUCTURE_TYPE_PHYSICAL_DEVICE_CLUSTER_ACCELERATION_STRUCTURE_FEATURES_NV =
    static_cast<VkStructureType>(1000569000);
inline constexpr const char* NV_CLUSTER_ACCELERATION_STRUCTURE_EXTENSION_NAME = "VK_NV_cluster_acceleration_structure";

struct PhysicalDeviceClusterAccelerationStructureFeaturesNV {
    VkStructureType sType = STRUCTURE_TYPE_PHYSICAL_DEVICE_CLUSTER_ACCELERATION_STRUCTURE_FEATURES_NV;
    void* pNext = nullptr;
    VkBool32 clusterAccelerationStructure = VK_FALSE;
};

} // namespace vkcompat
