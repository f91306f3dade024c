/*
 * Checks the rules that pick a device's extensions, queue families, memory types, sample count,
 * depth format, features and swapchain settings. Each test fills Vulkan property structures by
 * hand, passes them to the function under test and compares the answer, so no instance, device or
 * window is created here. Small helpers build those structures, and queries that would go to a
 * driver are replaced by lambdas.
 */
#include "DeviceSelection.h"
#include "SwapchainChoices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <tuple>

namespace {

// Copying at most one byte less than the array leaves its zero-initialised last byte as the
// terminator, even for a name that is too long.
std::vector<vk::ExtensionProperties> extensions(std::initializer_list<const char*> names)
{
    std::vector<vk::ExtensionProperties> list;
    for (const char* name : names) {
        vk::ExtensionProperties properties;
        std::strncpy(properties.extensionName.data(), name, VK_MAX_EXTENSION_NAME_SIZE - 1);
        list.push_back(properties);
    }
    return list;
}

// Runs the check on std::cout and returns what went to standard output and error.
std::pair<std::string, std::string> extensionCheckOutput(const std::vector<vk::ExtensionProperties>& available,
                                                         bool& supported,
                                                         Presentation presentation = Presentation::Window)
{
    // Both streams are captured, so a message sent to the wrong one shows up in the second string.
    // Each capture must be fetched again before the next call, as GoogleTest allows one capture
    // per stream at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    supported = checkDeviceExtensionSupport(available, "Test GPU", std::cout, presentation);
    std::string out = testing::internal::GetCapturedStdout();
    return {out, testing::internal::GetCapturedStderr()};
}

TEST(ExtensionCheck, AllPresentIsSilent)
{
    // Starts at the opposite of the expected result, so the expectation cannot pass on the initial
    // value. The other tests of this check do the same.
    bool supported = false;
    // The required names are shuffled and mixed with an unrelated one: neither order nor extras
    // may matter.
    const auto [out, err] =
        extensionCheckOutput(extensions({"VK_KHR_deferred_host_operations", "VK_KHR_ray_query", "VK_EXT_other",
                                         "VK_KHR_swapchain", "VK_KHR_acceleration_structure"}),
                             supported);
    EXPECT_TRUE(supported);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

TEST(ExtensionCheck, OneMissingNamesItOnStandardOutput)
{
    bool supported = true;
    const auto [out, err] = extensionCheckOutput(
        extensions({"VK_KHR_swapchain", "VK_KHR_acceleration_structure", "VK_KHR_deferred_host_operations"}),
        supported);
    EXPECT_FALSE(supported);
    EXPECT_EQ(out, "Extension VK_KHR_ray_query not found on device Test GPU\n");
    EXPECT_EQ(err, "");
}

// Offscreen pictures need no swapchain; every other requirement stays.
TEST(ExtensionCheck, HeadlessTakesADeviceWithoutSwapchainButNotOneWithoutRayQueries)
{
    bool supported = false;
    const auto noSwapchain =
        extensions({"VK_KHR_acceleration_structure", "VK_KHR_ray_query", "VK_KHR_deferred_host_operations"});
    // The same list passes here and fails for Window below, so the presentation argument alone
    // makes the difference.
    auto [out, err] = extensionCheckOutput(noSwapchain, supported, Presentation::Headless);
    EXPECT_TRUE(supported);
    EXPECT_EQ(out, "");
    std::tie(out, err) = extensionCheckOutput(noSwapchain, supported, Presentation::Window);
    EXPECT_FALSE(supported) << "the window needs its swapchain";
    EXPECT_EQ(out, "Extension VK_KHR_swapchain not found on device Test GPU\n");

    // The reverse case: a swapchain is offered but ray queries are missing, and Headless must not
    // waive those.
    std::tie(out, err) = extensionCheckOutput(
        extensions({"VK_KHR_swapchain", "VK_KHR_acceleration_structure", "VK_KHR_deferred_host_operations"}), supported,
        Presentation::Headless);
    EXPECT_FALSE(supported);
    EXPECT_EQ(out, "Extension VK_KHR_ray_query not found on device Test GPU\n");
    EXPECT_EQ(err, "");
}

TEST(ExtensionCheck, SeveralMissingReportOnlyTheFirstInListOrder)
{
    bool supported = true;
    // A prefix of a required name is not a match.
    const auto [out, err] = extensionCheckOutput(extensions({"VK_KHR_swapchain", "VK_KHR_ray"}), supported);
    EXPECT_FALSE(supported);
    // Acceleration structures, ray queries and deferred host operations are all absent, yet the
    // exact comparison leaves room for one line only.
    EXPECT_EQ(out, "Extension VK_KHR_acceleration_structure not found on device Test GPU\n");
}

vk::QueueFamilyProperties family(vk::QueueFlags flags)
{
    vk::QueueFamilyProperties properties;
    properties.queueFlags = flags;
    properties.queueCount = 1;
    return properties;
}

TEST(QueueFamilies, GraphicsAndPresentAreChosenIndependently)
{
    const std::vector families = {family(vk::QueueFlagBits::eTransfer), family(vk::QueueFlagBits::eGraphics),
                                  family(vk::QueueFlagBits::eGraphics | vk::QueueFlagBits::eCompute),
                                  family(vk::QueueFlagBits::eCompute)};
    std::vector<uint32_t> asked;
    // Stands in for the surface support query: only families 2 and 3 can present. It also records
    // the indices it is asked about, in order.
    const QueueFamilyIndices split = selectQueueFamilies(families, [&](uint32_t i) {
        asked.push_back(i);
        return i >= 2;
    });
    // Family 2 could do both jobs, but graphics stays with the first family that has the graphics
    // bit. Code using the result must cope with two different families.
    EXPECT_EQ(split.graphicsFamily, 1u);
    EXPECT_EQ(split.presentFamily, 2u);
    EXPECT_EQ(asked, (std::vector<uint32_t>{0, 1, 2, 3})); // every family is visited
    EXPECT_EQ(split.queuePriorities[0], 0.0f);
    EXPECT_EQ(split.queuePriorities[1], 0.0f);

    // With presenting possible everywhere, family 0 wins although it only transfers; family 1,
    // which could do both, is not preferred.
    const QueueFamilyIndices shared = selectQueueFamilies(families, [](uint32_t) { return true; });
    EXPECT_EQ(shared.graphicsFamily, 1u);
    EXPECT_EQ(shared.presentFamily, 0u);

    // A graphics family still exists here, so completeness must depend on the present family as
    // well.
    const QueueFamilyIndices noPresent = selectQueueFamilies(families, [](uint32_t) { return false; });
    EXPECT_FALSE(noPresent.isComplete());
}

// Each count starts at zero and doubles as the next free index. The types' heapIndex stays 0, so
// the lists are unrelated: a test fills the one it needs and leaves the other empty.
vk::PhysicalDeviceMemoryProperties memoryWith(std::initializer_list<vk::MemoryPropertyFlags> types,
                                              std::initializer_list<std::pair<uint64_t, bool>> heaps)
{
    vk::PhysicalDeviceMemoryProperties memory;
    for (auto flags : types)
        memory.memoryTypes[memory.memoryTypeCount++].propertyFlags = flags;
    for (auto [size, deviceLocal] : heaps) {
        auto& heap = memory.memoryHeaps[memory.memoryHeapCount++];
        heap.size = size;
        heap.flags = deviceLocal ? vk::MemoryHeapFlagBits::eDeviceLocal : vk::MemoryHeapFlags{};
    }
    return memory;
}

TEST(MemoryTypes, FirstAllowedTypeWithEveryFlag)
{
    using F = vk::MemoryPropertyFlagBits;
    const auto hostFlags = F::eHostVisible | F::eHostCoherent;
    const auto memory = memoryWith({hostFlags, hostFlags | F::eHostCached, hostFlags, F::eDeviceLocal}, {});
    // Bit i of the mask allows type i, so 0b0110 leaves types 1 and 2. Type 1 also has the cached
    // flag and still matches: the requested flags must be contained, not equal.
    EXPECT_EQ(findMemoryTypeIndex(memory, 0b0110, hostFlags), 1u); // type 0 is masked out
    EXPECT_EQ(findMemoryTypeIndex(memory, 0b1111, hostFlags), 0u);
    EXPECT_EQ(findMemoryTypeIndex(memory, 0b1111, F::eDeviceLocal), 3u);
    EXPECT_THROW(
        {
            try {
                // Mask 0b0111 shuts out type 3, the only device-local one. The inner catch checks
                // the message and rethrows, so the outer EXPECT_THROW still sees the exception.
                findMemoryTypeIndex(memory, 0b0111, F::eDeviceLocal);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "failed to find suitable memory type!");
                throw;
            }
        },
        std::runtime_error);
    // Bits beyond the type count never match.
    EXPECT_THROW(findMemoryTypeIndex(memory, 0b10000, {}), std::runtime_error);
}

TEST(MemoryTypes, DeviceLocalSizeAddsUpDeviceLocalHeapsOnly)
{
    // Widened before the shift so the products below are 64-bit: 8 GiB is 8589934592, past the
    // range of 32 bits.
    const uint64_t gib = uint64_t{1} << 30;
    // The two device-local heaps give 8 GiB + 256 MiB; the 16 GiB host heap between them must be
    // skipped without ending the sum.
    EXPECT_EQ(deviceLocalMemorySize(memoryWith({}, {{8 * gib, true}, {16 * gib, false}, {256u << 20, true}})),
              8 * gib + (256u << 20));
    // No device-local heap gives zero rather than an error.
    EXPECT_EQ(deviceLocalMemorySize(memoryWith({}, {{16 * gib, false}})), 0u);
}

TEST(SampleCount, HighestCountBothFramebuffersSupport)
{
    using S = vk::SampleCountFlagBits;
    vk::PhysicalDeviceLimits limits;
    limits.framebufferColorSampleCounts = S::e1 | S::e2 | S::e4 | S::e8;
    limits.framebufferDepthSampleCounts = S::e1 | S::e2 | S::e4;
    // Colour allows up to 8 samples but depth stops at 4, so the highest common count is 4.
    EXPECT_EQ(maxUsableSampleCount(limits), S::e4);
    // The common counts are now 1 and 8. A search that climbed from 1 and stopped at the first gap
    // would miss the 8.
    limits.framebufferDepthSampleCounts = S::e1 | S::e8;
    EXPECT_EQ(maxUsableSampleCount(limits), S::e8);
    limits.framebufferDepthSampleCounts = S::e1;
    EXPECT_EQ(maxUsableSampleCount(limits), S::e1);
}

TEST(DepthFormat, FirstUsableInPreferenceOrder)
{
    // Builds a fake format query that reports depth support for the given formats only. The list
    // is captured by value because the returned lambda outlives the parameter.
    auto supporting = [](std::vector<vk::Format> usable) {
        return [usable](vk::Format format) {
            vk::FormatProperties properties;
            if (std::find(usable.begin(), usable.end(), format) != usable.end()) {
                properties.optimalTilingFeatures = vk::FormatFeatureFlagBits::eDepthStencilAttachment;
            } else {
                // Linear-tiling support alone does not count.
                properties.linearTilingFeatures = vk::FormatFeatureFlagBits::eDepthStencilAttachment;
            }
            return properties;
        };
    };
    using vk::Format;
    // D24 comes first in the usable list yet D32 is chosen: the preference order belongs to the
    // function, not to the device.
    EXPECT_EQ(chooseDepthFormat(supporting({Format::eD24UnormS8Uint, Format::eD32Sfloat})), Format::eD32Sfloat);
    EXPECT_EQ(chooseDepthFormat(supporting({Format::eD24UnormS8Uint, Format::eD32SfloatS8Uint})),
              Format::eD32SfloatS8Uint);
    EXPECT_EQ(chooseDepthFormat(supporting({Format::eD24UnormS8Uint})), Format::eD24UnormS8Uint);
    // D16 is usable for depth here but is not a candidate, so the choice throws instead of
    // settling for it.
    EXPECT_THROW(chooseDepthFormat(supporting({Format::eD16Unorm})), std::runtime_error);
}

// The chain as a list of structure types in pNext order.
std::vector<VkStructureType> chainTypes(const DeviceFeatureChain& chain)
{
    std::vector<VkStructureType> types;
    // Vulkan's chained structures all begin with sType and pNext, so each node can be read through
    // the base structure whatever its real type.
    for (auto* node = reinterpret_cast<const VkBaseInStructure*>(&chain.head()); node; node = node->pNext) {
        types.push_back(node->sType);
    }
    return types;
}

TEST(DeviceFeatureChain, AsksForTheClusterFeatureOnlyWhereReported)
{
    // Comparing whole lists pins both the order and the absence of extra nodes. The cluster node
    // sits between acceleration structures and ray queries, so leaving it out must relink its
    // neighbours.
    const std::vector<VkStructureType> common = {
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT,
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR,
    };
    std::vector<VkStructureType> without = common;
    without.push_back(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR);
    std::vector<VkStructureType> with = common;
    with.push_back(vkcompat::STRUCTURE_TYPE_PHYSICAL_DEVICE_CLUSTER_ACCELERATION_STRUCTURE_FEATURES_NV);
    with.push_back(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR);

    const DeviceFeatureChain plain(false);
    EXPECT_EQ(chainTypes(plain), without);
    const DeviceFeatureChain cluster(true);
    EXPECT_EQ(chainTypes(cluster), with);
    // Being in the chain requests nothing by itself; the flag inside the structure must be set
    // too.
    EXPECT_EQ(cluster.clusterAccelerationStructure.clusterAccelerationStructure, VK_TRUE);
}

TEST(DeviceFeatureChain, EnablesExactlyTheRendererFeatures)
{
    const DeviceFeatureChain chain(false);
    const auto& core = chain.features2.features;
    // The flags are joined in one expectation, so a failure says that one of the group is off but
    // not which.
    EXPECT_TRUE(core.independentBlend && core.multiDrawIndirect && core.drawIndirectFirstInstance &&
                core.samplerAnisotropy && core.vertexPipelineStoresAndAtomics && core.fragmentStoresAndAtomics &&
                core.shaderInt64 && core.geometryShader);
    // Device creation fails when an enabled feature is unsupported, so each one switched on
    // narrows the usable devices. These are pinned to off for that reason, as are those in the
    // later EXPECT_FALSE checks.
    EXPECT_FALSE(core.robustBufferAccess || core.shaderFloat64);
    EXPECT_TRUE(chain.vulkan13.synchronization2 && chain.vulkan13.dynamicRendering);
    EXPECT_TRUE(chain.vulkan13.maintenance4); // compute shaders for 1.3 declare their group size by id
    const auto& v12 = chain.vulkan12;
    // The descriptor flags together permit a runtime-sized image array that may be partly filled,
    // updated after binding and indexed differently by each invocation.
    EXPECT_TRUE(v12.storageBuffer8BitAccess && v12.shaderSampledImageArrayNonUniformIndexing &&
                v12.descriptorBindingSampledImageUpdateAfterBind && v12.descriptorBindingPartiallyBound &&
                v12.descriptorBindingVariableDescriptorCount && v12.runtimeDescriptorArray && v12.timelineSemaphore &&
                v12.bufferDeviceAddress && v12.vulkanMemoryModel && v12.vulkanMemoryModelDeviceScope);
    EXPECT_FALSE(v12.drawIndirectCount || v12.scalarBlockLayout);
    EXPECT_TRUE(chain.vulkan11.shaderDrawParameters);
    EXPECT_TRUE(chain.extendedDynamicState.extendedDynamicState);
    const auto& as = chain.accelerationStructure;
    EXPECT_TRUE(as.accelerationStructure);
    EXPECT_FALSE(as.accelerationStructureCaptureReplay || as.accelerationStructureIndirectBuild ||
                 as.accelerationStructureHostCommands || as.descriptorBindingAccelerationStructureUpdateAfterBind);
    EXPECT_TRUE(chain.rayQuery.rayQuery);
}

TEST(SwapchainChoices, SurfaceFormatNeedsBothFormatAndColourSpace)
{
    using vk::ColorSpaceKHR;
    using vk::Format;
    // Each entry is half right: the first has the wanted colour space, the second the wanted
    // format. With no full match, the first offered entry is the fallback.
    const std::vector<vk::SurfaceFormatKHR> wrongSpace = {
        {Format::eR8G8B8A8Unorm, ColorSpaceKHR::eSrgbNonlinear},
        {Format::eB8G8R8A8Srgb, ColorSpaceKHR::eDisplayP3NonlinearEXT}};
    EXPECT_EQ(chooseSwapSurfaceFormat(wrongSpace), wrongSpace[0]);
    const std::vector<vk::SurfaceFormatKHR> offered = {{Format::eB8G8R8A8Unorm, ColorSpaceKHR::eSrgbNonlinear},
                                                       {Format::eB8G8R8A8Srgb, ColorSpaceKHR::eSrgbNonlinear}};
    // The full match stands second, so returning the first entry regardless would fail here.
    EXPECT_EQ(chooseSwapSurfaceFormat(offered), offered[1]);
}

TEST(SwapchainChoices, MailboxElseFifo)
{
    using vk::PresentModeKHR;
    EXPECT_EQ(chooseSwapPresentMode({PresentModeKHR::eImmediate, PresentModeKHR::eFifo}), PresentModeKHR::eFifo);
    EXPECT_EQ(chooseSwapPresentMode({PresentModeKHR::eFifo, PresentModeKHR::eMailbox}), PresentModeKHR::eMailbox);
    // FIFO is returned without being in the list; Vulkan requires surfaces to support it, which
    // makes it a valid fallback.
    EXPECT_EQ(chooseSwapPresentMode({PresentModeKHR::eFifoRelaxed}), PresentModeKHR::eFifo);
}

TEST(SwapchainChoices, ImageCount)
{
    struct Case {
        uint32_t minCount, maxCount, expected;
    };
    // The expected counts are the larger of 3 and the minimum, capped by the maximum: {1, 2} wants
    // 3 and is cut to 2, {4, 8} stays at 4. A maximum of 0 means no limit in Vulkan, so {2, 0}
    // gives 3 and not 0.
    for (const Case& c : {Case{2, 8, 3}, Case{4, 8, 4}, Case{1, 2, 2}, Case{2, 0, 3}, Case{5, 0, 5}}) {
        vk::SurfaceCapabilitiesKHR capabilities;
        capabilities.minImageCount = c.minCount;
        capabilities.maxImageCount = c.maxCount;
        EXPECT_EQ(chooseImageCount(capabilities), c.expected) << c.minCount << " " << c.maxCount;
    }
}

TEST(SwapchainChoices, ExtentFollowsTheSurfaceOrClampsTheFramebuffer)
{
    vk::SurfaceCapabilitiesKHR capabilities;
    // The surface dictates its size, so the 1920 x 1080 framebuffer is ignored. The extent limits
    // are still zero here; clamping to them would give 0 x 0.
    capabilities.currentExtent = vk::Extent2D(800, 600);
    EXPECT_EQ(chooseSwapExtent(capabilities, 1920, 1080), vk::Extent2D(800, 600));

    // Vulkan's special value for a surface that takes its size from the swapchain; only then do
    // the framebuffer size and the limits count.
    capabilities.currentExtent = vk::Extent2D(0xFFFFFFFF, 0xFFFFFFFF);
    capabilities.minImageExtent = vk::Extent2D(1, 1);
    capabilities.maxImageExtent = vk::Extent2D(4096, 4096);
    EXPECT_EQ(chooseSwapExtent(capabilities, 1920, 1080), vk::Extent2D(1920, 1080));
    capabilities.maxImageExtent = vk::Extent2D(1600, 4096);
    // Each axis is clamped alone: the width drops from 1920 to 1600 while the height stays 1080,
    // so the aspect ratio may change.
    EXPECT_EQ(chooseSwapExtent(capabilities, 1920, 1080), vk::Extent2D(1600, 1080));
    // The maximum width of 1600 carries over from the step above, so one call now lowers the width
    // and raises the height from 1080 to 1200.
    capabilities.minImageExtent = vk::Extent2D(1, 1200);
    EXPECT_EQ(chooseSwapExtent(capabilities, 1920, 1080), vk::Extent2D(1600, 1200));
}

} // namespace
