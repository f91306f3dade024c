#include "OffscreenTarget.h"

#include "SwapchainChoices.h"

OffscreenTarget::OffscreenTarget(ImageManager& imageManager, BufferManager& bufferManager, vk::Extent2D extent_)
    : extent(extent_)
{
    imageManager.createImage(extent.width, extent.height, 1, vk::SampleCountFlagBits::e1, PREFERRED_SURFACE_FORMAT,
                             vk::ImageTiling::eOptimal,
                             vk::ImageUsageFlagBits::eColorAttachment | vk::ImageUsageFlagBits::eTransferSrc,
                             vk::MemoryPropertyFlagBits::eDeviceLocal, image, memory);
    view = imageManager.createImageView(image, PREFERRED_SURFACE_FORMAT, vk::ImageAspectFlagBits::eColor, 1);
    bufferManager.createBuffer(vk::DeviceSize{extent.width} * extent.height * 4, vk::BufferUsageFlagBits::eTransferDst,
                               vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent,
                               readbackBuffer, readbackMemory);
    mapped = static_cast<const uint8_t*>(readbackMemory.mapMemory(0, VK_WHOLE_SIZE));
}

vk::Format OffscreenTarget::getImageFormat() const { return PREFERRED_SURFACE_FORMAT; }

std::vector<uint8_t> OffscreenTarget::pixels() const
{
    const size_t count = size_t{extent.width} * extent.height;
    std::vector<uint8_t> rgba(count * 4);
    for (size_t i = 0; i < count; ++i) {
        rgba[4 * i + 0] = mapped[4 * i + 2];
        rgba[4 * i + 1] = mapped[4 * i + 1];
        rgba[4 * i + 2] = mapped[4 * i + 0];
        rgba[4 * i + 3] = mapped[4 * i + 3];
    }
    return rgba;
}
