/*
 * Runs buffer and image managers against a real Vulkan device and checks what ends up in GPU
 * memory. Data goes up through a manager, is copied into a host-mapped buffer and is compared
 * there with the CPU copy, so a passing test covers the whole upload and copy path. Out-of-memory
 * paths are reached by a global allocation hook that throws in place of a real shortage, while the
 * text printed to stderr is captured and compared. That hook and the static image memory total
 * outlive a single test, so tests clear or reset them.
 */
#include "AllocationFault.h"
#include "BufferManager.h"
#include "GpuTestEnvironment.h"
#include "ImageManager.h"
#include "Scene.h"

#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>

namespace {

// Declaration order matters here: buffers takes commands, and images takes both, so C++ must
// construct them in this sequence and destroy them in reverse.
class ManagersTest : public GpuTest {
protected:
    // The hook holds a reference to a local of outOfMemoryReport. If the code under test throws
    // some other exception type, that function is left before it clears the hook, and later
    // allocations would call into a dead stack frame.
    void TearDown() override { allocationFaultHook = nullptr; }

    CommandManager commands{*context};
    BufferManager buffers{*context, commands};
    ImageManager images{*context, commands, buffers};

    // A mapped buffer that copies write into, for reading results back.
    MappedBuffer makeReadback(vk::DeviceSize size)
    {
        return buffers.createMappedBuffer(size, vk::BufferUsageFlagBits::eTransferDst);
    }

    // Every mip level of a shader-readable RGBA8 texture, tightly packed, level by level.
    std::vector<std::vector<uint8_t>> readLevels(const vk::raii::Image& image, uint32_t width, uint32_t height,
                                                 uint32_t levels)
    {
        // Byte offset where each level starts in the one readback buffer. For 8x8 with 4 levels
        // the sizes are 256, 64, 16 and 4 bytes, giving offsets 0, 256, 320, 336 and a total of
        // 340.
        std::vector<vk::DeviceSize> offsets;
        vk::DeviceSize total = 0;
        for (uint32_t level = 0; level < levels; ++level) {
            offsets.push_back(total);
            // The shift reaches 0 once a side has shrunk past 1, hence the clamp to 1. Widening
            // the first factor makes the whole product 64-bit.
            total += vk::DeviceSize{std::max(1u, width >> level)} * std::max(1u, height >> level) * 4;
        }
        const MappedBuffer readback = makeReadback(total);
        commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) {
            // Moves all levels in one barrier from the layout a finished texture has to the one a
            // copy reads. The image stays in the transfer source layout, so a second call on the
            // same image would name a wrong old layout.
            const vk::ImageMemoryBarrier toSource(
                vk::AccessFlagBits::eShaderRead, vk::AccessFlagBits::eTransferRead,
                vk::ImageLayout::eShaderReadOnlyOptimal, vk::ImageLayout::eTransferSrcOptimal, VK_QUEUE_FAMILY_IGNORED,
                VK_QUEUE_FAMILY_IGNORED, *image,
                vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, levels, 0, 1));
            cb.pipelineBarrier(vk::PipelineStageFlagBits::eFragmentShader, vk::PipelineStageFlagBits::eTransfer, {}, {},
                               {}, toSource);
            for (uint32_t level = 0; level < levels; ++level) {
                // Row length and image height of 0 tell Vulkan the texels are tightly packed,
                // which the offsets computed above depend on.
                const vk::BufferImageCopy region(
                    offsets[level], 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, level, 0, 1), {},
                    vk::Extent3D(std::max(1u, width >> level), std::max(1u, height >> level), 1));
                cb.copyImageToBuffer(*image, vk::ImageLayout::eTransferSrcOptimal, *readback.buffer, region);
            }
        });
        std::vector<std::vector<uint8_t>> result;
        for (uint32_t level = 0; level < levels; ++level) {
            // The last level has no following offset, so it ends at the total.
            const vk::DeviceSize end = level + 1 < levels ? offsets[level + 1] : total;
            // The mapping is read directly, so the copy must have completed by the time
            // executeSingleTimeCommands returns.
            const auto* bytes = readback.as<const uint8_t>();
            result.emplace_back(bytes + offsets[level], bytes + end);
        }
        return result;
    }
};

TEST_F(ManagersTest, StagedBufferReadsBackEqual)
{
    std::vector<uint32_t> data(10000);
    // Consecutive values make every word different, so a shifted, repeated or truncated copy shows
    // up in the comparison.
    std::iota(data.begin(), data.end(), 0x1234u);
    const vk::DeviceSize size = data.size() * sizeof(uint32_t);

    // Device-local and storage-only: the staging copy must add TRANSFER_DST by itself.
    vk::raii::Buffer buffer = nullptr;
    vk::raii::DeviceMemory memory = nullptr;
    // TRANSFER_SRC is requested only so that the test can copy the result out again; device-local
    // memory is not read through a mapping here.
    buffers.createBuffer(size, vk::BufferUsageFlagBits::eStorageBuffer | vk::BufferUsageFlagBits::eTransferSrc,
                         vk::MemoryPropertyFlagBits::eDeviceLocal, buffer, memory, data.data());

    const MappedBuffer readback = makeReadback(size);
    buffers.copyBuffer(buffer, readback.buffer, size);
    EXPECT_EQ(std::memcmp(readback.mapped, data.data(), size), 0);
}

TEST_F(ManagersTest, MappedBufferWritesReachTheDevice)
{
    std::vector<uint32_t> data(1000);
    std::iota(data.begin(), data.end(), 0xABCD00u);
    const vk::DeviceSize size = data.size() * sizeof(uint32_t);

    // Created holding `data`, then every other word rewritten through the mapping: the copies
    // out of it must see both.
    const MappedBuffer source = buffers.createMappedBuffer(size, vk::BufferUsageFlagBits::eTransferSrc, data.data());
    for (size_t i = 0; i < data.size(); i += 2) {
        // Inverting changes every bit, for instance 0x00ABCD00 becomes 0xFF5432FF. The CPU copy is
        // changed along with the mapping, so data stays the expected result for both old and new
        // words.
        data[i] = ~data[i];
        source.as<uint32_t>()[i] = data[i];
    }
    // The data passes through device-local memory on its way to the readback buffer, so this
    // buffer is first a copy target and then a copy source.
    const GpuBuffer device =
        buffers.createDeviceBuffer(size, vk::BufferUsageFlagBits::eTransferSrc | vk::BufferUsageFlagBits::eTransferDst);
    buffers.copyBuffer(source.buffer, device.buffer, size);
    const MappedBuffer readback = makeReadback(size);
    buffers.copyBuffer(device.buffer, readback.buffer, size);
    EXPECT_EQ(std::memcmp(readback.mapped, data.data(), size), 0);
}

TEST_F(ManagersTest, DeviceAddressBuffersHaveAnAddress)
{
    vk::raii::Buffer buffer = nullptr;
    vk::raii::DeviceMemory memory = nullptr;
    // Vulkan allows the address query only if the bound memory was itself allocated with the
    // device address flag, so createBuffer has to derive that from the usage bits.
    buffers.createBuffer(256, vk::BufferUsageFlagBits::eStorageBuffer | vk::BufferUsageFlagBits::eShaderDeviceAddress,
                         vk::MemoryPropertyFlagBits::eDeviceLocal, buffer, memory);
    // Address 0 is Vulkan's null device address.
    EXPECT_NE(context->getDevice().getBufferAddress(vk::BufferDeviceAddressInfo(*buffer)), 0u);
}

// Runs `create` with allocations failing as if the device were full, from the
// `failFrom`-th allocation on; returns the report.
template <typename Create>
std::string outOfMemoryReport(Create create, int failFrom = 1)
{
    int allocations = 0;
    allocationFaultHook = [&allocations, failFrom] {
        // The counter is raised before the comparison, so allocations count from 1: failFrom 1
        // fails the very first, while 2 lets one succeed and fails the rest.
        if (++allocations >= failFrom) throw vk::OutOfDeviceMemoryError("vk::raii::Device::allocateMemory");
    };
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    bool rethrown = false;
    try {
        create();
    } catch (const vk::OutOfDeviceMemoryError&) {
        rethrown = true;
    }
    // Both captures end before the expectations below, so that a failure message from them goes to
    // the real output instead of the captured text.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // Cleared before returning because the lambda refers to the local counter, and so that the
    // caller can allocate normally again.
    allocationFaultHook = nullptr;
    EXPECT_TRUE(rethrown);
    // The report belongs on stderr alone; anything on stdout counts as a failure.
    EXPECT_EQ(out, "");
    return err;
}

TEST_F(ManagersTest, BufferOutOfMemoryIsReportedAndRethrown)
{
    vk::raii::Buffer buffer = nullptr;
    vk::raii::DeviceMemory memory = nullptr;
    EXPECT_EQ(outOfMemoryReport([&] {
                  buffers.createBuffer(100u << 20, vk::BufferUsageFlagBits::eStorageBuffer,
                                       vk::MemoryPropertyFlagBits::eDeviceLocal, buffer, memory);
              }),
              "[GPU Memory] ERROR: Out of device memory while allocating buffer!\n"
              "  - Buffer size: 100 MB\n"
              "  - Memory type: Device Local\n");
    EXPECT_NE(*buffer, vk::Buffer{}); // the caller keeps the new buffer
    // The allocation is the step that threw, so no memory handle was ever produced.
    EXPECT_EQ(*memory, vk::DeviceMemory{});

    EXPECT_EQ(outOfMemoryReport([&] {
                  // 3 << 19 is 1,572,864 bytes, or 1.5 MB, which checks that the report keeps
                  // fractions instead of rounding to whole megabytes.
                  buffers.createBuffer(3u << 19, vk::BufferUsageFlagBits::eTransferSrc,
                                       vk::MemoryPropertyFlagBits::eHostVisible, buffer, memory);
              }),
              "[GPU Memory] ERROR: Out of device memory while allocating buffer!\n"
              "  - Buffer size: 1.5 MB\n"
              "  - Memory type: Host Visible\n");
}

// A texture's staging buffer, allocated after its image, is reported as a host-visible buffer.
TEST_F(ManagersTest, TextureStagingOutOfMemoryIsReportedAsABuffer)
{
    TextureData texture;
    texture.width = 512;
    texture.height = 512;
    // 512 * 512 * 4 is 1,048,576 bytes, the 1 MB expected in the report.
    texture.pixels.assign(size_t{512} * 512 * 4, 0x80);
    vk::raii::Image image = nullptr;
    vk::raii::ImageView view = nullptr;
    vk::raii::DeviceMemory memory = nullptr;
    // Failing from the second allocation lets the image get its memory and hits the staging buffer
    // next. Allocating in the other order would yield an image report and break this test.
    EXPECT_EQ(outOfMemoryReport([&] { images.createTextureImage(texture, image, view, memory); }, 2),
              "[GPU Memory] ERROR: Out of device memory while allocating buffer!\n"
              "  - Buffer size: 1 MB\n"
              "  - Memory type: Host Visible\n");
}

TEST_F(ManagersTest, ImageOutOfMemoryReportsTheRunningTotal)
{
    // The total is static, so images made by earlier tests in the same process would otherwise be
    // counted in.
    ImageManager::totalImageMemoryAllocated = 0;
    vk::raii::Image kept1 = nullptr, kept2 = nullptr, image = nullptr;
    vk::raii::DeviceMemory mem1 = nullptr, mem2 = nullptr, memory = nullptr;
    auto create = [&](vk::raii::Image& img, vk::raii::DeviceMemory& mem, uint32_t side, uint32_t levels) {
        images.createImage(side, side, levels, vk::SampleCountFlagBits::e1, vk::Format::eR8G8B8A8Unorm,
                           vk::ImageTiling::eOptimal, vk::ImageUsageFlagBits::eSampled,
                           vk::MemoryPropertyFlagBits::eDeviceLocal, img, mem);
    };
    create(kept1, mem1, 1024, 1); // 4 MiB each
    create(kept2, mem2, 1024, 1);
    const uint64_t total = ImageManager::totalImageMemoryAllocated;
    // Only a lower bound, since a driver may ask for more memory than the texels need.
    ASSERT_GE(total, 8u << 20);

    // 2048 is 2 to the 11th, so 12 levels form the full chain down to 1x1.
    const std::string report = outOfMemoryReport([&] { create(image, memory, 2048, 12); });
    std::istringstream lines(report);
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line))
        got.push_back(line);
    // Fatal on mismatch because the checks below index got[0] to got[4].
    ASSERT_EQ(got.size(), 5u) << report;
    EXPECT_EQ(got[0], "[GPU Memory] ERROR: Out of device memory while allocating image!");
    EXPECT_EQ(got[1], "  - Image size: 2048x2048");
    EXPECT_EQ(got[2], "  - Mip levels: 12");
    // The required size depends on the driver, so only the text around the number is compared.
    EXPECT_EQ(got[3].rfind("  - Memory required: ", 0), 0u);
    EXPECT_EQ(got[3].substr(got[3].size() - 3), " MB");
    std::ostringstream expectedTotal;
    // Goes through the same float division and default stream formatting as the report must use,
    // or the digits could differ.
    expectedTotal << "  - Total memory already allocated: " << static_cast<float>(total) / 1048576.0f << " MB";
    EXPECT_EQ(got[4], expectedTotal.str());
    // Where the driver adds no padding the total is exactly 8,388,608 bytes, and the literal text
    // can be checked without repeating the formula.
    if (total == (8u << 20)) {
        EXPECT_EQ(got[4], "  - Total memory already allocated: 8 MB");
    }
    EXPECT_EQ(ImageManager::totalImageMemoryAllocated, total); // a failed image adds nothing
}

TEST_F(ManagersTest, OnlyTheTwoUploadTransitionsAreSupported)
{
    vk::raii::Image image = nullptr;
    vk::raii::DeviceMemory memory = nullptr;
    images.createImage(4, 4, 1, vk::SampleCountFlagBits::e1, vk::Format::eR8G8B8A8Unorm, vk::ImageTiling::eOptimal,
                       vk::ImageUsageFlagBits::eSampled | vk::ImageUsageFlagBits::eTransferDst,
                       vk::MemoryPropertyFlagBits::eDeviceLocal, image, memory);
    // An old layout of undefined is valid whatever state the image is in, at the price of its
    // contents. That also lets the last call of this test start over.
    images.transitionImageLayout(image, vk::ImageLayout::eUndefined, vk::ImageLayout::eTransferDstOptimal, 1);
    images.transitionImageLayout(image, vk::ImageLayout::eTransferDstOptimal, vk::ImageLayout::eShaderReadOnlyOptimal,
                                 1);
    for (auto target :
         {vk::ImageLayout::eTransferDstOptimal, vk::ImageLayout::eGeneral, vk::ImageLayout::eShaderReadOnlyOptimal}) {
        try {
            // None of the three targets is allowed from the shader-readable layout, not even that
            // layout itself.
            images.transitionImageLayout(image, vk::ImageLayout::eShaderReadOnlyOptimal, target, 1);
            // Non-fatal, so the remaining targets are still tried.
            ADD_FAILURE() << "no exception for " << vk::to_string(target);
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "unsupported layout transition!");
        }
    }
    // The manager stays usable after the failed recording.
    images.transitionImageLayout(image, vk::ImageLayout::eUndefined, vk::ImageLayout::eTransferDstOptimal, 1);
}

TextureData solidTexture(uint32_t width, uint32_t height, uint32_t levels, std::array<uint8_t, 4> rgba)
{
    TextureData texture;
    texture.format = FORMAT_R8G8B8A8_SRGB;
    texture.width = width;
    texture.height = height;
    texture.mipLevels = levels;
    // Only the base level is filled, even when levels is above 1; the smaller levels are left for
    // the image manager to produce.
    for (uint32_t i = 0; i < width * height; ++i)
        texture.pixels.insert(texture.pixels.end(), rgba.begin(), rgba.end());
    return texture;
}

TEST_F(ManagersTest, MipChainsKeepAUniformColourAtEveryLevel)
{
    struct Case {
        uint32_t width, height, levels;
    };
    // 300 x 17 halves to 150 x 8 and 75 x 4; 256 x 64 keeps halving its width after the height stops at 1.
    for (const Case& c : {Case{300, 17, 3}, Case{256, 64, 9}, Case{2, 1, 2}, Case{5, 3, 1}}) {
        // Averaging equal texels returns the same colour, so a deviation points to a level left
        // unwritten or a blit reading outside its source. Four different channel values also
        // expose swapped channels.
        const std::array<uint8_t, 4> colour{200, 64, 17, 255};
        const TextureData texture = solidTexture(c.width, c.height, c.levels, colour);
        vk::raii::Image image = nullptr;
        vk::raii::ImageView view = nullptr;
        vk::raii::DeviceMemory memory = nullptr;
        images.createTextureImage(texture, image, view, memory);
        EXPECT_NE(*view, vk::ImageView{});

        const auto levels = readLevels(image, c.width, c.height, c.levels);
        for (uint32_t level = 0; level < c.levels; ++level) {
            const auto& pixels = levels[level];
            for (size_t i = 0; i < pixels.size(); i += 4) {
                for (int ch = 0; ch < 4; ++ch) {
                    // One step of tolerance covers rounding when sRGB values are decoded, filtered
                    // and encoded again. ASSERT stops at the first bad texel instead of reporting
                    // thousands.
                    ASSERT_NEAR(pixels[i + ch], colour[ch], 1)
                        << c.width << "x" << c.height << " level " << level << " pixel " << i / 4;
                }
            }
        }
    }
}

TEST_F(ManagersTest, MipLevelsAverageInLinearSpace)
{
    TextureData checker = solidTexture(8, 8, 4, {0, 0, 0, 255});
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // Three bytes turn the texel white and leave alpha at 255. Texel (2, 0) starts at byte
            // 8, for example.
            if ((x + y) % 2 == 0) std::memset(&checker.pixels[(y * 8 + x) * 4], 255, 3);
        }
    }
    vk::raii::Image image = nullptr;
    vk::raii::ImageView view = nullptr;
    vk::raii::DeviceMemory memory = nullptr;
    images.createTextureImage(checker, image, view, memory);
    const auto levels = readLevels(image, 8, 8, 4);
    // Linear mean 0.5 is sRGB 188; averaging the encoded bytes would give 128.
    for (size_t i = 0; i < levels[1].size(); i += 4) {
        // A level 1 texel covers a 2x2 block with two white and two black texels, so its linear
        // mean is (1 + 0 + 0 + 1) / 4 = 0.5.
        EXPECT_NEAR(levels[1][i], 188, 2);
        // Alpha is not sRGB encoded and is 255 throughout the source, so it must come back exact.
        EXPECT_EQ(levels[1][i + 3], 255);
    }
}

TEST_F(ManagersTest, SamplersAndBarriersAreCreated)
{
    vk::raii::Sampler clamp = images.createSampler();
    TextureSamplerState anisotropic;
    anisotropic.anisotropic = true;
    vk::raii::Sampler repeat = images.createTextureSampler(anisotropic);
    vk::raii::Sampler plain = images.createTextureSampler(TextureSamplerState{});
    vk::raii::Sampler sky = images.createSkySampler();
    EXPECT_NE(*clamp, vk::Sampler{});
    EXPECT_NE(*repeat, vk::Sampler{});
    EXPECT_NE(*plain, vk::Sampler{});
    EXPECT_NE(*sky, vk::Sampler{});

    // A recorded barrier makes a freshly cleared image readable by a copy.
    vk::raii::Image image = nullptr;
    vk::raii::DeviceMemory memory = nullptr;
    images.createImage(4, 4, 1, vk::SampleCountFlagBits::e1, vk::Format::eR8G8B8A8Unorm, vk::ImageTiling::eOptimal,
                       vk::ImageUsageFlagBits::eTransferDst | vk::ImageUsageFlagBits::eTransferSrc,
                       vk::MemoryPropertyFlagBits::eDeviceLocal, image, memory);
    // 4 * 4 texels of 4 bytes make 64 bytes.
    const MappedBuffer readback = makeReadback(64);
    // Recorded and submitted by hand, because the barriers under test are meant to go into a
    // command buffer the caller controls.
    vk::raii::CommandBuffer& cb = commands.commandBuffers[0];
    cb.begin(vk::CommandBufferBeginInfo(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
    // There are no earlier contents or writes to preserve, so the source access is empty and the
    // barrier only prepares the layout for the clear.
    images.recordImageBarrier(image, cb, vk::ImageLayout::eUndefined, vk::ImageLayout::eTransferDstOptimal, {},
                              vk::AccessFlagBits2::eTransferWrite, vk::PipelineStageFlagBits2::eTopOfPipe,
                              vk::PipelineStageFlagBits2::eClear, vk::ImageAspectFlagBits::eColor);
    cb.clearColorImage(*image, vk::ImageLayout::eTransferDstOptimal,
                       vk::ClearColorValue(std::array<float, 4>{1, 0, 1, 1}),
                       vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1));
    // Makes the clear's writes visible to the copy and switches the layout; without it the copy
    // could read stale texels. The raw handle is passed here and the RAII object above, so both
    // argument forms are used.
    images.recordImageBarrier(*image, cb, vk::ImageLayout::eTransferDstOptimal, vk::ImageLayout::eTransferSrcOptimal,
                              vk::AccessFlagBits2::eTransferWrite, vk::AccessFlagBits2::eTransferRead,
                              vk::PipelineStageFlagBits2::eClear, vk::PipelineStageFlagBits2::eCopy,
                              vk::ImageAspectFlagBits::eColor);
    cb.copyImageToBuffer(*image, vk::ImageLayout::eTransferSrcOptimal, *readback.buffer,
                         vk::BufferImageCopy(0, 0, 0,
                                             vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1), {},
                                             vk::Extent3D(4, 4, 1)));
    cb.end();
    context->getGraphicsQueue().submit(vk::SubmitInfo({}, {}, *cb, {}));
    // No fence is attached to the submit, so waiting for the queue is what guarantees the copy has
    // finished before the mapping is read.
    context->getGraphicsQueue().waitIdle();
    const auto* bytes = readback.as<const uint8_t>();
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    // Byte 62 is 15 * 4 + 2, the blue channel of the last texel, which shows that the clear and
    // the copy reached the far end of the image.
    EXPECT_EQ(bytes[62], 255);
}

} // namespace
