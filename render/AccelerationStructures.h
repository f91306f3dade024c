#pragma once

#include "BufferManager.h"
#include "CommandManager.h"
#include "PerFrame.h"
#include "RecordBuffers.h"
#include "Scene.h"
#include "VulkanContext.h"

#include <vector>

// The scene's ray-tracing structures: one bottom-level structure per primitive, built once
// from the rest vertices; for each deformed instance, one per slot over the slot's vertex
// list, refitted every frame; and one top-level structure per slot over a mapped list of
// instance records, refitted when instances move or deform.
class AccelerationStructures {
public:
    AccelerationStructures(VulkanContext& context, CommandManager& commands, BufferManager& buffers);

    // Builds every structure from the uploaded records; called once, after RecordBuffers::upload.
    void build(const Scene& scene, const RecordBuffers& records);

    // Records the refit of the slot's top-level structure when instances are animated or
    // deformed; records nothing otherwise.
    void updateTLAS(const vk::raii::CommandBuffer& commandBuffer, const Scene& scene, uint32_t frameIndex);
    // Records the refit of the slot's deformed bottom-level structures, after the deformation
    // pass; records nothing for a scene without deformed instances.
    void recordDeformedRefits(const vk::raii::CommandBuffer& commandBuffer, uint32_t frameIndex) const;

    const vk::raii::AccelerationStructureKHR& getTLAS(uint32_t frameIndex) const { return frameTLAS[frameIndex]; }

private:
    void createBLAS(const Scene& scene, const RecordBuffers& records);
    void createDeformedBLAS(const Scene& scene, const RecordBuffers& records);
    void createTLASInstances(const Scene& scene);
    void createTLAS();

    vk::DeviceAddress bufferAddress(const vk::raii::Buffer& buffer) const;

    VulkanContext& context;
    CommandManager& commands;
    BufferManager& buffers;

    // Each structure is declared after its buffer, so that it is destroyed first.
    std::vector<vk::AccelerationStructureInstanceKHR> tlasInstances; // in upload order
    std::vector<uint32_t> instanceRecords;                           // per scene instance: its record, or NO_RECORD
    PerFrame<MappedBuffer> instanceData;
    std::vector<GpuBuffer> blasBuffers;
    std::vector<vk::raii::AccelerationStructureKHR> primitiveBLAS;
    PerFrame<GpuBuffer> tlasBuffers;
    PerFrame<GpuBuffer> tlasScratch;
    PerFrame<vk::raii::AccelerationStructureKHR> frameTLAS = emptyPerFrame<vk::raii::AccelerationStructureKHR>();

    // Each deformed instance's structure per slot (one scratch buffer per slot, a range per
    // instance).
    PerFrame<std::vector<GpuBuffer>> deformedBLASBuffers;
    PerFrame<std::vector<vk::raii::AccelerationStructureKHR>> deformedBLAS;
    PerFrame<GpuBuffer> deformedScratch;
    std::vector<uint32_t> deformedInstanceIndices;
    // Each slot's refits as they are recorded every frame, with the geometries they point into.
    struct DeformedRefits {
        std::vector<vk::AccelerationStructureGeometryKHR> geometries;
        std::vector<vk::AccelerationStructureBuildGeometryInfoKHR> builds;
    };
    PerFrame<DeformedRefits> deformedRefits;
    std::vector<vk::AccelerationStructureBuildRangeInfoKHR> deformedRanges; // the same in every slot
    std::vector<const vk::AccelerationStructureBuildRangeInfoKHR*> deformedRangePointers;
};
