#pragma once

#include "AccelerationStructures.h"
#include "BufferManager.h"
#include "CommandManager.h"
#include "ImageManager.h"
#include "QualitySettings.h"
#include "RecordBuffers.h"
#include "Scene.h"
#include "SceneDescriptors.h"
#include "SceneEnvironment.h"
#include "SceneTextures.h"
#include "VulkanContext.h"

#include <functional>

// Every GPU resource that belongs to the scene, in five parts: the record buffers (with the
// deformation pass), the textures and samplers, the environment that lights it, the
// acceleration structures, and the main pass's descriptor sets (written once by uploadScene). Per-frame operations write only the
// slot they are given, after the renderer has waited for that slot's fence.
class ResourceManager {
public:
    // Texture uploads are paced as `quality` says (the application's tier; none when not given).
    ResourceManager(VulkanContext& context, CommandManager& commands, BufferManager& buffers, ImageManager& images,
                    QualitySettings quality = {});

    // Creates and fills everything from the loaded scene; called once, before the first
    // frame. Refuses a scene whose storage lists exceed the device's storage-buffer range,
    // that has more than MAX_SCENE_TEXTURES textures, or more samplers than the device takes
    // (sceneSamplerRoom). The environment is chosen from `environment` and the scene
    // (chooseEnvironment) and prefiltered here.
    void uploadScene(const Scene& scene, const EnvironmentSettings& environment = {});

    // Before recording slot `frameIndex`: camera uniforms, instance and light copies, the
    // slot's draw list.
    void updateFrame(const Scene& scene, float time, uint32_t frameIndex, Vec2 frameOffset)
    {
        records.updateFrame(scene, time, frameIndex, frameOffset);
    }
    // Turns and scales the environment's light from the next frame on; waits for the device.
    void retuneEnvironment(float rotationDegrees, float intensity)
    {
        context.getDevice().waitIdle();
        environment.retune(rotationDegrees, intensity);
    }

    // The channel the main pass shows instead of the lit picture, from the next updateFrame on;
    // Off until set. The post chain must be told the same (PostProcessor::setDebugView).
    void setDebugView(DebugView view) { records.setDebugView(view); }
    // Records the refit of the slot's top-level structure when instances are animated or
    // deformed; records nothing otherwise.
    void updateTLAS(const vk::raii::CommandBuffer& commandBuffer, const Scene& scene, uint32_t frameIndex)
    {
        structures.updateTLAS(commandBuffer, scene, frameIndex);
    }
    // Records the slot's deformation pass and the refit of its deformed instances' bottom-level
    // structures; records nothing for a scene without skins or morph targets.
    void recordDeformation(const vk::raii::CommandBuffer& commandBuffer, uint32_t frameIndex);

    // Counts of the slot's current draw list: opaque commands first, then blended.
    const DrawCounts& drawCounts(uint32_t frameIndex) const { return records.drawCounts(frameIndex); }

    const vk::raii::DescriptorSetLayout& getSceneSetLayout() const { return descriptors.getSceneSetLayout(); }
    const vk::raii::DescriptorSetLayout& getMaterialSetLayout() const { return descriptors.getMaterialSetLayout(); }
    const vk::raii::DescriptorSetLayout& getLightSetLayout() const { return descriptors.getLightSetLayout(); }
    const vk::raii::DescriptorSet& getSceneSet(uint32_t frameIndex) const
    {
        return descriptors.getSceneSet(frameIndex);
    }
    const vk::raii::DescriptorSet& getMaterialSet(uint32_t frameIndex) const
    {
        return descriptors.getMaterialSet(frameIndex);
    }
    const vk::raii::DescriptorSet& getLightSet(uint32_t frameIndex) const
    {
        return descriptors.getLightSet(frameIndex);
    }
    // The vertex list the slot draws and its rays read: with deformed instances, the slot's
    // own copy, whose deformed ranges the deformation pass rewrites.
    const vk::raii::Buffer& getVertexBuffer(uint32_t frameIndex) const { return records.vertexBuffer(frameIndex); }
    const vk::raii::Buffer& getIndexBuffer() const { return records.indexBuffer(); }
    const vk::raii::Buffer& getIndirectBuffer(uint32_t frameIndex) const { return records.indirectBuffer(frameIndex); }
    const vk::raii::Buffer& getUniformBuffer(uint32_t frameIndex) const { return records.uniformBuffer(frameIndex); }
    const vk::raii::AccelerationStructureKHR& getTLAS(uint32_t frameIndex) const
    {
        return structures.getTLAS(frameIndex);
    }

    // Test hooks around the pacing of texture uploads; the program keeps the defaults
    // (wait for the device, sleep the thread).
    std::function<void()> waitForDeviceIdle;
    std::function<void(uint32_t milliseconds)> pauseUploads;

private:
    VulkanContext& context;

    // Destroyed in reverse: the sets before what they point at, the structures before the
    // buffers they were built from.
    SceneTextures textures;
    SceneEnvironment environment;
    RecordBuffers records;
    AccelerationStructures structures;
    SceneDescriptors descriptors;
};
