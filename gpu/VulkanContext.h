#pragma once

#include "DeviceSelection.h"
#include "VulkanCompat.h"

struct GLFWwindow;

// The program's one GPU context: loader, instance, window surface, the first suitable GPU,
// the logical device and its queues. Built completely by the constructor and never changed;
// every other GPU object is created from it and must be destroyed before it.
class VulkanContext {
public:
    explicit VulkanContext(GLFWwindow* window);

    vk::raii::Instance& getInstance() { return instance; }
    vk::raii::SurfaceKHR& getSurface() { return surface; }
    vk::raii::PhysicalDevice& getPhysicalDevice() { return physicalDevice; }
    vk::raii::Device& getDevice() { return device; }
    vk::raii::Queue& getGraphicsQueue() { return graphicsQueue; }
    vk::raii::Queue& getPresentQueue() { return presentQueue; }
    QueueFamilyIndices getQueueFamilyIndices() const { return queueFamilyIndices; }

    // Throws "failed to find suitable memory type!" when no type fits.
    uint32_t findMemoryType(uint32_t typeFilter, vk::MemoryPropertyFlags properties) const;
    // Throws "failed to find supported format!" when no depth format is usable.
    vk::Format findDepthFormat() const;
    vk::SampleCountFlagBits getMaxUsableSampleCount() const;
    // Total bytes of all device-local heaps.
    uint64_t getDeviceLocalMemorySize() const;

private:
    vk::raii::Instance createInstance();
    vk::raii::SurfaceKHR createSurface(GLFWwindow* window);
    vk::raii::PhysicalDevice pickPhysicalDevice();
    bool isDeviceSuitable(const vk::raii::PhysicalDevice& candidate);
    QueueFamilyIndices findQueueFamilies(const vk::raii::PhysicalDevice& candidate);
    vk::raii::Device createLogicalDevice();
    void initDefaultDispatcher();

    // Declaration order is destruction order reversed: the device goes first, the loader last.
    vk::raii::Context context;
    vk::raii::Instance instance;
    vk::raii::SurfaceKHR surface;
    vk::raii::PhysicalDevice physicalDevice;
    QueueFamilyIndices queueFamilyIndices;
    vk::raii::Queue graphicsQueue;
    vk::raii::Queue presentQueue;
    vk::raii::Device device;
};
