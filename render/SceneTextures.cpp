#include "SceneTextures.h"
#include "TexturePacing.h"
#include "constants.h"

#include <stdexcept>
#include <string>

SceneTextures::SceneTextures(ImageManager& images_, QualitySettings quality_) : images(images_), quality(quality_)
{
    skySampler = images.createSkySampler();
    samplers.push_back(images.createTextureSampler(true));  // TEXTURE_SAMPLER_COLOR
    samplers.push_back(images.createTextureSampler(false)); // TEXTURE_SAMPLER_DATA
    static_assert(TEXTURE_SAMPLER_COLOR == 0 && TEXTURE_SAMPLER_DATA == 1 && TEXTURE_SAMPLER_COUNT == 2);
}

void SceneTextures::checkLimits(const Scene& scene) const
{
    if (scene.textures.size() > MAX_SCENE_TEXTURES) {
        throw std::runtime_error("Scene has " + std::to_string(scene.textures.size()) + " textures; at most " +
                                 std::to_string(MAX_SCENE_TEXTURES) + " fit");
    }
}

void SceneTextures::upload(const Scene& scene, const std::function<void()>& waitForDeviceIdle,
                           const std::function<void(uint32_t milliseconds)>& pauseUploads)
{
    uploadList(scene, waitForDeviceIdle, pauseUploads);
    uploadSky(scene);
}

void SceneTextures::uploadList(const Scene& scene, const std::function<void()>& waitForDeviceIdle,
                               const std::function<void(uint32_t milliseconds)>& pauseUploads)
{
    textures.resize(scene.textures.size());
    const uint32_t batchSize = quality.textureBatchSize;
    const uint32_t pauseMs = quality.textureBatchPauseMs;
    uint32_t uploaded = 0;
    for (size_t i = 0; i < scene.textures.size(); ++i) {
        GpuImage& texture = textures[i];
        images.createTextureImage(scene.textures[i].image, texture.image, texture.view, texture.memory);
        if (textureBatchComplete(++uploaded, batchSize)) {
            waitForDeviceIdle();
            if (pauseMs != 0) pauseUploads(pauseMs);
        }
    }
}

void SceneTextures::uploadSky(const Scene& scene)
{
    if (scene.skyTextureIndex < 0) return;
    if (static_cast<size_t>(scene.skyTextureIndex) >= scene.textures.size()) {
        throw std::runtime_error("Sky texture index " + std::to_string(scene.skyTextureIndex) +
                                 " is not in the texture list");
    }
    const SceneTexture& source = scene.textures[static_cast<size_t>(scene.skyTextureIndex)];
    if (source.image.format != FORMAT_R8G8B8A8_SRGB) {
        throw std::runtime_error("Sky texture " + std::to_string(scene.skyTextureIndex) + " is not 8-bit sRGB");
    }
    // The sky is looked up by direction at one level: no mip chain.
    TextureData sky;
    sky.format = source.image.format;
    sky.mipLevels = 1;
    sky.width = source.image.width;
    sky.height = source.image.height;
    sky.pixels = source.image.pixels;
    images.createTextureImage(sky, skyTexture.image, skyTexture.view, skyTexture.memory);
}

std::vector<TextureBinding> SceneTextures::bindings() const
{
    std::vector<TextureBinding> result;
    TextureBinding& list =
        result.emplace_back(TextureBinding{MATERIAL_BINDING_TEXTURES, vk::DescriptorType::eSampledImage, {}});
    for (const GpuImage& texture : textures) {
        list.images.emplace_back(vk::Sampler{}, *texture.view, vk::ImageLayout::eShaderReadOnlyOptimal);
    }
    TextureBinding& kinds =
        result.emplace_back(TextureBinding{MATERIAL_BINDING_SAMPLERS, vk::DescriptorType::eSampler, {}});
    for (const vk::raii::Sampler& sampler : samplers) {
        kinds.images.emplace_back(*sampler, vk::ImageView{}, vk::ImageLayout::eUndefined);
    }
    TextureBinding& sky =
        result.emplace_back(TextureBinding{MATERIAL_BINDING_SKY, vk::DescriptorType::eCombinedImageSampler, {}});
    if (*skyTexture.view != vk::ImageView{}) {
        sky.images.emplace_back(*skySampler, *skyTexture.view, vk::ImageLayout::eShaderReadOnlyOptimal);
    }
    return result;
}
