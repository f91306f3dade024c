#pragma once

// GPU, queue, memory and format choices as plain functions of what the driver reports, so
// they are tested without a device.

#include "VulkanCompat.h"

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string_view>
#include <vector>

struct QueueFamilyIndices {
    std::optional<uint32_t> graphicsFamily;
    std::optional<uint32_t> presentFamily;
    std::array<float, 2> queuePriorities{0.0f, 0.0f};

    bool isComplete() const { return graphicsFamily.has_value() && presentFamily.has_value(); }
};

// Whether a context shows its pictures in a window or only renders into images.
enum class Presentation { Window, Headless };

// The device extensions the renderer needs, in the order they are checked.
inline const std::vector<const char*> deviceExtensions = {
    VK_KHR_SWAPCHAIN_EXTENSION_NAME,
    VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME,
    VK_KHR_RAY_QUERY_EXTENSION_NAME,
    VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME,
};

// First graphics family and first family that can present; the two are chosen independently.
QueueFamilyIndices selectQueueFamilies(const std::vector<vk::QueueFamilyProperties>& families,
                                       const std::function<bool(uint32_t)>& canPresent);

// The same without the swapchain: a headless context renders into images and presents nothing.
inline const std::vector<const char*> headlessDeviceExtensions = [] {
    std::vector<const char*> list;
    for (const char* name : deviceExtensions) {
        if (std::string_view(name) != VK_KHR_SWAPCHAIN_EXTENSION_NAME) list.push_back(name);
    }
    return list;
}();

inline const std::vector<const char*>& requiredDeviceExtensions(Presentation presentation)
{
    return presentation == Presentation::Window ? deviceExtensions : headlessDeviceExtensions;
}

// Reports the first required extension missing from `available` as one line on `out`
// and returns false; true when all are there.
bool checkDeviceExtensionSupport(const std::vector<vk::ExtensionProperties>& available, const char* deviceName,
                                 std::ostream& out, Presentation presentation = Presentation::Window);

bool hasExtension(const std::vector<vk::ExtensionProperties>& available, const char* name);

// First memory type allowed by `typeFilter` that has every flag of `properties`.
uint32_t findMemoryTypeIndex(const vk::PhysicalDeviceMemoryProperties& memory, uint32_t typeFilter,
                             vk::MemoryPropertyFlags properties);

// Sum of all device-local heaps, in bytes.
uint64_t deviceLocalMemorySize(const vk::PhysicalDeviceMemoryProperties& memory);

// Highest sample count both colour and depth framebuffers support.
vk::SampleCountFlagBits maxUsableSampleCount(const vk::PhysicalDeviceLimits& limits);

// First of D32_SFLOAT, D32_SFLOAT_S8_UINT, D24_UNORM_S8_UINT usable as an optimal-tiling
// depth attachment.
vk::Format chooseDepthFormat(const std::function<vk::FormatProperties(vk::Format)>& formatProperties);

// The device's feature chain: the features the renderer relies on, linked through pNext.
// The vendor cluster acceleration-structure feature is asked for only where the device
// reports it, since a driver that knows the structure refuses a feature it lacks.
class DeviceFeatureChain {
public:
    explicit DeviceFeatureChain(bool clusterAccelerationStructureSupported);
    DeviceFeatureChain(const DeviceFeatureChain&) = delete;
    DeviceFeatureChain& operator=(const DeviceFeatureChain&) = delete;

    const vk::PhysicalDeviceFeatures2& head() const { return features2; }

    vk::PhysicalDeviceFeatures2 features2;
    vk::PhysicalDeviceVulkan13Features vulkan13;
    vk::PhysicalDeviceVulkan12Features vulkan12;
    vk::PhysicalDeviceVulkan11Features vulkan11;
    vk::PhysicalDeviceExtendedDynamicStateFeaturesEXT extendedDynamicState;
    vk::PhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructure;
    vkcompat::PhysicalDeviceClusterAccelerationStructureFeaturesNV clusterAccelerationStructure;
    vk::PhysicalDeviceRayQueryFeaturesKHR rayQuery;
};
