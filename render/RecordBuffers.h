#pragma once

#include "BufferManager.h"
#include "CameraUniforms.h"
#include "DebugView.h"
#include "DeformationPass.h"
#include "DrawLists.h"
#include "PerFrame.h"
#include "RecordCopies.h"
#include "Scene.h"
#include "VulkanContext.h"

#include <memory>

// The scene's record buffers: device-local vertex, index, primitive and extra-record lists,
// and per-slot mapped uniform, instance, material, light and indirect buffers (mapped once,
// for the life of the part). For a scene with skins or morph targets, each slot's own vertex
// list and the pass that deforms into it. Per-frame updates write only the slot they are
// given, after the renderer has waited for that slot's fence.
class RecordBuffers {
public:
    RecordBuffers(VulkanContext& context, BufferManager& buffers);

    // Refuses a scene whose storage lists exceed the device's storage-buffer range.
    void checkLimits(const Scene& scene) const;
    // Creates and fills every buffer; opens the deformation shader when the scene deforms.
    void upload(const Scene& scene);

    // Before recording slot `frameIndex`: camera uniforms, instance and light copies, the
    // deformation pass's inputs, the slot's draw list.
    void updateFrame(const Scene& scene, float time, uint32_t frameIndex, Vec2 frameOffset);
    // What the camera uniforms of every later updateFrame ask the main pass to show.
    void setDebugView(DebugView view) { debugView = view; }

    const DrawCounts& drawCounts(uint32_t frameIndex) const { return drawLists.counts(frameIndex); }
    // Null for a scene without skins or morph targets.
    const DeformationPass* deformation() const { return deformationPass.get(); }

    // The vertex list the slot draws and its rays read: with deformed instances, the slot's
    // own copy, whose deformed ranges the deformation pass rewrites.
    const vk::raii::Buffer& vertexBuffer(uint32_t frameIndex) const
    {
        return deformationPass ? slotVertices[frameIndex].buffer : vertices.buffer;
    }
    // The rest vertices, which the shared bottom-level structures are built from.
    const vk::raii::Buffer& restVertexBuffer() const { return vertices.buffer; }
    const vk::raii::Buffer& indexBuffer() const { return indices.buffer; }
    const vk::raii::Buffer& primitiveBuffer() const { return primitives.buffer; }
    const vk::raii::Buffer& extraRecordsBuffer() const { return extraRecords.buffer; }
    const vk::raii::Buffer& uniformBuffer(uint32_t frameIndex) const { return uniforms[frameIndex].buffer; }
    const vk::raii::Buffer& instanceBuffer(uint32_t frameIndex) const { return instances[frameIndex].buffer; }
    const vk::raii::Buffer& materialBuffer(uint32_t frameIndex) const { return materials[frameIndex].buffer; }
    const vk::raii::Buffer& pointLightBuffer(uint32_t frameIndex) const { return pointLights[frameIndex].buffer; }
    const vk::raii::Buffer& spotLightBuffer(uint32_t frameIndex) const { return spotLights[frameIndex].buffer; }
    const vk::raii::Buffer& indirectBuffer(uint32_t frameIndex) const { return indirect[frameIndex].buffer; }

private:
    void updateLights(const Scene& scene, uint32_t frameIndex);
    void buildDrawCommands(const Scene& scene, uint32_t frameIndex);
    // One host-visible, mapped buffer per slot; the old ones go before the new are made.
    void createSlotBuffers(vk::DeviceSize size, vk::BufferUsageFlags usage, PerFrame<MappedBuffer>& slots,
                           const void* data = nullptr);

    VulkanContext& context;
    BufferManager& buffers;

    GpuBuffer vertices;
    GpuBuffer indices;
    PerFrame<MappedBuffer> uniforms;
    PerFrame<MappedBuffer> instances;
    GpuBuffer primitives;
    GpuBuffer extraRecords;
    PerFrame<MappedBuffer> materials;
    PerFrame<MappedBuffer> pointLights;
    PerFrame<MappedBuffer> spotLights;
    PerFrame<MappedBuffer> indirect;

    // Per-slot arithmetic state: previous camera matrices, culling, record copies.
    CameraHistory cameraHistory;
    DrawLists drawLists;
    RecordCopies recordCopies;
    DebugView debugView = DebugView::Off;

    // The pass writes into the slots' vertex lists, so it goes first.
    PerFrame<GpuBuffer> slotVertices;
    std::unique_ptr<DeformationPass> deformationPass;
};
