#pragma once

#include "DeviceSelection.h"
#include "VulkanCompat.h"

struct GLFWwindow;

// The program's one GPU context: loader, instance, window surface, the first suitable GPU,
// the logical device and its queues. Built completely by the constructor and never changed;
// every other GPU object is created from it and must be destroyed before it.
//
// A headless context (offscreen pictures, no display) makes no window-system call: no surface,
// no present queue, no swapchain extension. Asking it for the surface or the present queue is
// a programming error and throws std::logic_error.
class VulkanContext {
public:
    struct Headless {};

    explicit VulkanContext(GLFWwindow* window);
    explicit VulkanContext(Headless);

    bool isHeadless() const { return presentation == Presentation::Headless; }

    vk::raii::Instance& getInstance() { return instance; }
    vk::raii::SurfaceKHR& getSurface();
    vk::raii::PhysicalDevice& getPhysicalDevice() { return physicalDevice; }
    vk::raii::Device& getDevice() { return device; }
    vk::raii::Queue& getGraphicsQueue() { return graphicsQueue; }
    vk::raii::Queue& getPresentQueue();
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
    void finishConstruction();
    vk::raii::PhysicalDevice pickPhysicalDevice();
    bool isDeviceSuitable(const vk::raii::PhysicalDevice& candidate);
    QueueFamilyIndices findQueueFamilies(const vk::raii::PhysicalDevice& candidate);
    vk::raii::Device createLogicalDevice();
    void initDefaultDispatcher();

    // Declaration order is destruction order reversed: the device goes first, the loader last.
    Presentation presentation;
    vk::raii::Context context;
    vk::raii::Instance instance;
    vk::raii::SurfaceKHR surface;
    vk::raii::PhysicalDevice physicalDevice;
    QueueFamilyIndices queueFamilyIndices;
    vk::raii::Queue graphicsQueue;
    vk::raii::Queue presentQueue;
    vk::raii::Device device;
};
