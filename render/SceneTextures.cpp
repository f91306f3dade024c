#include "SceneTextures.h"

#include "TexturePacing.h"
#include "constants.h"

#include <stdexcept>
#include <string>
#include <utility>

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

SceneTextures::SceneTextures(ImageManager& images_, QualitySettings quality_) : images(images_), quality(quality_)
{
    // Colour maps are filtered anisotropically; data maps are not.
    skySampler = images.createSkySampler();
    baseColorSampler = images.createTextureSampler(true);
    metallicRoughnessSampler = images.createTextureSampler(false);
    normalSampler = images.createTextureSampler(false);
    emissiveSampler = images.createTextureSampler(true);
    occlusionSampler = images.createTextureSampler(false);
}

void SceneTextures::checkLimits(const Scene& scene) const
{
    const std::pair<const char*, size_t> roles[] = {
        {"base colour", scene.baseColorTextures.size()}, {"metallic-roughness", scene.metallicRoughnessTextures.size()},
        {"normal", scene.normalTextures.size()},         {"emissive", scene.emissiveTextures.size()},
        {"occlusion", scene.occlusionTextures.size()},
    };
    for (const auto& [role, count] : roles) {
        if (count > MAX_TEXTURES_PER_ROLE) {
            throw std::runtime_error("Scene has " + std::to_string(count) + " " + role + " textures; at most " +
                                     std::to_string(MAX_TEXTURES_PER_ROLE) + " fit in a role");
        }
    }
}

void SceneTextures::upload(const Scene& scene, const std::function<void()>& waitForDeviceIdle,
                           const std::function<void(uint32_t milliseconds)>& pauseUploads)
{
    uploadRoles(scene, waitForDeviceIdle, pauseUploads);
    uploadSky(scene);
}

void SceneTextures::uploadRoles(const Scene& scene, const std::function<void()>& waitForDeviceIdle,
                                const std::function<void(uint32_t milliseconds)>& pauseUploads)
{
    const std::pair<const std::vector<TextureData>*, std::vector<GpuImage>*> roles[] = {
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
        const bool emissive = source == &scene.emissiveTextures;
        for (size_t i = 0; i < source->size(); ++i) {
            GpuImage& texture = (*target)[i];
            const TextureData& data = (*source)[i];
            images.createTextureImage(emissive ? asSrgbRgba8(data) : data, texture.image, texture.view, texture.memory);
            if (textureBatchComplete(++uploaded, batchSize)) {
                waitForDeviceIdle();
                if (pauseMs != 0) pauseUploads(pauseMs);
            }
        }
    }
}

void SceneTextures::uploadSky(const Scene& scene)
{
    if (scene.skyTextureIndex < 0) return;
    if (static_cast<size_t>(scene.skyTextureIndex) >= scene.emissiveTextures.size()) {
        throw std::runtime_error("Sky texture index " + std::to_string(scene.skyTextureIndex) +
                                 " is not an emissive texture");
    }
    images.createTextureImage(asSrgbRgba8(scene.emissiveTextures[scene.skyTextureIndex]), skyTexture.image,
                              skyTexture.view, skyTexture.memory);
}

std::vector<TextureBinding> SceneTextures::bindings() const
{
    const std::pair<uint32_t, std::pair<const vk::raii::Sampler*, const std::vector<GpuImage>*>> roles[] = {
        {MATERIAL_BINDING_BASE_COLOR, {&baseColorSampler, &gpuBaseColorTextures}},
        {MATERIAL_BINDING_METALLIC_ROUGHNESS, {&metallicRoughnessSampler, &gpuMetallicRoughnessTextures}},
        {MATERIAL_BINDING_NORMAL, {&normalSampler, &gpuNormalTextures}},
        {MATERIAL_BINDING_EMISSIVE, {&emissiveSampler, &gpuEmissiveTextures}},
        {MATERIAL_BINDING_OCCLUSION, {&occlusionSampler, &gpuOcclusionTextures}},
    };
    std::vector<TextureBinding> result;
    for (const auto& [binding, role] : roles) {
        TextureBinding& entry = result.emplace_back(TextureBinding{binding, {}});
        for (const GpuImage& texture : *role.second) {
            entry.images.emplace_back(**role.first, *texture.view, vk::ImageLayout::eShaderReadOnlyOptimal);
        }
    }
    TextureBinding& sky = result.emplace_back(TextureBinding{MATERIAL_BINDING_SKY, {}});
    if (*skyTexture.view != vk::ImageView{}) {
        sky.images.emplace_back(*skySampler, *skyTexture.view, vk::ImageLayout::eShaderReadOnlyOptimal);
    }
    return result;
}
