#pragma once

#include <cstdint>

// Texture limits and upload pacing, chosen once at start-up from the GPU's device-local
// memory and handed to the loader and the resource manager. The defaults equal the top tier.
struct QualitySettings {
    uint32_t maxMipLevels = 16;
    uint32_t maxTextureSize = 8192;
    bool downscaleTextures = false;
    uint32_t textureBatchSize = 0;    // 0: no pacing
    uint32_t textureBatchPauseMs = 0; // 0: no sleep after a batch
};

// The tier for a device with `deviceLocalBytes` of device-local memory.
QualitySettings qualityForDeviceMemory(uint64_t deviceLocalBytes);
