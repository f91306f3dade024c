/*
 * Puts a scene's textures, samplers and sky picture on the device and lists them as descriptor
 * image infos for the material set. The path runs from upload, which fills the sampler, texture
 * and sky members in that order, to bindings, which only reads those members and so belongs after
 * it. checkLimits is a separate step that upload does not run, so a caller must make that call
 * itself to have an oversized scene refused. The handles in the returned bindings stay owned by
 * the RAII members here.
 */
#include "SceneTextures.h"
#include "TexturePacing.h"
#include "constants.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// Samplers in the main pass's fragment stage besides the scene's: the sky's and the
// environment's cube and BRDF table.
constexpr uint32_t OTHER_MAIN_PASS_SAMPLERS = 3;
// Sampler objects on the device besides the scene's: the sky's, post-processing's and the
// environment's.
constexpr uint32_t OTHER_SAMPLER_OBJECTS = 3;

// Repeat leaves the switch and shares the final return, so a value outside the three enumerators
// also gives repeat.
vk::SamplerAddressMode addressModeOf(TextureWrap wrap)
{
    switch (wrap) {
    case TextureWrap::ClampToEdge:
        return vk::SamplerAddressMode::eClampToEdge;
    case TextureWrap::MirroredRepeat:
        return vk::SamplerAddressMode::eMirroredRepeat;
    case TextureWrap::Repeat:
        break;
    }
    return vk::SamplerAddressMode::eRepeat;
}

vk::Filter filterOf(TextureFilter filter)
{
    return filter == TextureFilter::Nearest ? vk::Filter::eNearest : vk::Filter::eLinear;
}

// Saturating subtraction: a plain unsigned difference would wrap to a huge room when the limit is
// below what is taken. With 3 taken, a limit of 16 leaves 13 and a limit of 2 leaves 0.
uint32_t roomAfter(uint32_t limit, uint32_t taken) { return limit > taken ? limit - taken : 0; }

} // namespace

TextureSamplerState samplerStateOf(const SamplerSetting& setting)
{
    TextureSamplerState state;
    state.wrapU = addressModeOf(setting.wrapS);
    state.wrapV = addressModeOf(setting.wrapT);
    state.magFilter = filterOf(setting.magFilter);
    state.minFilter = filterOf(setting.minFilter);
    state.mipmapMode =
        setting.mipmapMode == MipmapMode::Linear ? vk::SamplerMipmapMode::eLinear : vk::SamplerMipmapMode::eNearest;
    // None gets eNearest above like every other mode that is not Linear, so this flag is what
    // tells it apart.
    state.allLevels = setting.mipmapMode != MipmapMode::None;
    state.anisotropic = setting.anisotropic;
    return state;
}

uint32_t sceneSamplerRoom(const vk::PhysicalDeviceLimits& limits)
{
    // The first two device limits count sampler descriptors, combined image samplers included,
    // while the last counts sampler objects, so they subtract different constants. The smallest
    // bound wins.
    return std::min({uint32_t{MAX_SCENE_SAMPLERS},
                     roomAfter(limits.maxPerStageDescriptorSamplers, OTHER_MAIN_PASS_SAMPLERS),
                     roomAfter(limits.maxDescriptorSetSamplers, OTHER_MAIN_PASS_SAMPLERS),
                     roomAfter(limits.maxSamplerAllocationCount, OTHER_SAMPLER_OBJECTS)});
}

SceneTextures::SceneTextures(ImageManager& images_, QualitySettings quality_) : images(images_), quality(quality_)
{
    // Needs nothing from a scene, so it exists before any upload and bindings can pair it with the
    // sky image.
    skySampler = images.createSkySampler();
}

void SceneTextures::checkLimits(const Scene& scene, const vk::PhysicalDeviceLimits& limits) const
{
    if (scene.textures.size() > MAX_SCENE_TEXTURES) {
        throw std::runtime_error("Scene has " + std::to_string(scene.textures.size()) + " textures; at most " +
                                 std::to_string(MAX_SCENE_TEXTURES) + " fit");
    }
    // A count equal to the room still passes.
    const uint32_t room = sceneSamplerRoom(limits);
    if (scene.samplers.size() > room) {
        throw std::runtime_error("Scene has " + std::to_string(scene.samplers.size()) + " samplers; at most " +
                                 std::to_string(room) + " fit on this device");
    }
}

void SceneTextures::upload(const Scene& scene, const std::function<void()>& waitForDeviceIdle,
                           const std::function<void(uint32_t milliseconds)>& pauseUploads)
{
    createSamplers(scene);
    uploadList(scene, waitForDeviceIdle, pauseUploads);
    uploadSky(scene);
}

void SceneTextures::createSamplers(const Scene& scene)
{
    // Clearing destroys samplers made by an earlier call, so the device must no longer be using
    // them.
    samplers.clear();
    for (const SamplerSetting& setting : scene.samplers) {
        samplers.push_back(images.createTextureSampler(samplerStateOf(setting)));
    }
    // Guarantees that sampler 0 exists, which bindings repeats in the unused elements.
    if (samplers.empty()) {
        // A scene without textures still binds a sampler: repeat, trilinear.
        samplers.push_back(images.createTextureSampler(samplerStateOf(SamplerSetting{})));
    }
}

void SceneTextures::uploadList(const Scene& scene, const std::function<void()>& waitForDeviceIdle,
                               const std::function<void(uint32_t milliseconds)>& pauseUploads)
{
    // Sized before the loop so that element i matches scene texture i and the reference taken
    // below is not invalidated by growth.
    textures.resize(scene.textures.size());
    const uint32_t batchSize = quality.textureBatchSize;
    const uint32_t pauseMs = quality.textureBatchPauseMs;
    uint32_t uploaded = 0;
    for (size_t i = 0; i < scene.textures.size(); ++i) {
        GpuImage& texture = textures[i];
        images.createTextureImage(scene.textures[i].image, texture.image, texture.view, texture.memory);
        // The increment comes first, so counting starts at 1. With a batch size of 4 and 10
        // textures, the wait follows the 4th and the 8th; the last two end without one.
        if (textureBatchComplete(++uploaded, batchSize)) {
            waitForDeviceIdle();
            if (pauseMs != 0) pauseUploads(pauseMs);
        }
    }
}

void SceneTextures::uploadSky(const Scene& scene)
{
    // Tested before the cast below, where a negative index would turn into a huge one and throw.
    // Returning here leaves the sky view null, which bindings reads as no sky.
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
    // A later emplace_back may reallocate result and leave this reference dangling, so each
    // binding is filled completely before the next one is added.
    TextureBinding& list =
        result.emplace_back(TextureBinding{MATERIAL_BINDING_TEXTURES, vk::DescriptorType::eSampledImage, {}});
    for (const GpuImage& texture : textures) {
        // A sampled image descriptor has no use for the sampler field, so it stays null; samplers
        // have a binding of their own.
        list.images.emplace_back(vk::Sampler{}, *texture.view, vk::ImageLayout::eShaderReadOnlyOptimal);
    }
    TextureBinding& samplerList =
        result.emplace_back(TextureBinding{MATERIAL_BINDING_SAMPLERS, vk::DescriptorType::eSampler, {}});
    // With two scene samplers, elements 0 and 1 take their own and those from 2 on take sampler 0.
    // The emptiness test keeps samplers[0] from being read before upload has run.
    for (uint32_t i = 0; i < MAX_SCENE_SAMPLERS && !samplers.empty(); ++i) {
        const vk::raii::Sampler& sampler = samplers[i < samplers.size() ? i : 0];
        samplerList.images.emplace_back(*sampler, vk::ImageView{}, vk::ImageLayout::eUndefined);
    }
    TextureBinding& sky =
        result.emplace_back(TextureBinding{MATERIAL_BINDING_SKY, vk::DescriptorType::eCombinedImageSampler, {}});
    // Without a sky the binding is still returned, only with no images, so a caller must cope with
    // an empty list.
    if (*skyTexture.view != vk::ImageView{}) {
        sky.images.emplace_back(*skySampler, *skyTexture.view, vk::ImageLayout::eShaderReadOnlyOptimal);
    }
    return result;
}
