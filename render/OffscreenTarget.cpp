/*
 * Owns the image an offscreen frame ends in and the mapped buffer its pixels are read from. The
 * image and buffer are made once at a fixed extent, and pixels() only reads the buffer, so the
 * frame's copy must have completed before it is called.
 */
#include "OffscreenTarget.h"

#include "SwapchainChoices.h"

OffscreenTarget::OffscreenTarget(ImageManager& imageManager, BufferManager& bufferManager, vk::Extent2D extent_)
    : extent(extent_)
{
    imageManager.createImage(extent.width, extent.height, 1, vk::SampleCountFlagBits::e1, PREFERRED_SURFACE_FORMAT,
                             vk::ImageTiling::eOptimal,
                             vk::ImageUsageFlagBits::eColorAttachment | vk::ImageUsageFlagBits::eTransferSrc,
                             vk::MemoryPropertyFlagBits::eDeviceLocal, picture.image, picture.memory);
    picture.view =
        imageManager.createImageView(picture.image, PREFERRED_SURFACE_FORMAT, vk::ImageAspectFlagBits::eColor, 1);
    // Four bytes per pixel; widening the width first keeps the product in 64 bits. 1920 x 1080
    // takes 8,294,400 bytes.
    readback = bufferManager.createMappedBuffer(vk::DeviceSize{extent.width} * extent.height * 4,
                                                vk::BufferUsageFlagBits::eTransferDst);
}

vk::Format OffscreenTarget::getImageFormat() const { return PREFERRED_SURFACE_FORMAT; }

std::vector<uint8_t> OffscreenTarget::pixels() const
{
    const size_t count = size_t{extent.width} * extent.height;
    const auto* mapped = readback.as<const uint8_t>();
    std::vector<uint8_t> rgba(count * 4);
    for (size_t i = 0; i < count; ++i) {
        // The buffer holds blue first, so red and blue trade places: bytes 10, 20, 30, 255 come
        // out as 30, 20, 10, 255.
        rgba[4 * i + 0] = mapped[4 * i + 2];
        rgba[4 * i + 1] = mapped[4 * i + 1];
        rgba[4 * i + 2] = mapped[4 * i + 0];
        rgba[4 * i + 3] = mapped[4 * i + 3];
    }
    return rgba;
}
