#pragma once

#include "BufferManager.h"
#include "GpuImage.h"
#include "ImageManager.h"
#include "RenderTarget.h"

#include <cstdint>
#include <vector>

// The final picture of an offscreen frame: one colour image in the window's format
// (B8G8R8A8_SRGB), which the post chain's composite writes, and a host-visible buffer that the
// frame copies it into. Lives as long as the renderer and post chain built for it.
class OffscreenTarget : public RenderTarget {
public:
    OffscreenTarget(ImageManager& imageManager, BufferManager& bufferManager, vk::Extent2D extent);

    vk::Format getImageFormat() const override;
    vk::Extent2D getExtent() const override { return extent; }

    const vk::raii::Image& getImage() const { return picture.image; }
    const vk::raii::ImageView& getView() const { return picture.view; }
    const vk::raii::Buffer& getReadbackBuffer() const { return readback.buffer; }

    // The last finished offscreen frame as 8-bit RGBA (sRGB-encoded), rows from the top.
    std::vector<uint8_t> pixels() const;

private:
    vk::Extent2D extent;
    GpuImage picture;
    MappedBuffer readback;
};
