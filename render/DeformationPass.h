#pragma once

#include "BufferManager.h"
#include "DeformationRecords.h"
#include "PerFrame.h"
#include "Scene.h"
#include "ShaderStage.h"
#include "VulkanContext.h"

// Deforms the skinned and morphed instances on the device: before the main pass, one compute
// dispatch per deformed instance writes its world-space vertices into its own range of the
// slot's vertex list (rest vertices are read from the same list). Exists only for scenes
// with deformed instances, and only then opens its shader.
class DeformationPass {
public:
    // `slotVertices` are the slots' vertex lists, `vertexBytes` long each. Throws "Scene too
    // large: ..." when one of its lists exceeds the device's storage-buffer range.
    DeformationPass(VulkanContext& context, BufferManager& buffers, const Scene& scene,
                    const PerFrame<GpuBuffer>& slotVertices, vk::DeviceSize vertexBytes);

    // The slot's node and joint matrices and morph weights, at the scene's current state.
    void updateFrame(const Scene& scene, uint32_t slot);

    // The dispatches, then a barrier that makes the vertices visible to vertex input,
    // acceleration-structure builds and fragment shaders.
    void record(const vk::raii::CommandBuffer& commandBuffer, uint32_t slot) const;

private:
    DeformationLayout layout;

    GpuBuffer jobs;
    GpuBuffer influences;
    GpuBuffer deltas;
    PerFrame<MappedBuffer> matrices;
    PerFrame<MappedBuffer> weights;

    vk::raii::DescriptorSetLayout setLayout = nullptr;
    vk::raii::DescriptorPool pool = nullptr;
    std::vector<vk::raii::DescriptorSet> sets;
    vk::raii::PipelineLayout pipelineLayout = nullptr;
    ShaderStage stage;
    vk::raii::Pipeline pipeline = nullptr;
};
