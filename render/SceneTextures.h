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
    std::vector<vk::DescriptorImageInfo> images;
};

// The scene's textures and their samplers: one list per material role (base colour,
// metallic-roughness, normal, emissive, occlusion), each sampled through its role's sampler,
// and the sky, a copy of one emissive texture with a sampler of its own. Emissive textures
// and the sky are uploaded as 8-bit sRGB RGBA whatever the decoder produced.
class SceneTextures {
public:
    // Uploads are paced as `quality` says.
    SceneTextures(ImageManager& images, QualitySettings quality);

    // Refuses a scene with more than MAX_TEXTURES_PER_ROLE textures in a role.
    void checkLimits(const Scene& scene) const;

    // Uploads the role lists in role order, then the sky. After every full batch of
    // quality.textureBatchSize role textures (counted across roles; the sky is not counted)
    // calls `waitForDeviceIdle`, then `pauseUploads` with quality.textureBatchPauseMs unless
    // that is 0. Throws when the sky index is not an emissive texture.
    void upload(const Scene& scene, const std::function<void()>& waitForDeviceIdle,
                const std::function<void(uint32_t milliseconds)>& pauseUploads);

    // The material set's image bindings: the five roles in order, then the sky, which has no
    // element when the scene has no sky. Valid while this object lives.
    std::vector<TextureBinding> bindings() const;

private:
    void uploadRoles(const Scene& scene, const std::function<void()>& waitForDeviceIdle,
                     const std::function<void(uint32_t milliseconds)>& pauseUploads);
    void uploadSky(const Scene& scene);

    ImageManager& images;
    QualitySettings quality;

    // Each role's sampler beside its list.
    vk::raii::Sampler skySampler = nullptr;
    GpuImage skyTexture;
    vk::raii::Sampler baseColorSampler = nullptr;
    std::vector<GpuImage> gpuBaseColorTextures;
    vk::raii::Sampler metallicRoughnessSampler = nullptr;
    std::vector<GpuImage> gpuMetallicRoughnessTextures;
    vk::raii::Sampler normalSampler = nullptr;
    std::vector<GpuImage> gpuNormalTextures;
    vk::raii::Sampler emissiveSampler = nullptr;
    std::vector<GpuImage> gpuEmissiveTextures;
    vk::raii::Sampler occlusionSampler = nullptr;
    std::vector<GpuImage> gpuOcclusionTextures;
};
