/*
 * Records GPU timestamps and a fragment-invocation count into query pools that are split by frame
 * slot, and turns them into numbers on the CPU. A frame first records the slot's reset, then its
 * point writes, with the main pass bracketed by the begin and end calls. The read methods do not
 * wait: they return nullopt while results are unavailable, so they belong after the slot's frame
 * has finished.
 */
#include "FrameTimestamps.h"

FrameTimestamps::FrameTimestamps(VulkanContext& context)
    : pool(context.getDevice(),
           vk::QueryPoolCreateInfo({}, vk::QueryType::eTimestamp, POINT_COUNT * MAX_FRAMES_IN_FLIGHT)),
      nanosecondsPerTick(context.getPhysicalDevice().getProperties().limits.timestampPeriod)
{
    if (context.getPhysicalDevice().getFeatures().pipelineStatisticsQuery) {
        statistics = vk::raii::QueryPool(
            context.getDevice(),
            vk::QueryPoolCreateInfo({}, vk::QueryType::ePipelineStatistics, MAX_FRAMES_IN_FLIGHT,
                                    vk::QueryPipelineStatisticFlagBits::eFragmentShaderInvocations));
    }
}

void FrameTimestamps::beginMainPass(const vk::raii::CommandBuffer& cmd, uint32_t slot) const
{
    if (*statistics) {
        // A query must be reset before it is begun again, and a reset is not allowed inside a
        // render pass instance, so this has to be recorded before rendering begins.
        cmd.resetQueryPool(*statistics, slot, 1);
        cmd.beginQuery(*statistics, slot, {});
    }
}

void FrameTimestamps::endMainPass(const vk::raii::CommandBuffer& cmd, uint32_t slot) const
{
    if (*statistics) cmd.endQuery(*statistics, slot);
}

std::optional<uint64_t> FrameTimestamps::readFragmentInvocations(uint32_t slot) const
{
    if (!*statistics) return std::nullopt;
    const auto [result, count] =
        statistics.getResult<uint64_t>(slot, 1, sizeof(uint64_t), vk::QueryResultFlagBits::e64);
    if (result != vk::Result::eSuccess) return std::nullopt;
    return count;
}

void FrameTimestamps::reset(const vk::raii::CommandBuffer& cmd, uint32_t slot) const
{
    cmd.resetQueryPool(*pool, slot * POINT_COUNT, POINT_COUNT);
}

void FrameTimestamps::write(const vk::raii::CommandBuffer& cmd, uint32_t slot, Point point) const
{
    // Slots own consecutive blocks of eight queries: slot 1 with AFTER_HDR (3) writes query 1 * 8
    // + 3 = 11.
    cmd.writeTimestamp2(vk::PipelineStageFlagBits2::eAllCommands, *pool, slot * POINT_COUNT + point);
}

std::optional<std::array<double, FrameTimestamps::POINT_COUNT - 1>> FrameTimestamps::read(uint32_t slot) const
{
    const auto [result, ticks] =
        pool.getResults<uint64_t>(slot * POINT_COUNT, POINT_COUNT, POINT_COUNT * sizeof(uint64_t), sizeof(uint64_t),
                                  vk::QueryResultFlagBits::e64);
    // Without a wait flag, one point not yet written is enough to give eNotReady, so a frame must
    // write all eight points to be readable.
    if (result != vk::Result::eSuccess) return std::nullopt;
    std::array<double, POINT_COUNT - 1> milliseconds{};
    for (uint32_t i = 0; i + 1 < POINT_COUNT; ++i) {
        // Ticks times nanoseconds per tick, over 1e6, is milliseconds: 3,000,000 ticks at 1 ns
        // give 3.0.
        milliseconds[i] = static_cast<double>(ticks[i + 1] - ticks[i]) * nanosecondsPerTick / 1e6;
    }
    return milliseconds;
}
