/*
 * Computes skinned and morphed vertices with one compute dispatch per job in a layout derived from
 * the scene. The constructor uploads the job, influence and delta lists once, then gives each
 * frame slot its own mapped matrices and weights and a descriptor set that joins them to that
 * slot's vertex list. Each frame, updateFrame rewrites the slot's mapped data, and record binds
 * the slot's set, dispatches the jobs and closes with a barrier. The device must be done with a
 * slot before updateFrame touches it again.
 */
#include "DeformationPass.h"

#include "StorageLists.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Length of the set layout, of the infos and of the writes; a binding's number is its position in
// infos.
constexpr uint32_t BINDINGS = 6;

} // namespace

DeformationPass::DeformationPass(VulkanContext& context, BufferManager& buffers, const Scene& scene,
                                 const PerFrame<GpuBuffer>& slotVertices, vk::DeviceSize vertexBytes)
    : layout(deformationLayout(scene))
{
    // The ranges are checked before any buffer is created, with the same roomFor sizes the buffers
    // get below, so what passes here is what VK_WHOLE_SIZE later binds.
    const uint64_t limit = context.getPhysicalDevice().getProperties().limits.maxStorageBufferRange;
    const std::pair<const char*, uint64_t> lists[] = {
        {"deformation job", roomFor<DeformJob>(layout.jobs.size())},
        {"joint influence", roomFor<VertexInfluence>(layout.influences.size())},
        {"morph delta", roomFor<MorphDelta>(layout.deltas.size())},
        {"joint matrix", roomFor<Mat4>(layout.matrixCount)},
        {"morph weight", roomFor<float>(layout.weightCount)},
    };
    for (const auto& [list, bytes] : lists) {
        requireStorageRange(limit, list, bytes);
    }
    const vk::raii::Device& device = context.getDevice();
    const auto storage = vk::BufferUsageFlagBits::eStorageBuffer;
    jobs = buffers.createDeviceBuffer(roomFor<DeformJob>(layout.jobs.size()), storage, layout.jobs.data());
    // A scene that only morphs has no influences, and one that only skins has no deltas, yet their
    // bindings still need a buffer. Null is passed then because data() of an empty vector is
    // unspecified.
    influences = buffers.createDeviceBuffer(roomFor<VertexInfluence>(layout.influences.size()), storage,
                                            layout.influences.empty() ? nullptr : layout.influences.data());
    deltas = buffers.createDeviceBuffer(roomFor<MorphDelta>(layout.deltas.size()), storage,
                                        layout.deltas.empty() ? nullptr : layout.deltas.data());
    // Matrices and weights change while another frame may be in flight, hence one pair per slot.
    // Filling them here gives each slot valid contents before its first updateFrame from outside.
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        matrices[slot] = buffers.createMappedBuffer(roomFor<Mat4>(layout.matrixCount), storage);
        weights[slot] = buffers.createMappedBuffer(roomFor<float>(layout.weightCount), storage);
        updateFrame(scene, slot);
    }

    const auto compute = vk::ShaderStageFlagBits::eCompute;
    std::array<vk::DescriptorSetLayoutBinding, BINDINGS> bindings;
    for (uint32_t b = 0; b < BINDINGS; ++b) {
        bindings[b] = vk::DescriptorSetLayoutBinding(b, vk::DescriptorType::eStorageBuffer, 1, compute);
    }
    setLayout = vk::raii::DescriptorSetLayout(device, vk::DescriptorSetLayoutCreateInfo({}, bindings));
    const vk::DescriptorPoolSize poolSize(vk::DescriptorType::eStorageBuffer, BINDINGS * MAX_FRAMES_IN_FLIGHT);
    // vk::raii::DescriptorSet frees itself on destruction, which Vulkan allows only for a pool
    // with this flag. The sets are declared after the pool, so they go first.
    pool = vk::raii::DescriptorPool(device,
                                    vk::DescriptorPoolCreateInfo(vk::DescriptorPoolCreateFlagBits::eFreeDescriptorSet,
                                                                 MAX_FRAMES_IN_FLIGHT, poolSize));
    // One layout handle per slot, written out for two slots: raising MAX_FRAMES_IN_FLIGHT means
    // extending this list, or the rest stay null handles.
    const std::array<vk::DescriptorSetLayout, MAX_FRAMES_IN_FLIGHT> layouts = {*setLayout, *setLayout};
    sets = vk::raii::DescriptorSets(device, vk::DescriptorSetAllocateInfo(*pool, layouts));
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        // In binding order: the first three buffers are shared by the slots, the last three belong
        // to this one. The writes below point into this array, so it must outlive
        // updateDescriptorSets.
        const std::array<vk::DescriptorBufferInfo, BINDINGS> infos = {
            vk::DescriptorBufferInfo(*jobs.buffer, 0, VK_WHOLE_SIZE),
            vk::DescriptorBufferInfo(*influences.buffer, 0, VK_WHOLE_SIZE),
            vk::DescriptorBufferInfo(*deltas.buffer, 0, VK_WHOLE_SIZE),
            vk::DescriptorBufferInfo(*matrices[slot].buffer, 0, VK_WHOLE_SIZE),
            vk::DescriptorBufferInfo(*weights[slot].buffer, 0, VK_WHOLE_SIZE),
            vk::DescriptorBufferInfo(*slotVertices[slot].buffer, 0, vertexBytes),
        };
        std::array<vk::WriteDescriptorSet, BINDINGS> writes;
        for (uint32_t b = 0; b < BINDINGS; ++b) {
            writes[b] = vk::WriteDescriptorSet(*sets[slot], b, 0, vk::DescriptorType::eStorageBuffer, {}, infos[b]);
        }
        device.updateDescriptorSets(writes, {});
    }

    const vk::PushConstantRange push(compute, 0, sizeof(DeformPushConstants));
    pipelineLayout = vk::raii::PipelineLayout(device, vk::PipelineLayoutCreateInfo({}, *setLayout, push));
    stage = createShaderStage(device, compute, "shaders/deform.comp.spv");
    pipeline = vk::raii::Pipeline(device, nullptr, vk::ComputePipelineCreateInfo({}, stage.stageInfo, *pipelineLayout));
}

// Writes straight into mapped memory with no copy command, so it takes effect for the slot's next
// submission without being recorded.
void DeformationPass::updateFrame(const Scene& scene, uint32_t slot)
{
    writeDeformationFrame(scene, layout, matrices[slot].as<Mat4>(), weights[slot].as<float>());
}

// Must be recorded outside a render pass, where Vulkan forbids dispatches, and before any command
// that reads the slot's deformed vertices.
void DeformationPass::record(const vk::raii::CommandBuffer& commandBuffer, uint32_t slot) const
{
    commandBuffer.bindPipeline(vk::PipelineBindPoint::eCompute, *pipeline);
    commandBuffer.bindDescriptorSets(vk::PipelineBindPoint::eCompute, *pipelineLayout, DEFORM_SET, *sets[slot], {});
    // The push constant carries only the job's index, and the jobs themselves stay in binding 0.
    // No barrier separates the dispatches, because each writes its own vertex range.
    for (uint32_t j = 0; j < layout.jobs.size(); ++j) {
        const DeformPushConstants push{j};
        commandBuffer.pushConstants<DeformPushConstants>(*pipelineLayout, vk::ShaderStageFlagBits::eCompute, 0, push);
        // Rounds up so that a partial last group still runs: with groups of 64, 65 vertices give
        // (65 + 63) / 64 = 2 groups.
        commandBuffer.dispatch((layout.jobs[j].vertexCount + DEFORM_GROUP_SIZE - 1) / DEFORM_GROUP_SIZE, 1, 1);
    }
    using Stage = vk::PipelineStageFlagBits;
    using Access = vk::AccessFlagBits;
    // eShaderRead serves two stages: fragment shaders, and acceleration-structure builds, which
    // read their input vertices under that access. It must stay even if fragment shaders stop
    // reading the list.
    const vk::MemoryBarrier written(Access::eShaderWrite, Access::eVertexAttributeRead |
                                                              Access::eAccelerationStructureReadKHR |
                                                              Access::eShaderRead);
    commandBuffer.pipelineBarrier(Stage::eComputeShader,
                                  Stage::eVertexInput | Stage::eAccelerationStructureBuildKHR | Stage::eFragmentShader,
                                  {}, written, {}, {});
}
