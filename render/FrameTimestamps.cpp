#include "FrameTimestamps.h"

FrameTimestamps::FrameTimestamps(VulkanContext& context)
    : pool(context.getDevice(),
           vk::QueryPoolCreateInfo({}, vk::QueryType::eTimestamp, POINT_COUNT * MAX_FRAMES_IN_FLIGHT)),
      nanosecondsPerTick(context.getPhysicalDevice().getProperties().limits.timestampPeriod)
{
}

void FrameTimestamps::reset(const vk::raii::CommandBuffer& cmd, uint32_t slot) const
{
    cmd.resetQueryPool(*pool, slot * POINT_COUNT, POINT_COUNT);
}

void FrameTimestamps::write(const vk::raii::CommandBuffer& cmd, uint32_t slot, Point point) const
{
    cmd.writeTimestamp2(vk::PipelineStageFlagBits2::eAllCommands, *pool, slot * POINT_COUNT + point);
}

std::optional<std::array<double, FrameTimestamps::POINT_COUNT - 1>> FrameTimestamps::read(uint32_t slot) const
{
    const auto [result, ticks] = pool.getResults<uint64_t>(slot * POINT_COUNT, POINT_COUNT,
                                                           POINT_COUNT * sizeof(uint64_t), sizeof(uint64_t),
                                                           vk::QueryResultFlagBits::e64);
    if (result != vk::Result::eSuccess) return std::nullopt;
    std::array<double, POINT_COUNT - 1> milliseconds{};
    for (uint32_t i = 0; i + 1 < POINT_COUNT; ++i) {
        milliseconds[i] = static_cast<double>(ticks[i + 1] - ticks[i]) * nanosecondsPerTick / 1e6;
    }
    return milliseconds;
}
