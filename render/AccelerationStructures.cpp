/*
 * Builds the ray tracing structures of a scene on the GPU and keeps the moving ones current. Each
 * primitive gets one bottom-level structure from the rest vertices, and each deformed instance one
 * more per frame slot. Instance records point at these by address, and each slot's top-level
 * structure is built from its own copy of the records. During a frame, recordDeformedRefits comes
 * before updateTLAS, whose barrier makes the refitted boxes visible to the top-level update. Both
 * work only on the slot they are given, so a frame in flight keeps its own structures.
 */
#include "AccelerationStructures.h"

#include "AccelerationInstances.h"
#include "InstanceOrder.h"

#include <algorithm>
#include <cstring>

namespace {

// Vulkan allows no zero-sized buffer; an empty build may report size 0.
constexpr vk::DeviceSize MIN_AS_BUFFER_SIZE = 256;

// Raises small sizes only: 0 becomes 256 and 4096 stays 4096.
vk::DeviceSize atLeastMinimum(vk::DeviceSize size) { return std::max(size, MIN_AS_BUFFER_SIZE); }

const auto AS_STORAGE_USAGE = vk::BufferUsageFlagBits::eAccelerationStructureStorageKHR |
                              vk::BufferUsageFlagBits::eShaderDeviceAddress |
                              vk::BufferUsageFlagBits::eAccelerationStructureBuildInputReadOnlyKHR;
// Builds reach their scratch memory by address and write it as a storage buffer, hence both flags.
const auto SCRATCH_USAGE = vk::BufferUsageFlagBits::eStorageBuffer | vk::BufferUsageFlagBits::eShaderDeviceAddress;

// VK_FALSE says the address leads to a packed array of records, not to an array of pointers. How
// many records to read is given by the build range.
vk::AccelerationStructureGeometryKHR instancesGeometry(vk::DeviceAddress instanceData)
{
    vk::AccelerationStructureGeometryInstancesDataKHR instances(VK_FALSE, instanceData);
    return vk::AccelerationStructureGeometryKHR(vk::GeometryTypeKHR::eInstances, instances);
}

// A primitive's triangles in the vertex list at `vertexAddress`. Positions are the first field
// of each 48-byte vertex; indices are local to the primitive, matching vertex data that starts
// at its first vertex. Opaque materials let rays skip the any-hit test.
vk::AccelerationStructureGeometryKHR trianglesGeometry(const Scene& scene, const MeshPrimitive& primitive,
                                                       vk::DeviceAddress vertexAddress, vk::DeviceAddress indexAddress)
{
    // The primitive's place in the shared buffers goes into the addresses: a vertexOffset of 100
    // starts 4800 bytes in, and a firstIndex of 36 starts 144 bytes in. The cast expects
    // vertexOffset not to be negative.
    const vk::AccelerationStructureGeometryTrianglesDataKHR triangles(
        vk::Format::eR32G32B32Sfloat,
        vertexAddress + vk::DeviceSize{static_cast<uint32_t>(primitive.vertexOffset)} * sizeof(Vertex), sizeof(Vertex),
        primitive.vertexCount, vk::IndexType::eUint32,
        indexAddress + vk::DeviceSize{primitive.firstIndex} * sizeof(uint32_t));
    return vk::AccelerationStructureGeometryKHR(vk::GeometryTypeKHR::eTriangles, triangles,
                                                opaqueGeometry(scene, primitive)
                                                    ? vk::GeometryFlagsKHR(vk::GeometryFlagBitsKHR::eOpaque)
                                                    : vk::GeometryFlagsKHR{});
}

} // namespace

// Only keeps the references, so all three objects must outlive this one. Nothing exists on the GPU
// until build runs.
AccelerationStructures::AccelerationStructures(VulkanContext& context_, CommandManager& commands_,
                                               BufferManager& buffers_)
    : context(context_),
      commands(commands_),
      buffers(buffers_)
{
}

// The order is fixed. The instance records take addresses from both kinds of bottom-level
// structure, so those must exist first, and the top-level build reads the buffers and the count
// that createTLASInstances leaves.
void AccelerationStructures::build(const Scene& scene, const RecordBuffers& records)
{
    createBLAS(scene, records);
    createDeformedBLAS(scene, records);
    createTLASInstances(scene);
    createTLAS();
}

// The buffer must have been created with the device-address usage, and that includes the vertex
// and index buffers that come in from outside.
vk::DeviceAddress AccelerationStructures::bufferAddress(const vk::raii::Buffer& buffer) const
{
    return context.getDevice().getBufferAddress(vk::BufferDeviceAddressInfo(*buffer));
}

// Builds one structure per primitive, in scene order, so a primitive's index is also its index in
// primitiveBLAS; createTLASInstances relies on that. Instances of the same primitive share the
// structure. No update flag is set, since rest vertices don't move.
void AccelerationStructures::createBLAS(const Scene& scene, const RecordBuffers& records)
{
    const vk::DeviceAddress vertexAddress = bufferAddress(records.restVertexBuffer());
    const vk::DeviceAddress indexAddress = bufferAddress(records.indexBuffer());
    blasBuffers.reserve(scene.primitives.size());
    primitiveBLAS.reserve(scene.primitives.size());

    for (const MeshPrimitive& primitive : scene.primitives) {
        const vk::AccelerationStructureGeometryKHR geometry =
            trianglesGeometry(scene, primitive, vertexAddress, indexAddress);
        vk::AccelerationStructureBuildGeometryInfoKHR build(vk::AccelerationStructureTypeKHR::eBottomLevel, {},
                                                            vk::BuildAccelerationStructureModeKHR::eBuild, nullptr,
                                                            nullptr, geometry);
        // Three indices make a triangle, so 36 indices give 12.
        const uint32_t triangleCount = primitive.indexCount / 3;
        // The size query looks at type, flags, geometry and count, not at the destination or
        // scratch address, so those can be filled in afterwards.
        const auto sizes = context.getDevice().getAccelerationStructureBuildSizesKHR(
            vk::AccelerationStructureBuildTypeKHR::eDevice, build, triangleCount);

        // Scratch is needed only while the build runs and is released at the end of this
        // iteration, so the GPU must be done with it when executeSingleTimeCommands returns.
        const GpuBuffer scratch = buffers.createDeviceBuffer(atLeastMinimum(sizes.buildScratchSize), SCRATCH_USAGE);
        const vk::DeviceSize storageSize = atLeastMinimum(sizes.accelerationStructureSize);
        blasBuffers.push_back(buffers.createDeviceBuffer(storageSize, AS_STORAGE_USAGE));
        primitiveBLAS.emplace_back(context.getDevice(), vk::AccelerationStructureCreateInfoKHR(
                                                            {}, *blasBuffers.back().buffer, 0, storageSize,
                                                            vk::AccelerationStructureTypeKHR::eBottomLevel));

        build.dstAccelerationStructure = *primitiveBLAS.back();
        build.scratchData.deviceAddress = bufferAddress(scratch.buffer);
        // All offsets are 0 because trianglesGeometry has already moved the addresses to the
        // primitive's own data.
        const vk::AccelerationStructureBuildRangeInfoKHR range(triangleCount, 0, 0, 0);
        commands.executeSingleTimeCommands(
            [&](vk::CommandBuffer cb) { cb.buildAccelerationStructuresKHR(build, &range); });
    }
}

// Gives each deformed instance a structure of its own in every frame slot, built from that slot's
// vertex buffer. One job number runs through all the lists: job 2 means the third deformed
// instance, its range, its geometry, its build info and its structure. Builds and ranges are kept
// as members because recordDeformedRefits submits them again each frame.
void AccelerationStructures::createDeformedBLAS(const Scene& scene, const RecordBuffers& records)
{
    // Nothing is added to the job lists here, so in a scene without deformation the per-frame
    // refit has no work.
    if (!records.deformation()) {
        return;
    }
    deformedInstanceIndices.clear();
    deformedRanges.clear();
    std::vector<const MeshPrimitive*> primitives;
    for (const DeformedInstance& deformed : scene.deformedInstances) {
        deformedInstanceIndices.push_back(deformed.instance);
        primitives.push_back(&scene.primitives[scene.instances[deformed.instance].primitiveIndex]);
        deformedRanges.emplace_back(primitives.back()->indexCount / 3, 0, 0, 0);
    }
    // Pointers are taken only once deformedRanges is complete, because a growing vector moves its
    // elements. The list must not change afterwards either, as these pointers are used in every
    // frame.
    deformedRangePointers.clear();
    for (const vk::AccelerationStructureBuildRangeInfoKHR& range : deformedRanges) {
        deformedRangePointers.push_back(&range);
    }
    // Each build's scratch address has to be a multiple of this device limit, which matters here
    // because many builds share one buffer.
    const vk::DeviceSize alignment =
        context.getPhysicalDevice()
            .getProperties2<vk::PhysicalDeviceProperties2, vk::PhysicalDeviceAccelerationStructurePropertiesKHR>()
            .get<vk::PhysicalDeviceAccelerationStructurePropertiesKHR>()
            .minAccelerationStructureScratchOffsetAlignment;
    // Rounds up to the next multiple: with an alignment of 128, 300 becomes 384 and 256 stays 256.
    auto aligned = [alignment](vk::DeviceSize size) { return (size + alignment - 1) / alignment * alignment; };
    const vk::DeviceAddress indexAddress = bufferAddress(records.indexBuffer());

    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        // The build infos point into the geometry list, so it is filled first and never grows.
        DeformedRefits& refits = deformedRefits[slot];
        refits.geometries.clear();
        refits.builds.clear();
        const vk::DeviceAddress vertexAddress = bufferAddress(records.vertexBuffer(slot));
        for (const MeshPrimitive* primitive : primitives) {
            refits.geometries.push_back(trianglesGeometry(scene, *primitive, vertexAddress, indexAddress));
        }
        std::vector<vk::DeviceSize> scratchOffsets;
        vk::DeviceSize scratchTotal = 0;
        for (size_t job = 0; job < primitives.size(); ++job) {
            // Refitted every frame: a refit keeps the tree and only moves its boxes.
            refits.builds.emplace_back(vk::AccelerationStructureTypeKHR::eBottomLevel,
                                       vk::BuildAccelerationStructureFlagBitsKHR::eAllowUpdate |
                                           vk::BuildAccelerationStructureFlagBitsKHR::ePreferFastBuild,
                                       vk::BuildAccelerationStructureModeKHR::eBuild, nullptr, nullptr, 1,
                                       &refits.geometries[job]);
            const auto sizes = context.getDevice().getAccelerationStructureBuildSizesKHR(
                vk::AccelerationStructureBuildTypeKHR::eDevice, refits.builds.back(),
                deformedRanges[job].primitiveCount);
            // Each job gets its own stretch of scratch, since builds in one command may run at the
            // same time. With an alignment of 128, jobs needing 300 and 1000 bytes start at 0 and
            // 384, for a total of 1408. The larger of the build and update sizes is taken because
            // the refits reuse the same stretch.
            scratchOffsets.push_back(scratchTotal);
            scratchTotal += aligned(atLeastMinimum(std::max(sizes.buildScratchSize, sizes.updateScratchSize)));

            const vk::DeviceSize storageSize = atLeastMinimum(sizes.accelerationStructureSize);
            deformedBLASBuffers[slot].push_back(buffers.createDeviceBuffer(storageSize, AS_STORAGE_USAGE));
            deformedBLAS[slot].emplace_back(
                context.getDevice(),
                vk::AccelerationStructureCreateInfoKHR({}, *deformedBLASBuffers[slot].back().buffer, 0, storageSize,
                                                       vk::AccelerationStructureTypeKHR::eBottomLevel));
        }
        deformedScratch[slot] = buffers.createDeviceBuffer(atLeastMinimum(scratchTotal), SCRATCH_USAGE);
        const vk::DeviceAddress scratch = bufferAddress(deformedScratch[slot].buffer);
        // This needs a second pass because the buffer's address is known only after every job's
        // scratch has been added up.
        for (size_t job = 0; job < refits.builds.size(); ++job) {
            refits.builds[job].dstAccelerationStructure = *deformedBLAS[slot][job];
            refits.builds[job].scratchData.deviceAddress = scratch + scratchOffsets[job];
        }
        commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) {
            cb.buildAccelerationStructuresKHR(static_cast<uint32_t>(refits.builds.size()), refits.builds.data(),
                                              deformedRangePointers.data());
        });
        // From here on each frame refits the structure in place.
        for (size_t job = 0; job < refits.builds.size(); ++job) {
            // An update has to repeat the flags, geometry layout and triangle counts of the first
            // build, so only the mode and the source change. With source and destination the same,
            // no second structure is needed.
            refits.builds[job].mode = vk::BuildAccelerationStructureModeKHR::eUpdate;
            refits.builds[job].srcAccelerationStructure = *deformedBLAS[slot][job];
        }
    }
}

// Submits the updates prepared by createDeformedBLAS for this slot. It records no barrier of its
// own: the slot's new vertices must already be visible to the build stage, and the barrier in
// updateTLAS covers what follows.
void AccelerationStructures::recordDeformedRefits(const vk::raii::CommandBuffer& commandBuffer,
                                                  uint32_t frameIndex) const
{
    if (deformedInstanceIndices.empty()) {
        return;
    }
    const DeformedRefits& refits = deformedRefits[frameIndex];
    (*commandBuffer)
        .buildAccelerationStructuresKHR(static_cast<uint32_t>(refits.builds.size()), refits.builds.data(),
                                        deformedRangePointers.data());
}

void AccelerationStructures::createTLASInstances(const Scene& scene)
{
    // The builder splits every range at its middle index without sorting, so the upload order
    // is its tree: instances go up in an order that mirrors that split, and those no ray can
    // hit (mask 0) stay out, since every ray reaching their leaf pays for them.
    const std::vector<uint32_t> order = mirroredInstanceOrder(scene, true);
    // Maps a scene index to its position in the upload, since the two orders differ. With three
    // instances and an order of 2, 0, the map holds 1, NO_RECORD, 0: instance 1 was left out and
    // must be skipped by whoever looks it up.
    instanceRecords.assign(scene.instances.size(), NO_RECORD);
    tlasInstances.clear();
    tlasInstances.reserve(order.size());
    for (const uint32_t i : order) {
        instanceRecords[i] = static_cast<uint32_t>(tlasInstances.size());
        const MeshInstance& instance = scene.instances[i];
        vk::AccelerationStructureInstanceKHR record;
        const TransformRows rows = transformRows(instance.model);
        // Vulkan wants three rows of four, with the translation in the last column; row 1, column
        // 3 comes from value 7.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c)
                record.transform.matrix[r][c] = rows.values[r * 4 + c];
        }
        // This is the scene index, not the upload position, so a hit still leads to the right
        // instance after reordering. The field has 24 bits, which limits a scene to 16777216
        // instances.
        record.instanceCustomIndex = static_cast<uint32_t>(i);
        record.mask = instanceMask(scene, i);
        record.instanceShaderBindingTableRecordOffset = 0;
        // Rays see both faces, whatever the material's sidedness, even if a ray asks for culling.
        record.flags =
            static_cast<VkGeometryInstanceFlagsKHR>(vk::GeometryInstanceFlagBitsKHR::eTriangleFacingCullDisable);
        // Every record first points at the shared rest structure; deformed ones are redirected
        // below. A primitive index out of range throws here instead of giving a bad address.
        record.accelerationStructureReference = context.getDevice().getAccelerationStructureAddressKHR(
            vk::AccelerationStructureDeviceAddressInfoKHR(*primitiveBLAS.at(instance.primitiveIndex)));
        tlasInstances.push_back(record);
    }

    // An empty scene still gets (unused) room for one record: no buffer may be empty.
    const vk::DeviceSize size =
        sizeof(vk::AccelerationStructureInstanceKHR) * std::max<size_t>(tlasInstances.size(), 1);
    for (MappedBuffer& slotData : instanceData) {
        slotData = MappedBuffer{};
    }
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        instanceData[slot] = buffers.createMappedBuffer(
            size,
            vk::BufferUsageFlagBits::eAccelerationStructureBuildInputReadOnlyKHR |
                vk::BufferUsageFlagBits::eShaderDeviceAddress | vk::BufferUsageFlagBits::eTransferDst,
            tlasInstances.empty() ? nullptr : tlasInstances.data());
        // A deformed instance points at its own structure of this slot.
        auto* records = instanceData[slot].as<vk::AccelerationStructureInstanceKHR>();
        // Only the slot's mapped copy is changed. The address differs from slot to slot, while
        // tlasInstances is one list for all of them and keeps the rest structure.
        for (size_t job = 0; job < deformedInstanceIndices.size(); ++job) {
            const uint32_t record = instanceRecords[deformedInstanceIndices[job]];
            // A deformed instance that no ray can hit was left out of the upload and has nothing
            // to redirect.
            if (record == NO_RECORD) continue;
            records[record].accelerationStructureReference = context.getDevice().getAccelerationStructureAddressKHR(
                vk::AccelerationStructureDeviceAddressInfoKHR(*deformedBLAS[slot][job]));
        }
    }
}

// Builds one top-level structure per slot over that slot's records. A count of 0 is valid and
// gives a structure that rays simply miss.
void AccelerationStructures::createTLAS()
{
    const auto instanceCount = static_cast<uint32_t>(tlasInstances.size());
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        const vk::AccelerationStructureGeometryKHR geometry =
            instancesGeometry(bufferAddress(instanceData[slot].buffer));
        // The update flag must be set at the first build, or updateTLAS couldn't refit the
        // structure later.
        vk::AccelerationStructureBuildGeometryInfoKHR build(
            vk::AccelerationStructureTypeKHR::eTopLevel, vk::BuildAccelerationStructureFlagBitsKHR::eAllowUpdate,
            vk::BuildAccelerationStructureModeKHR::eBuild, nullptr, nullptr, geometry);
        const auto sizes = context.getDevice().getAccelerationStructureBuildSizesKHR(
            vk::AccelerationStructureBuildTypeKHR::eDevice, build, instanceCount);

        // Kept for the per-frame refits, so it must hold an update as well as the build.
        tlasScratch[slot] = buffers.createDeviceBuffer(
            atLeastMinimum(std::max(sizes.buildScratchSize, sizes.updateScratchSize)), SCRATCH_USAGE);
        const vk::DeviceSize storageSize = atLeastMinimum(sizes.accelerationStructureSize);
        tlasBuffers[slot] = buffers.createDeviceBuffer(storageSize, AS_STORAGE_USAGE);
        frameTLAS[slot] = vk::raii::AccelerationStructureKHR(
            context.getDevice(), vk::AccelerationStructureCreateInfoKHR({}, *tlasBuffers[slot].buffer, 0, storageSize,
                                                                        vk::AccelerationStructureTypeKHR::eTopLevel));

        build.dstAccelerationStructure = *frameTLAS[slot];
        build.scratchData.deviceAddress = bufferAddress(tlasScratch[slot].buffer);
        const vk::AccelerationStructureBuildRangeInfoKHR range(instanceCount, 0, 0, 0);
        commands.executeSingleTimeCommands(
            [&](vk::CommandBuffer cb) { cb.buildAccelerationStructuresKHR(build, &range); });
    }
}

// Writes new transforms into the slot's records and, if something changed, records a refit of the
// slot's top-level structure. The records are written directly from the CPU, so the GPU must have
// finished the slot's previous frame before this is called.
void AccelerationStructures::updateTLAS(const vk::raii::CommandBuffer& commandBuffer, const Scene& scene,
                                        uint32_t frameIndex)
{
    if (tlasInstances.empty()) return;
    // Transforms go to two places: the list shared by all slots, and this slot's mapped buffer,
    // which is the one the refit reads. instanceRecords tells where each scene instance sits in
    // both.
    writeAnimatedTransforms(scene, tlasInstances.data(), sizeof(vk::AccelerationStructureInstanceKHR), instanceRecords);
    const size_t moved = writeAnimatedTransforms(scene, instanceData[frameIndex].mapped,
                                                 sizeof(vk::AccelerationStructureInstanceKHR), instanceRecords);
    // Deformed instances' structures change every frame even when no transform moves.
    if (moved == 0 && deformedInstanceIndices.empty()) {
        return;
    }

    using Stage = vk::PipelineStageFlagBits;
    using Access = vk::AccessFlagBits;
    // The refit overwrites the structure in place, so fragment shaders that read it earlier must
    // be done first. It also reads the boxes of the bottom-level structures, so the writes of
    // recordDeformedRefits have to be finished and visible.
    const vk::MemoryBarrier before(Access::eShaderRead | Access::eTransferWrite |
                                       Access::eAccelerationStructureWriteKHR,
                                   Access::eAccelerationStructureReadKHR | Access::eAccelerationStructureWriteKHR);
    commandBuffer.pipelineBarrier(Stage::eFragmentShader | Stage::eTransfer | Stage::eAccelerationStructureBuildKHR,
                                  Stage::eAccelerationStructureBuildKHR, {}, before, {}, {});

    const vk::AccelerationStructureGeometryKHR geometry =
        instancesGeometry(bufferAddress(instanceData[frameIndex].buffer));
    // Source and destination are the same structure, so the tree keeps its shape and only the
    // boxes move. The flags and the number of records must match the build in createTLAS, which
    // holds as long as tlasInstances keeps its length.
    vk::AccelerationStructureBuildGeometryInfoKHR build(
        vk::AccelerationStructureTypeKHR::eTopLevel, vk::BuildAccelerationStructureFlagBitsKHR::eAllowUpdate,
        vk::BuildAccelerationStructureModeKHR::eUpdate, *frameTLAS[frameIndex], *frameTLAS[frameIndex], geometry);
    build.scratchData.deviceAddress = bufferAddress(tlasScratch[frameIndex].buffer);
    const vk::AccelerationStructureBuildRangeInfoKHR range(static_cast<uint32_t>(tlasInstances.size()), 0, 0, 0);
    (*commandBuffer).buildAccelerationStructuresKHR(build, &range);

    // Fragment shaders trace against the result, so without this barrier they could read boxes
    // that are still being written. Later builds that read the structure are covered too.
    const vk::MemoryBarrier after(Access::eAccelerationStructureWriteKHR,
                                  Access::eAccelerationStructureReadKHR | Access::eShaderRead);
    commandBuffer.pipelineBarrier(Stage::eAccelerationStructureBuildKHR,
                                  Stage::eAccelerationStructureBuildKHR | Stage::eFragmentShader, {}, after, {}, {});
}
