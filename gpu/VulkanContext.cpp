/*
 * Brings up Vulkan in one pass, from instance to device and queues, for a window or for headless
 * use. The member initialisers call the create and pick methods in declaration order, each using
 * the handles made before it, and finishConstruction does what needs a finished device. The
 * presentation mode is set first because the steps after it branch on it. Failure at any step
 * throws, so no half-built context is left behind.
 */
#include "VulkanContext.h"

#include <GLFW/glfw3.h>

#include <iostream>
#include <stdexcept>

// Defines the default dispatch table that calls without an explicit dispatcher go through. It must
// be defined once in the whole program.
VULKAN_HPP_DEFAULT_DISPATCH_LOADER_DYNAMIC_STORAGE

VulkanContext::VulkanContext(GLFWwindow* window)
    : presentation(Presentation::Window),
      instance(createInstance()),
      surface(createSurface(window)),
      physicalDevice(pickPhysicalDevice()),
      graphicsQueue(nullptr),
      presentQueue(nullptr),
      device(createLogicalDevice())
{
    finishConstruction();
}

// Only the null surface differs from the window constructor. The queues start null because they
// can't be fetched before the device, which is declared last. queueFamilyIndices is declared ahead
// of the device, so its own initialisation can't wipe what createLogicalDevice stores in it.
VulkanContext::VulkanContext(Headless)
    : presentation(Presentation::Headless),
      instance(createInstance()),
      surface(nullptr),
      physicalDevice(pickPhysicalDevice()),
      graphicsQueue(nullptr),
      presentQueue(nullptr),
      device(createLogicalDevice())
{
    finishConstruction();
}

void VulkanContext::finishConstruction()
{
    // Queue 0 is the single queue createLogicalDevice asks for in each family. If one family does
    // both jobs, both members refer to the same queue, and submitting and presenting then need the
    // same external synchronisation.
    graphicsQueue = vk::raii::Queue(device, *queueFamilyIndices.graphicsFamily, 0);
    if (!isHeadless()) {
        presentQueue = vk::raii::Queue(device, *queueFamilyIndices.presentFamily, 0);
    }
    initDefaultDispatcher();
}

vk::raii::SurfaceKHR& VulkanContext::getSurface()
{
    if (isHeadless()) {
        throw std::logic_error("VulkanContext: a headless context has no surface");
    }
    return surface;
}

vk::raii::Queue& VulkanContext::getPresentQueue()
{
    if (isHeadless()) {
        throw std::logic_error("VulkanContext: a headless context has no present queue");
    }
    return presentQueue;
}

vk::raii::Instance VulkanContext::createInstance()
{
    const vk::ApplicationInfo appInfo("Lumenvale", VK_MAKE_VERSION(1, 0, 0), "No Engine", VK_MAKE_VERSION(1, 0, 0),
                                      VK_API_VERSION_1_4);
    uint32_t glfwExtensionCount = 0;
    // Headless skips GLFW altogether: the count stays 0 and the instance gets no window-system
    // extensions.
    const char** glfwExtensions = isHeadless() ? nullptr : glfwGetRequiredInstanceExtensions(&glfwExtensionCount);
    const vk::InstanceCreateInfo createInfo({}, &appInfo, 0, nullptr, glfwExtensionCount, glfwExtensions);
    return vk::raii::Instance(context, createInfo);
}

vk::raii::SurfaceKHR VulkanContext::createSurface(GLFWwindow* window)
{
    VkSurfaceKHR rawSurface = VK_NULL_HANDLE;
    if (glfwCreateWindowSurface(*instance, window, nullptr, &rawSurface) != VK_SUCCESS) {
        throw std::runtime_error("failed to create window surface!");
    }
    // The wrapper takes over the raw handle and destroys it through the instance, which therefore
    // has to outlive it.
    return vk::raii::SurfaceKHR(instance, rawSurface);
}

vk::raii::PhysicalDevice VulkanContext::pickPhysicalDevice()
{
    std::vector<vk::raii::PhysicalDevice> devices = instance.enumeratePhysicalDevices();
    if (devices.empty()) {
        throw std::runtime_error("failed to find GPUs with Vulkan support!");
    }
    for (auto& candidate : devices) {
        // Devices are tried in the order the driver lists them, with no ranking, so the first that
        // passes wins even if a faster one follows. Moving it out is fine because the list is
        // dropped on return.
        if (isDeviceSuitable(candidate)) return std::move(candidate);
    }
    throw std::runtime_error("failed to find a suitable GPU!");
}

QueueFamilyIndices VulkanContext::findQueueFamilies(const vk::raii::PhysicalDevice& candidate)
{
    return selectQueueFamilies(candidate.getQueueFamilyProperties(), [&](uint32_t family) {
        // The headless test comes first so that the null surface is never queried; every family
        // then answers that it can't present.
        return !isHeadless() && candidate.getSurfaceSupportKHR(family, *surface) == VK_TRUE;
    });
}

bool VulkanContext::isDeviceSuitable(const vk::raii::PhysicalDevice& candidate)
{
    const QueueFamilyIndices families = findQueueFamilies(candidate);
    // Without a window a graphics family is enough. This also guarantees that createLogicalDevice
    // finds the values it unwraps.
    if (isHeadless() ? !families.graphicsFamily.has_value() : !families.isComplete()) return false;

    const vk::PhysicalDeviceProperties properties = candidate.getProperties();
    if (!checkDeviceExtensionSupport(candidate.enumerateDeviceExtensionProperties(), properties.deviceName.data(),
                                     std::cout, presentation)) {
        return false;
    }

    // One query fills the whole chain, and a single missing feature rejects the device.
    const auto features =
        candidate.getFeatures2<vk::PhysicalDeviceFeatures2, vk::PhysicalDeviceAccelerationStructureFeaturesKHR,
                               vk::PhysicalDeviceRayQueryFeaturesKHR, vk::PhysicalDeviceBufferDeviceAddressFeatures>();
    return features.get<vk::PhysicalDeviceFeatures2>().features.geometryShader &&
           features.get<vk::PhysicalDeviceAccelerationStructureFeaturesKHR>().accelerationStructure &&
           features.get<vk::PhysicalDeviceRayQueryFeaturesKHR>().rayQuery &&
           features.get<vk::PhysicalDeviceBufferDeviceAddressFeatures>().bufferDeviceAddress;
}

namespace {

// Only a device that lists the vendor extension can report its feature; asking others
// would hand them a structure they may not know.
bool supportsClusterAccelerationStructure(const vk::raii::PhysicalDevice& device)
{
    if (!hasExtension(device.enumerateDeviceExtensionProperties(),
                      vkcompat::NV_CLUSTER_ACCELERATION_STRUCTURE_EXTENSION_NAME)) {
        return false;
    }
    // The flag starts as VK_FALSE and the driver overwrites it through pNext. The call uses the
    // device's own dispatcher because the default table isn't loaded until finishConstruction.
    vkcompat::PhysicalDeviceClusterAccelerationStructureFeaturesNV cluster;
    VkPhysicalDeviceFeatures2 features2{};
    features2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features2.pNext = &cluster;
    device.getDispatcher()->vkGetPhysicalDeviceFeatures2(*device, &features2);
    return cluster.clusterAccelerationStructure == VK_TRUE;
}

} // namespace

vk::raii::Device VulkanContext::createLogicalDevice()
{
    // Stored in the member, not a local: finishConstruction and getQueueFamilyIndices read it
    // later, and the queue infos below point at its priorities.
    queueFamilyIndices = findQueueFamilies(physicalDevice);
    const uint32_t graphicsFamily = queueFamilyIndices.graphicsFamily.value();

    std::vector<vk::DeviceQueueCreateInfo> queueInfos;
    queueInfos.emplace_back(vk::DeviceQueueCreateFlags{}, graphicsFamily, 1, &queueFamilyIndices.queuePriorities[0]);
    // A family may be listed only once, so a shared one gets a single entry. With graphics in
    // family 0 and presenting in family 2 there are two.
    if (!isHeadless() && queueFamilyIndices.presentFamily.value() != graphicsFamily) {
        queueInfos.emplace_back(vk::DeviceQueueCreateFlags{}, *queueFamilyIndices.presentFamily, 1,
                                &queueFamilyIndices.queuePriorities[1]);
    }

    // The create info only points into this chain, so it must stay alive until the device has been
    // created.
    DeviceFeatureChain features(supportsClusterAccelerationStructure(physicalDevice));
    // Only the frame benchmark counts fragment-shader invocations; asked for where offered.
    features.features2.features.pipelineStatisticsQuery = physicalDevice.getFeatures().pipelineStatisticsQuery;
    // The last argument, the plain feature pointer, stays null because the features travel through
    // pNext and Vulkan doesn't allow both ways at once.
    vk::DeviceCreateInfo createInfo({}, queueInfos, {}, requiredDeviceExtensions(presentation), nullptr);
    createInfo.pNext = &features.head();
    return vk::raii::Device(physicalDevice, createInfo);
}

void VulkanContext::initDefaultDispatcher()
{
    // A loader of its own that outlives every handle that records through the default table.
    static vkcompat::DynamicLoader loader;
    // The three calls build on each other: the loader's entry point gives the global functions,
    // the instance adds its own, and the device replaces device-level ones with direct pointers
    // that skip the loader's dispatch.
    VULKAN_HPP_DEFAULT_DISPATCHER.init(loader.getProcAddress<PFN_vkGetInstanceProcAddr>("vkGetInstanceProcAddr"));
    VULKAN_HPP_DEFAULT_DISPATCHER.init(*instance);
    VULKAN_HPP_DEFAULT_DISPATCHER.init(*device);
}

uint32_t VulkanContext::findMemoryType(uint32_t typeFilter, vk::MemoryPropertyFlags properties) const
{
    return findMemoryTypeIndex(physicalDevice.getMemoryProperties(), typeFilter, properties);
}

vk::Format VulkanContext::findDepthFormat() const
{
    return chooseDepthFormat([this](vk::Format format) { return physicalDevice.getFormatProperties(format); });
}

vk::SampleCountFlagBits VulkanContext::getMaxUsableSampleCount() const
{
    return maxUsableSampleCount(physicalDevice.getProperties().limits);
}

uint64_t VulkanContext::getDeviceLocalMemorySize() const
{
    return deviceLocalMemorySize(physicalDevice.getMemoryProperties());
}
