#pragma once

#include <cstdint>

// Texture limits and upload pacing, chosen once at start-up from the GPU's device-local
// memory. The defaults equal the top tier; the application overwrites them before any
// reader (image decoding, texture upload) runs.
struct QualitySettings {
    uint32_t maxMipLevels = 16;
    uint32_t maxTextureSize = 8192;
    bool downscaleTextures = false;
    uint32_t textureBatchSize = 0;    // 0: no pacing
    uint32_t textureBatchPauseMs = 0; // 0: no sleep after a batch
};

// The process-wide settings. Written once at start-up, read-only afterwards.
extern QualitySettings qualitySettings;

// The tier for a device with `deviceLocalBytes` of device-local memory.
QualitySettings qualityForDeviceMemory(uint64_t deviceLocalBytes);

// Sets `qualitySettings` from the device's memory size.
void applyQualityTier(uint64_t deviceLocalBytes);
