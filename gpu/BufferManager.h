#pragma once

#include "CommandManager.h"
#include "GpuBuffer.h"
#include "VulkanContext.h"

#include <cstdint>

// Creates every buffer with its own dedicated memory, fills buffers through staging copies,
// and copies buffers into buffers and images. Owns nothing: buffers and memories belong to
// the caller. Copies are synchronous; the source may be destroyed right after a call.
class BufferManager {
public:
    BufferManager(VulkanContext& context, CommandManager& commands);

    // New buffer and memory bound at offset 0 in the caller's objects. Out of device memory
    // during allocation or binding is reported on standard error and rethrown.
    void createBuffer(vk::DeviceSize size, vk::BufferUsageFlags usage, vk::MemoryPropertyFlags properties,
                      vk::raii::Buffer& buffer, vk::raii::DeviceMemory& memory);
    // As above; non-null `data` (size bytes) is uploaded through a staging buffer, and the
    // buffer gets TRANSFER_DST usage for it.
    void createBuffer(vk::DeviceSize size, vk::BufferUsageFlags usage, vk::MemoryPropertyFlags properties,
                      vk::raii::Buffer& buffer, vk::raii::DeviceMemory& memory, const void* data);

    // Device-local; non-null `data` is uploaded as above.
    GpuBuffer createDeviceBuffer(vk::DeviceSize size, vk::BufferUsageFlags usage, const void* data = nullptr);
    // Host-visible and coherent, mapped whole for its life; non-null `data` (size bytes) is
    // written through the mapping. `usage` is taken as given.
    MappedBuffer createMappedBuffer(vk::DeviceSize size, vk::BufferUsageFlags usage, const void* data = nullptr);

    // Host-visible, coherent TRANSFER_SRC buffer, holding `data` when it is non-null.
    void createStagingBuffer(vk::DeviceSize size, vk::raii::Buffer& buffer, vk::raii::DeviceMemory& memory,
                             const void* data);

    void copyBuffer(const vk::raii::Buffer& src, const vk::raii::Buffer& dst, uint64_t size) const;
    // Writes mip level 0 of an image already in TRANSFER_DST_OPTIMAL; rows tightly packed.
    void copyBufferToImage(const vk::raii::Buffer& buffer, const vk::raii::Image& image, uint32_t width,
                           uint32_t height) const;

private:
    VulkanContext& context;
    CommandManager& commands;
};
