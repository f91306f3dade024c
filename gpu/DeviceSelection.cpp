/*
 * Picks queue families, memory types, sample counts and depth formats by scanning what the driver
 * reports, and builds the feature list for device creation. The selection functions keep no state:
 * they take reported properties or a callback that supplies them, and the first match in scan
 * order wins. A missing memory type or depth format throws, a missing extension returns false, and
 * a missing queue family stays an empty optional for the caller to check.
 */
#include "DeviceSelection.h"

#include <cstring>
#include <ostream>
#include <stdexcept>

// Scans to the end even once both are found, and calls canPresent for each family. If family 0 has
// graphics but cannot present and family 1 can, the result is graphics 0, present 1, so callers
// must allow for two different queues.
QueueFamilyIndices selectQueueFamilies(const std::vector<vk::QueueFamilyProperties>& families,
                                       const std::function<bool(uint32_t)>& canPresent)
{
    QueueFamilyIndices indices;
    for (uint32_t i = 0; i < families.size(); ++i) {
        if ((families[i].queueFlags & vk::QueueFlagBits::eGraphics) && !indices.graphicsFamily) {
            indices.graphicsFamily = i;
        }
        if (canPresent(i) && !indices.presentFamily) {
            indices.presentFamily = i;
        }
    }
    return indices;
}

bool hasExtension(const std::vector<vk::ExtensionProperties>& available, const char* name)
{
    for (const auto& extension : available) {
        if (std::strcmp(extension.extensionName.data(), name) == 0) return true;
    }
    return false;
}

bool checkDeviceExtensionSupport(const std::vector<vk::ExtensionProperties>& available, const char* deviceName,
                                 std::ostream& out, Presentation presentation)
{
    // Stops at the first missing name, so at most one line is written per call.
    for (const char* required : requiredDeviceExtensions(presentation)) {
        if (!hasExtension(available, required)) {
            out << "Extension " << required << " not found on device " << deviceName << "\n";
            return false;
        }
    }
    return true;
}

// Bit i of typeFilter stands for memory type i. With typeFilter 0b0110, type 0 is skipped even if
// its flags fit; type 1 is taken only if it has all requested flags, otherwise type 2 is tried.
// Extra flags on a type do not rule it out.
uint32_t findMemoryTypeIndex(const vk::PhysicalDeviceMemoryProperties& memory, uint32_t typeFilter,
                             vk::MemoryPropertyFlags properties)
{
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
        if ((typeFilter & (1u << i)) && (memory.memoryTypes[i].propertyFlags & properties) == properties) {
            return i;
        }
    }
    throw std::runtime_error("failed to find suitable memory type!");
}

uint64_t deviceLocalMemorySize(const vk::PhysicalDeviceMemoryProperties& memory)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < memory.memoryHeapCount; ++i) {
        if (memory.memoryHeaps[i].flags & vk::MemoryHeapFlagBits::eDeviceLocal) {
            total += memory.memoryHeaps[i].size;
        }
    }
    return total;
}

// Intersects both masks, then tests from the highest count down. Colour 1|2|4|8 with depth 1|2|4
// leaves 1|2|4 and gives 4; with no common bit above 1 the result is e1.
vk::SampleCountFlagBits maxUsableSampleCount(const vk::PhysicalDeviceLimits& limits)
{
    const vk::SampleCountFlags counts = limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts;
    for (auto bit : {vk::SampleCountFlagBits::e64, vk::SampleCountFlagBits::e32, vk::SampleCountFlagBits::e16,
                     vk::SampleCountFlagBits::e8, vk::SampleCountFlagBits::e4, vk::SampleCountFlagBits::e2}) {
        if (counts & bit) return bit;
    }
    return vk::SampleCountFlagBits::e1;
}

vk::Format chooseDepthFormat(const std::function<vk::FormatProperties(vk::Format)>& formatProperties)
{
    for (vk::Format format : {vk::Format::eD32Sfloat, vk::Format::eD32SfloatS8Uint, vk::Format::eD24UnormS8Uint}) {
        if (formatProperties(format).optimalTilingFeatures & vk::FormatFeatureFlagBits::eDepthStencilAttachment) {
            return format;
        }
    }
    throw std::runtime_error("failed to find supported format!");
}

// Switches the features on, then links the structures. The links are addresses of this object's
// own members, which is why copying is deleted and the object must outlive every use of head().
DeviceFeatureChain::DeviceFeatureChain(bool clusterAccelerationStructureSupported)
{
    vk::PhysicalDeviceFeatures& core = features2.features;
    // The main pass blends its colour output but not its motion output: that needs
    // independent blend states per attachment.
    core.independentBlend = VK_TRUE;
    core.multiDrawIndirect = VK_TRUE;
    core.drawIndirectFirstInstance = VK_TRUE;
    core.samplerAnisotropy = VK_TRUE;
    core.vertexPipelineStoresAndAtomics = VK_TRUE;
    core.fragmentStoresAndAtomics = VK_TRUE;
    core.shaderInt64 = VK_TRUE;
    // gl_PrimitiveID in the main pass's fragment stage (the shadow-ray origin reads its
    // triangle) declares the Geometry capability; no geometry stage is used.
    core.geometryShader = VK_TRUE;

    // ImageManager::recordImageBarrier depends on this for pipelineBarrier2.
    vulkan13.synchronization2 = VK_TRUE;
    vulkan13.dynamicRendering = VK_TRUE;
    // Compute shaders compiled for Vulkan 1.3 declare their group size by id; required of
    // every 1.3 device.
    vulkan13.maintenance4 = VK_TRUE;

    vulkan12.storageBuffer8BitAccess = VK_TRUE;
    vulkan12.shaderSampledImageArrayNonUniformIndexing = VK_TRUE;
    vulkan12.descriptorBindingSampledImageUpdateAfterBind = VK_TRUE;
    vulkan12.descriptorBindingPartiallyBound = VK_TRUE;
    vulkan12.descriptorBindingVariableDescriptorCount = VK_TRUE;
    vulkan12.runtimeDescriptorArray = VK_TRUE;
    vulkan12.timelineSemaphore = VK_TRUE;
    vulkan12.bufferDeviceAddress = VK_TRUE;
    vulkan12.vulkanMemoryModel = VK_TRUE;
    vulkan12.vulkanMemoryModelDeviceScope = VK_TRUE;

    vulkan11.shaderDrawParameters = VK_TRUE;
    extendedDynamicState.extendedDynamicState = VK_TRUE;
    accelerationStructure.accelerationStructure = VK_TRUE;
    // Set in either case, but the driver sees it only when the structure is linked below.
    clusterAccelerationStructure.clusterAccelerationStructure = VK_TRUE;
    rayQuery.rayQuery = VK_TRUE;

    features2.pNext = &vulkan13;
    vulkan13.pNext = &vulkan12;
    vulkan12.pNext = &vulkan11;
    vulkan11.pNext = &extendedDynamicState;
    extendedDynamicState.pNext = &accelerationStructure;
    // Without support the chain goes from accelerationStructure straight to rayQuery, leaving the
    // cluster structure out of what the driver walks.
    if (clusterAccelerationStructureSupported) {
        accelerationStructure.pNext = &clusterAccelerationStructure;
        clusterAccelerationStructure.pNext = &rayQuery;
    } else {
        accelerationStructure.pNext = &rayQuery;
    }
    rayQuery.pNext = nullptr;
}
