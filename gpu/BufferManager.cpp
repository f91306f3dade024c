/*
 * Creates Vulkan buffers with their memory, fills them and records copies from them. Device-local
 * buffers get their data through a temporary staging buffer and a one-time command, while mapped
 * buffers are written directly by the CPU. Buffer and memory are RAII handles moved into the
 * caller's objects, so the caller owns them and a failed call releases what it had not handed
 * over.
 */
#include "BufferManager.h"

#include "AllocationFault.h"

#include <cstring>
#include <iostream>

BufferManager::BufferManager(VulkanContext& context_, CommandManager& commands_)
    : context(context_),
      commands(commands_)
{
}

void BufferManager::createBuffer(vk::DeviceSize size, vk::BufferUsageFlags usage, vk::MemoryPropertyFlags properties,
                                 vk::raii::Buffer& buffer, vk::raii::DeviceMemory& memory)
{
    createBuffer(size, usage, properties, buffer, memory, nullptr);
}

void BufferManager::createBuffer(vk::DeviceSize size, vk::BufferUsageFlags usage, vk::MemoryPropertyFlags properties,
                                 vk::raii::Buffer& buffer, vk::raii::DeviceMemory& memory, const void* data)
{
    // The data arrives by a transfer, which Vulkan allows only into a buffer created with this
    // usage.
    if (data) usage |= vk::BufferUsageFlagBits::eTransferDst;

    buffer = vk::raii::Buffer(context.getDevice(), vk::BufferCreateInfo({}, size, usage, vk::SharingMode::eExclusive));
    const vk::MemoryRequirements requirements = buffer.getMemoryRequirements();

    // The size comes from the requirements, not from the caller: the driver may ask for more than
    // `size`.
    vk::MemoryAllocateInfo allocInfo(requirements.size,
                                     context.findMemoryType(requirements.memoryTypeBits, properties));
    // Declared outside the if because allocInfo keeps a pointer to it, which must stay valid until
    // the memory is allocated.
    const vk::MemoryAllocateFlagsInfo deviceAddressFlags(vk::MemoryAllocateFlagBits::eDeviceAddress, 0);
    if (usage & vk::BufferUsageFlagBits::eShaderDeviceAddress) {
        allocInfo.pNext = &deviceAddressFlags;
    }

    try {
        if (allocationFaultHook) allocationFaultHook();
        memory = vk::raii::DeviceMemory(context.getDevice(), allocInfo);
        buffer.bindMemory(*memory, 0);
    } catch (const vk::OutOfDeviceMemoryError&) {
        // Only adds a report for this one error and rethrows. The caller's buffer handle then
        // exists without memory bound to it.
        std::cerr << "[GPU Memory] ERROR: Out of device memory while allocating buffer!" << std::endl;
        std::cerr << "  - Buffer size: " << static_cast<float>(requirements.size) / 1048576.0f << " MB" << std::endl;
        std::cerr << "  - Memory type: "
                  << ((properties & vk::MemoryPropertyFlagBits::eDeviceLocal) ? "Device Local" : "Host Visible")
                  << std::endl;
        throw;
    }

    if (data) {
        // Reverse declaration order at scope end: the memory is freed, then the buffer destroyed.
        vk::raii::Buffer stagingBuffer = nullptr;
        vk::raii::DeviceMemory stagingMemory = nullptr;
        createStagingBuffer(size, stagingBuffer, stagingMemory, data);
        // The staging buffer goes away at the end of this block, so the copy must have finished on
        // the GPU by the time this returns.
        copyBuffer(stagingBuffer, buffer, size);
    }
}

// With null data nothing is uploaded and the contents start undefined.
GpuBuffer BufferManager::createDeviceBuffer(vk::DeviceSize size, vk::BufferUsageFlags usage, const void* data)
{
    GpuBuffer created;
    createBuffer(size, usage, vk::MemoryPropertyFlagBits::eDeviceLocal, created.buffer, created.memory, data);
    return created;
}

MappedBuffer BufferManager::createMappedBuffer(vk::DeviceSize size, vk::BufferUsageFlags usage, const void* data)
{
    MappedBuffer created;
    // No data is passed on, which keeps createBuffer() from staging it. Coherent memory makes the
    // memcpy below visible to the device without a flush.
    createBuffer(size, usage, vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent,
                 created.buffer, created.memory);
    // Stays mapped after the return, so the pointer can be rewritten at any time while the memory
    // lives.
    created.mapped = created.memory.mapMemory(0, VK_WHOLE_SIZE);
    if (data) std::memcpy(created.mapped, data, size);
    return created;
}

// Allocates by itself, so the fault hook and the out-of-memory report of createBuffer() do not
// apply to staging memory.
void BufferManager::createStagingBuffer(vk::DeviceSize size, vk::raii::Buffer& buffer, vk::raii::DeviceMemory& memory,
                                        const void* data)
{
    buffer = vk::raii::Buffer(context.getDevice(), vk::BufferCreateInfo({}, size, vk::BufferUsageFlagBits::eTransferSrc,
                                                                        vk::SharingMode::eExclusive));
    const vk::MemoryRequirements requirements = buffer.getMemoryRequirements();
    memory = vk::raii::DeviceMemory(
        context.getDevice(),
        vk::MemoryAllocateInfo(
            requirements.size,
            context.findMemoryType(requirements.memoryTypeBits, vk::MemoryPropertyFlagBits::eHostVisible |
                                                                    vk::MemoryPropertyFlagBits::eHostCoherent)));
    buffer.bindMemory(*memory, 0);
    // Null data leaves the buffer unfilled, for a caller that maps and writes it later.
    if (data) {
        void* mapped = memory.mapMemory(0, size);
        std::memcpy(mapped, data, size);
        memory.unmapMemory();
    }
}

void BufferManager::copyBuffer(const vk::raii::Buffer& src, const vk::raii::Buffer& dst, uint64_t size) const
{
    commands.executeSingleTimeCommands(
        [&](vk::CommandBuffer cb) { cb.copyBuffer(*src, *dst, vk::BufferCopy(0, 0, size)); });
}

void BufferManager::copyBufferToImage(const vk::raii::Buffer& buffer, const vk::raii::Image& image, uint32_t width,
                                      uint32_t height) const
{
    commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) {
        // The zero row length and height mean tightly packed pixels. Only mip level 0 of layer 0
        // is written.
        const vk::BufferImageCopy region(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1),
                                         vk::Offset3D(0, 0, 0), vk::Extent3D(width, height, 1));
        // The image must already be in the transfer-destination layout; no transition is recorded
        // here.
        cb.copyBufferToImage(*buffer, *image, vk::ImageLayout::eTransferDstOptimal, region);
    });
}
