#pragma once

#include <cstdint>

// Whether the texture upload drains the device (and pauses) after its `uploadedCount`-th
// texture, counted across all roles: after every full batch; never when batchSize is 0.
constexpr bool textureBatchComplete(uint32_t uploadedCount, uint32_t batchSize)
{
    return batchSize != 0 && uploadedCount % batchSize == 0;
}
