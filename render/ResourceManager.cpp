/*
 * Sets up the scene's GPU resources as a chain of parts, each built from the ones before it, and
 * records the per-frame deformation work. Scene upload checks limits, then fills buffers,
 * textures, environment, structures and finally descriptor sets.
 */
#include "ResourceManager.h"

#include <chrono>
#include <thread>

// The idle hook captures `this` and reads `context` when called, not here, where that member is
// still uninitialised.
ResourceManager::ResourceManager(VulkanContext& context_, CommandManager& commands, BufferManager& buffers,
                                 ImageManager& images, QualitySettings quality)
    : waitForDeviceIdle([this] { context.getDevice().waitIdle(); }),
      pauseUploads([](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      context(context_),
      textures(images, quality),
      environment(context_, commands, buffers, images),
      records(context_, buffers),
      structures(context_, commands, buffers),
      descriptors(context_)
{
}

void ResourceManager::uploadScene(const Scene& scene, const EnvironmentSettings& environmentSettings)
{
    // Both checks precede the first upload, so an oversized scene is refused before GPU work
    // starts.
    records.checkLimits(scene);
    textures.checkLimits(scene, context.getPhysicalDevice().getProperties().limits);

    // The order matters: the structures read the geometry buffers, the sets point at everything.
    records.upload(scene);
    textures.upload(scene, waitForDeviceIdle, pauseUploads);
    environment.build(scene, environmentSettings);
    structures.build(scene, records);
    descriptors.write(scene, records, textures, environment, structures);
}

void ResourceManager::recordDeformation(const vk::raii::CommandBuffer& commandBuffer, uint32_t frameIndex)
{
    // Null means nothing deforms. The refits come second because they read the vertices the pass
    // writes.
    if (const DeformationPass* deformation = records.deformation()) {
        deformation->record(commandBuffer, frameIndex);
        structures.recordDeformedRefits(commandBuffer, frameIndex);
    }
}
