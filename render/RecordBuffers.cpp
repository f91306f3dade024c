/*
 * Sizes, creates and refills the buffers that hold a scene's records on the GPU. An upload fills
 * the device-local lists and gives each frame slot its own mapped buffers; after that, updateFrame
 * rewrites the mapped contents of one slot, so the GPU must be done with that slot. The camera
 * history, record copies and draw lists are members because they carry per-slot state from one
 * call to the next.
 */
#include "RecordBuffers.h"

#include "StorageLists.h"
#include "TriangleOrder.h"

#include <algorithm>
#include <cstring>

RecordBuffers::RecordBuffers(VulkanContext& context_, BufferManager& buffers_) : context(context_), buffers(buffers_) {}

void RecordBuffers::checkLimits(const Scene& scene) const
{
    // The limit is the largest range one storage descriptor may cover, so each list is measured by
    // itself and not as part of a total.
    const uint64_t limit = context.getPhysicalDevice().getProperties().limits.maxStorageBufferRange;
    auto check = [limit](const char* list, uint64_t bytes) { requireStorageRange(limit, list, bytes); };
    check("vertex", listBytes(scene.vertices));
    check("index", listBytes(scene.indices));
    check("instance", listBytes(scene.instances));
    check("primitive", listBytes(scene.primitives));
    check("material", listBytes(scene.materials));
    check("point light", listBytes(scene.pointLights));
    check("spot light", listBytes(scene.spotLights));
}

namespace {

// Null for an empty list: nothing to upload into its one-record room.
template <typename T>
const void* contents(const std::vector<T>& list)
{
    // data() of an empty vector may be non-null, so the null is made explicit.
    return list.empty() ? nullptr : list.data();
}

} // namespace

void RecordBuffers::upload(const Scene& scene)
{
    // Acceleration structure builds take their input by device address, so both of those usages
    // have to be declared when the buffer is created.
    const auto geometryUsage = vk::BufferUsageFlagBits::eTransferDst | vk::BufferUsageFlagBits::eStorageBuffer |
                               vk::BufferUsageFlagBits::eShaderDeviceAddress |
                               vk::BufferUsageFlagBits::eAccelerationStructureBuildInputReadOnlyKHR;
    vertices = buffers.createDeviceBuffer(
        listBytes(scene.vertices), geometryUsage | vk::BufferUsageFlagBits::eVertexBuffer, contents(scene.vertices));
    // Each slot gets its own vertex copy, because one frame may still be reading its vertices
    // while the next is deformed. The copies start as the rest vertices, so ranges that are not
    // deformed are already right.
    if (!scene.deformedInstances.empty()) {
        for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
            slotVertices[slot] = buffers.createDeviceBuffer(listBytes(scene.vertices),
                                                            geometryUsage | vk::BufferUsageFlagBits::eVertexBuffer |
                                                                vk::BufferUsageFlagBits::eTransferSrc,
                                                            scene.vertices.data());
        }
        deformationPass =
            std::make_unique<DeformationPass>(context, buffers, scene, slotVertices, listRange(scene.vertices));
    }
    const std::vector<uint32_t> rayIndices = rayFriendlyIndices(scene);
    indices = buffers.createDeviceBuffer(listBytes(rayIndices), geometryUsage | vk::BufferUsageFlagBits::eIndexBuffer,
                                         contents(rayIndices));

    const auto storage = vk::BufferUsageFlagBits::eStorageBuffer;
    createSlotBuffers(sizeof(CameraUniforms), vk::BufferUsageFlagBits::eUniformBuffer, uniforms);
    createSlotBuffers(listBytes(scene.instances), storage, instances, contents(scene.instances));
    primitives = buffers.createDeviceBuffer(listBytes(scene.primitives), storage, contents(scene.primitives));
    extraRecords = buffers.createDeviceBuffer(listBytes(scene.extraRecords), storage, contents(scene.extraRecords));
    createSlotBuffers(listBytes(scene.materials), storage, materials, contents(scene.materials));

    // Created without initial data: the loop below fills each slot through the same path as later
    // frames.
    createSlotBuffers(listBytes(scene.pointLights), storage, pointLights);
    createSlotBuffers(listBytes(scene.spotLights), storage, spotLights);
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        updateLights(scene, slot);
    }

    // The lists are reset to the new instance count before any slot's commands are built. The
    // buffer has room for one command per instance but never fewer than one, since Vulkan forbids
    // zero-sized buffers: 0 instances give room for 1, 40 give room for 40.
    drawLists.reset(static_cast<uint32_t>(scene.instances.size()));
    createSlotBuffers(sizeof(DrawIndexedIndirectCommand) * std::max<size_t>(scene.instances.size(), 1),
                      vk::BufferUsageFlagBits::eIndirectBuffer | vk::BufferUsageFlagBits::eTransferDst, indirect);
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        buildDrawCommands(scene, slot);
    }
}

void RecordBuffers::createSlotBuffers(vk::DeviceSize size, vk::BufferUsageFlags usage, PerFrame<MappedBuffer>& slots,
                                      const void* data)
{
    for (MappedBuffer& slot : slots) {
        slot = MappedBuffer{};
    }
    for (MappedBuffer& slot : slots) {
        slot = buffers.createMappedBuffer(size, usage, data);
    }
}

void RecordBuffers::updateFrame(const Scene& scene, float time, uint32_t frameIndex, Vec2 frameOffset)
{
    // The history returns a value, so the view is set in this local copy before the whole block
    // goes to mapped memory.
    CameraUniforms camera = cameraHistory.update(scene, time, frameIndex, frameOffset);
    camera.debugView = static_cast<uint32_t>(debugView);
    std::memcpy(uniforms[frameIndex].mapped, &camera, sizeof(camera));
    recordCopies.updateInstances(scene, frameIndex, instances[frameIndex].as<MeshInstance>());
    if (deformationPass) {
        deformationPass->updateFrame(scene, frameIndex);
    }
    updateLights(scene, frameIndex);
    buildDrawCommands(scene, frameIndex);
}

void RecordBuffers::updateLights(const Scene& scene, uint32_t frameIndex)
{
    recordCopies.updateLights(scene, frameIndex, pointLights[frameIndex].as<PointLight>(),
                              spotLights[frameIndex].as<SpotLight>());
}

void RecordBuffers::buildDrawCommands(const Scene& scene, uint32_t frameIndex)
{
    drawLists.buildDrawCommands(scene, frameIndex, indirect[frameIndex].as<DrawIndexedIndirectCommand>());
}
