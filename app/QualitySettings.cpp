#include "QualitySettings.h"

QualitySettings qualityForDeviceMemory(uint64_t deviceLocalBytes)
{
    // Whole GiB, rounded down: each boundary belongs to the higher tier.
    const uint64_t gib = deviceLocalBytes >> 30;
    if (gib < 4) return {8, 512, true, 10, 150};
    if (gib < 6) return {9, 512, true, 15, 100};
    if (gib < 8) return {10, 1024, true, 30, 50};
    if (gib < 12) return {10, 2048, true, 50, 25};
    return {16, 8192, false, 0, 0};
}
