#pragma once

#include "VulkanContext.h"
#include "constants.h"

#include <array>
#include <cstdint>
#include <optional>

// GPU timestamps at the phase boundaries of a frame, per frame slot, for measuring where
// the frame's time goes, and the main pass's fragment-shader invocations where the device
// counts them (overdraw). Only benchmarks attach one; the program records none.
class FrameTimestamps {
public:
    enum Point : uint32_t {
        FRAME_START,
        AFTER_REFIT,
        AFTER_MAIN_PASS,
        AFTER_HDR,
        AFTER_BRIGHT,
        AFTER_BLUR_HORIZONTAL,
        AFTER_BLUR_VERTICAL,
        AFTER_COMPOSITE,
        POINT_COUNT
    };

    explicit FrameTimestamps(VulkanContext& context);

    // Resets the slot's queries; recorded first in the slot's command buffer.
    void reset(const vk::raii::CommandBuffer& cmd, uint32_t slot) const;
    // Writes the time once all earlier commands have completed.
    void write(const vk::raii::CommandBuffer& cmd, uint32_t slot, Point point) const;
    // Milliseconds from each point to the next, for the slot's last finished frame.
    std::optional<std::array<double, POINT_COUNT - 1>> read(uint32_t slot) const;

    // Around the main pass: counts its fragment-shader invocations (no-ops without the feature).
    void beginMainPass(const vk::raii::CommandBuffer& cmd, uint32_t slot) const;
    void endMainPass(const vk::raii::CommandBuffer& cmd, uint32_t slot) const;
    std::optional<uint64_t> readFragmentInvocations(uint32_t slot) const;

private:
    vk::raii::QueryPool pool = nullptr;
    vk::raii::QueryPool statistics = nullptr; // null where pipeline statistics are not enabled
    double nanosecondsPerTick = 1.0;
};
