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

// The scene's one texture list on the device, each image in the format its colour space
// gave it at load, the samplers the shaders read it through, and the sky: its picture again,
// one level, with a sampler of its own.
class SceneTextures {
public:
    // Uploads are paced as `quality` says.
    SceneTextures(ImageManager& images, QualitySettings quality);

    // Refuses a scene with more than MAX_SCENE_TEXTURES textures.
    void checkLimits(const Scene& scene) const;

    // Uploads the list in order, then the sky. After every full batch of
    // quality.textureBatchSize textures (the sky is not counted) calls `waitForDeviceIdle`,
    // then `pauseUploads` with quality.textureBatchPauseMs unless that is 0. Throws when the
    // sky index is not in the list.
    void upload(const Scene& scene, const std::function<void()>& waitForDeviceIdle,
                const std::function<void(uint32_t milliseconds)>& pauseUploads);

    // The material set's image bindings: the list, the samplers, then the sky, which has no
    // element when the scene has no sky. Valid while this object lives.
    std::vector<TextureBinding> bindings() const;

private:
    void uploadList(const Scene& scene, const std::function<void()>& waitForDeviceIdle,
                    const std::function<void(uint32_t milliseconds)>& pauseUploads);
    void uploadSky(const Scene& scene);

    ImageManager& images;
    QualitySettings quality;

    vk::raii::Sampler skySampler = nullptr;
    GpuImage skyTexture;
    std::vector<vk::raii::Sampler> samplers; // TEXTURE_SAMPLER_*
    std::vector<GpuImage> textures;
};
