#pragma once

#include "VulkanCompat.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Sizes and limits of the record lists the shaders read from storage buffers.

// Vulkan allows no zero-sized buffer: an empty list gets room for one record.
template <typename T>
vk::DeviceSize roomFor(size_t count)
{
    return sizeof(T) * std::max<size_t>(count, 1);
}

template <typename T>
vk::DeviceSize listBytes(const std::vector<T>& list)
{
    return roomFor<T>(list.size());
}

// The bound range of a record list: exactly its bytes, or the whole (one-record) buffer
// when the list is empty.
template <typename T>
vk::DeviceSize listRange(const std::vector<T>& list)
{
    return list.empty() ? VK_WHOLE_SIZE : sizeof(T) * list.size();
}

// Refuses a list that one storage-buffer binding of the device cannot reach.
inline void requireStorageRange(uint64_t limit, const char* list, uint64_t bytes)
{
    if (bytes > limit) {
        throw std::runtime_error("Scene too large: the " + std::string(list) + " list needs " + std::to_string(bytes) +
                                 " bytes, over the device's storage buffer limit of " + std::to_string(limit) +
                                 " bytes");
    }
}
