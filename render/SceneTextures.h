#pragma once

#include "GpuImage.h"
#include "ImageManager.h"
#include "QualitySettings.h"
#include "Scene.h"

#include <cstdint>
#include <functional>
#include <vector>

// The images of one material binding: one image info per element, from element 0.
struct TextureBinding {
    uint32_t binding = 0;
    vk::DescriptorType type = vk::DescriptorType::eCombinedImageSampler;
    std::vector<vk::DescriptorImageInfo> images;
};

// A scene sampler as the device builds it: the file's wraps and filters; mipmap mode None
// reads level 0 only.
TextureSamplerState samplerStateOf(const SamplerSetting& setting);

// How many scene samplers fit on a device with `limits`: MAX_SCENE_SAMPLERS, or fewer where
// the device's sampler limits, less what the sky and the post-processing passes take, allow
// fewer.
uint32_t sceneSamplerRoom(const vk::PhysicalDeviceLimits& limits);

// The scene's one texture list on the device, each image in the format its colour space
// gave it at load, one sampler per entry of Scene::samplers (one default sampler when the
// scene names none), and the sky: its picture again, one level, with a sampler of its own.
class SceneTextures {
public:
    // Uploads are paced as `quality` says.
    SceneTextures(ImageManager& images, QualitySettings quality);

    // Refuses a scene with more than MAX_SCENE_TEXTURES textures, or more samplers than
    // sceneSamplerRoom(limits).
    void checkLimits(const Scene& scene, const vk::PhysicalDeviceLimits& limits) const;

    // Creates the samplers, uploads the list in order, then the sky. After every full batch of
    // quality.textureBatchSize textures (the sky is not counted) calls `waitForDeviceIdle`,
    // then `pauseUploads` with quality.textureBatchPauseMs unless that is 0. Throws when the
    // sky index is not in the list.
    void upload(const Scene& scene, const std::function<void()>& waitForDeviceIdle,
                const std::function<void(uint32_t milliseconds)>& pauseUploads);

    // The material set's image bindings: the list, the samplers (all MAX_SCENE_SAMPLERS
    // elements, those past the scene's own repeating its first), then the sky, which has no
    // element when the scene has no sky. Valid while this object lives.
    std::vector<TextureBinding> bindings() const;

private:
    void uploadList(const Scene& scene, const std::function<void()>& waitForDeviceIdle,
                    const std::function<void(uint32_t milliseconds)>& pauseUploads);
    void uploadSky(const Scene& scene);
    void createSamplers(const Scene& scene);

    ImageManager& images;
    QualitySettings quality;

    vk::raii::Sampler skySampler = nullptr;
    GpuImage skyTexture;
    std::vector<vk::raii::Sampler> samplers; // Scene::samplers, or the default one
    std::vector<GpuImage> textures;
};
