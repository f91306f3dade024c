#pragma once

#include "VulkanCompat.h"

// A buffer and its own dedicated memory, bound at offset 0. The memory is declared first so
// that the buffer is destroyed before the memory it is bound to.
struct GpuBuffer {
    vk::raii::DeviceMemory memory = nullptr;
    vk::raii::Buffer buffer = nullptr;
};

// A host-visible, coherent buffer, mapped once for its whole life: writes through `mapped`
// reach the device without a flush, and freeing the memory unmaps it. Null until created.
struct MappedBuffer {
    vk::raii::DeviceMemory memory = nullptr;
    vk::raii::Buffer buffer = nullptr;
    void* mapped = nullptr;

    template <typename T>
    T* as() const
    {
        return static_cast<T*>(mapped);
    }
};
