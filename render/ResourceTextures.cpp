/*
 * Creates the samplers and uploads the scene's textures, role by role, into GPU lists that keep
 * the source indices. Emissive textures and the sky are converted to four-channel 8-bit sRGB on
 * the way; the other roles go up as decoded. One running count over all roles decides when an
 * upload waits for the device and pauses. The sky is a separate upload, picked by index from the
 * emissive list.
 */
#include "QualitySettings.h"
#include "ResourceManager.h"
#include "TexturePacing.h"

#include <stdexcept>

namespace {

// Emissive textures and the sky are sampled as four 8-bit sRGB channels whatever the
// decoder produced; pixels of another size are widened or narrowed to that first, so the
// image gets exactly width x height x 4 bytes.
TextureData asSrgbRgba8(const TextureData& source)
{
    TextureData texture;
    texture.format = FORMAT_R8G8B8A8_SRGB;
    texture.mipLevels = 1;
    texture.width = source.width;
    texture.height = source.height;
    const size_t pixelCount = size_t{source.width} * source.height;
    // The zero test also guards the modulo and the division below. The pixel size is inferred from
    // the data: a 2 x 2 texture with 12 bytes has 3 bytes per pixel, while 13 bytes would throw.
    if (pixelCount == 0 || source.pixels.size() % pixelCount != 0) {
        throw std::runtime_error("Texture pixels do not match its size");
    }
    const size_t bytesPerPixel = source.pixels.size() / pixelCount;
    if (bytesPerPixel == 4) {
        texture.pixels = source.pixels;
        return texture;
    }
    texture.pixels.resize(pixelCount * 4);
    for (size_t i = 0; i < pixelCount; ++i) {
        const uint8_t* in = &source.pixels[i * bytesPerPixel];
        uint8_t* out = &texture.pixels[i * 4];
        switch (bytesPerPixel) {
        case 1:
            out[0] = out[1] = out[2] = in[0];
            out[3] = 255;
            break;
        case 3:
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
            break;
        case 8: // 16-bit channels, little-endian: keep the rounded high byte
            for (int c = 0; c < 4; ++c) {
                const uint32_t value = in[2 * c] | (uint32_t{in[2 * c + 1]} << 8);
                // Rescales 0..65535 to 0..255 with rounding, which can differ from taking the high
                // byte: 255 gives (65025 + 32767) / 65535 = 1, though its high byte is 0. The
                // largest sum, 16744192, fits in 32 bits.
                out[c] = static_cast<uint8_t>((value * 255 + 32767) / 65535);
            }
            break;
        default:
            throw std::runtime_error("Texture has an unsupported pixel size of " + std::to_string(bytesPerPixel) +
                                     " bytes");
        }
    }
    return texture;
}

} // namespace

void ResourceManager::createSamplers()
{
    // Colour maps are filtered anisotropically; data maps are not.
    skySampler = images.createSkySampler();
    baseColorSampler = images.createTextureSampler(true);
    metallicRoughnessSampler = images.createTextureSampler(false);
    normalSampler = images.createTextureSampler(false);
    emissiveSampler = images.createTextureSampler(true);
    occlusionSampler = images.createTextureSampler(false);
}

void ResourceManager::uploadTextures(const Scene& scene)
{
    const std::pair<const std::vector<TextureData>*, std::vector<GpuTexture>*> roles[] = {
        {&scene.baseColorTextures, &gpuBaseColorTextures},
        {&scene.metallicRoughnessTextures, &gpuMetallicRoughnessTextures},
        {&scene.normalTextures, &gpuNormalTextures},
        {&scene.emissiveTextures, &gpuEmissiveTextures},
        {&scene.occlusionTextures, &gpuOcclusionTextures},
    };
    bool any = false;
    for (const auto& [source, target] : roles)
        any = any || !source->empty();
    if (!any) return;
    for (const auto& [source, target] : roles)
        target->resize(source->size());

    const uint32_t batchSize = quality.textureBatchSize;
    const uint32_t pauseMs = quality.textureBatchPauseMs;
    uint32_t uploaded = 0;
    for (const auto& [source, target] : roles) {
        // The role is recognised by the address of its source list, so the table above must point
        // at the scene's own vectors.
        const bool emissive = source == &scene.emissiveTextures;
        for (size_t i = 0; i < source->size(); ++i) {
            GpuTexture& texture = (*target)[i];
            const TextureData& data = (*source)[i];
            images.createTextureImage(emissive ? asSrgbRgba8(data) : data, texture.image, texture.view, texture.memory);
            // The count carries on from one role to the next, so a batch can span two roles.
            if (textureBatchComplete(++uploaded, batchSize)) {
                waitForDeviceIdle();
                // A zero pause skips only the sleep; the wait for the device still happens.
                if (pauseMs != 0) pauseUploads(pauseMs);
            }
        }
    }
}

void ResourceManager::uploadSkyTexture(const Scene& scene)
{
    if (scene.skyTextureIndex < 0) return;
    // The cast is sound because negative indices, meaning no sky, have already returned. With 3
    // emissive textures, index 2 passes and 3 throws.
    if (static_cast<size_t>(scene.skyTextureIndex) >= scene.emissiveTextures.size()) {
        throw std::runtime_error("Sky texture index " + std::to_string(scene.skyTextureIndex) +
                                 " is not an emissive texture");
    }
    images.createTextureImage(asSrgbRgba8(scene.emissiveTextures[scene.skyTextureIndex]), skyTexture.image,
                              skyTexture.view, skyTexture.memory);
}
