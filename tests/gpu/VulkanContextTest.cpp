/*
 * Runs the Vulkan wrappers on a live device: device choice, memory totals, capability queries,
 * one-off command submission and the swapchain. The tests take the context, and the last one also
 * the window, from the shared fixture. Those that check GPU writes go through HostBuffer: a
 * submitted fill or copy changes the memory and the CPU reads it through the mapped pointer. That
 * needs the submit call to wait for the queue before it returns.
 */
#include "CommandManager.h"
#include "GpuTestEnvironment.h"
#include "QualitySettings.h"
#include "Swapchain.h"

#include <cstring>
#include <stdexcept>

namespace {

using ContextTest = GpuTest;

TEST_F(ContextTest, PicksLavapipeWithTheRequiredFeatures)
{
    const auto properties = context->getPhysicalDevice().getProperties();
    // A substring search, because the driver adds more text to the device name.
    EXPECT_NE(std::strstr(properties.deviceName.data(), "llvmpipe"), nullptr) << properties.deviceName.data();

    const QueueFamilyIndices families = context->getQueueFamilyIndices();
    ASSERT_TRUE(families.isComplete());

    // The device really has the features the chain asked for.
    const auto features = context->getPhysicalDevice()
                              .getFeatures2<vk::PhysicalDeviceFeatures2, vk::PhysicalDeviceRayQueryFeaturesKHR,
                                            vk::PhysicalDeviceAccelerationStructureFeaturesKHR>();
    EXPECT_TRUE(features.get<vk::PhysicalDeviceRayQueryFeaturesKHR>().rayQuery);
    EXPECT_TRUE(features.get<vk::PhysicalDeviceAccelerationStructureFeaturesKHR>().accelerationStructure);
}

TEST_F(ContextTest, TierFollowsTheDeviceLocalHeaps)
{
    const auto memory = context->getPhysicalDevice().getMemoryProperties();
    uint64_t expected = 0;
    for (uint32_t i = 0; i < memory.memoryHeapCount; ++i) {
        // Heaps without the flag are left out: 8 GiB device-local beside 16 GiB of host memory
        // would count as 8.
        if (memory.memoryHeaps[i].flags & vk::MemoryHeapFlagBits::eDeviceLocal) expected += memory.memoryHeaps[i].size;
    }
    // Without this, two zero totals would agree and the next check would prove nothing.
    ASSERT_GT(expected, 0u);
    EXPECT_EQ(context->getDeviceLocalMemorySize(), expected);
    const QualitySettings tier = qualityForDeviceMemory(context->getDeviceLocalMemorySize());
    const QualitySettings fromHeap = qualityForDeviceMemory(memory.memoryHeaps[0].size);
    EXPECT_EQ(tier.maxTextureSize, fromHeap.maxTextureSize); // lavapipe has one device-local heap
}

TEST_F(ContextTest, AnswersCapabilityQueries)
{
    const vk::Format depth = context->findDepthFormat();
    EXPECT_TRUE(depth == vk::Format::eD32Sfloat || depth == vk::Format::eD32SfloatS8Uint ||
                depth == vk::Format::eD24UnormS8Uint);
    // The enum's values equal the sample counts (e1 is 1, e4 is 4), so the cast can be compared as
    // a number.
    EXPECT_GE(static_cast<uint32_t>(context->getMaxUsableSampleCount()), 1u);
    // All type bits are set, so the property flags alone narrow the choice.
    const uint32_t hostType = context->findMemoryType(~0u, vk::MemoryPropertyFlagBits::eHostVisible |
                                                               vk::MemoryPropertyFlagBits::eHostCoherent);
    const auto memory = context->getPhysicalDevice().getMemoryProperties();
    EXPECT_TRUE(memory.memoryTypes[hostType].propertyFlags & vk::MemoryPropertyFlagBits::eHostVisible);
    // An empty mask admits no memory type, so the search must fail even though no property is
    // asked for.
    EXPECT_THROW(context->findMemoryType(0u, {}), std::runtime_error);
}

// A host-visible buffer the tests fill on the GPU and read back.
struct HostBuffer {
    vk::raii::Buffer buffer = nullptr;
    vk::raii::DeviceMemory memory = nullptr;
    // Valid as long as `memory` lives; freeing the memory also unmaps it.
    uint32_t* mapped = nullptr;

    HostBuffer(VulkanContext& ctx, vk::DeviceSize size)
    {
        buffer = vk::raii::Buffer(ctx.getDevice(), vk::BufferCreateInfo({}, size,
                                                                        vk::BufferUsageFlagBits::eTransferDst |
                                                                            vk::BufferUsageFlagBits::eTransferSrc));
        const auto requirements = buffer.getMemoryRequirements();
        // The allocation takes requirements.size, which alignment can make larger than `size`.
        // Coherent memory lets the CPU read GPU writes without invalidating the mapped range.
        memory = vk::raii::DeviceMemory(
            ctx.getDevice(), vk::MemoryAllocateInfo(requirements.size,
                                                    ctx.findMemoryType(requirements.memoryTypeBits,
                                                                       vk::MemoryPropertyFlagBits::eHostVisible |
                                                                           vk::MemoryPropertyFlagBits::eHostCoherent)));
        buffer.bindMemory(*memory, 0);
        mapped = static_cast<uint32_t*>(memory.mapMemory(0, size));
    }
};

TEST_F(ContextTest, CommandManagerHasTwoFrameBuffersAndRunsSingleTimeWork)
{
    CommandManager commands(*context);
    EXPECT_EQ(commands.commandBuffers.size(), 2u);

    commands.executeSingleTimeCommands([](vk::CommandBuffer) {}); // an empty submission is fine

    HostBuffer a(*context, 64);
    HostBuffer b(*context, 64);
    commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) { cb.fillBuffer(*a.buffer, 0, 64, 0xC0FFEEu); });
    // The second call sees the first one's result, because each waits for the queue.
    commands.executeSingleTimeCommands(
        [&](vk::CommandBuffer cb) { cb.copyBuffer(*a.buffer, *b.buffer, vk::BufferCopy(0, 0, 64)); });
    // 64 bytes hold 16 words of 4 bytes, so the whole copy is checked.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(b.mapped[i], 0xC0FFEEu) << i;
}

TEST_F(ContextTest, ARecorderThatThrowsLeavesTheManagerUsable)
{
    CommandManager commands(*context);
    EXPECT_THROW(commands.executeSingleTimeCommands([](vk::CommandBuffer) { throw std::invalid_argument("nope"); }),
                 std::invalid_argument);
    // The braces pass an empty callable, which throws when it is invoked.
    EXPECT_THROW(commands.executeSingleTimeCommands({}), std::bad_function_call);

    // Uses the same manager after both throws, so state left broken by either would show here.
    HostBuffer a(*context, 16);
    commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) { cb.fillBuffer(*a.buffer, 0, 16, 7u); });
    // Index 3 is the last of the 16 / 4 = 4 words filled.
    EXPECT_EQ(a.mapped[3], 7u);
}

TEST_F(ContextTest, SwapchainHasViewsForEveryImageAtTheWindowSize)
{
    Swapchain swapchain(*context, window);
    EXPECT_GE(swapchain.getImages().size(), 3u);
    EXPECT_EQ(swapchain.getImageViews().size(), swapchain.getImages().size());
    // Tied to the size of the fixture's window; the two must change together.
    EXPECT_EQ(swapchain.getExtent(), vk::Extent2D(1920, 1080));
    EXPECT_NE(swapchain.getImageFormat(), vk::Format::eUndefined);
}

} // namespace
