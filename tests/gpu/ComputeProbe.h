/*
 * Runs a single compute shader against resources chosen by a test. The small factory functions
 * pair a handle with its descriptor type; runComputeProbe turns a span of those pairs into a
 * layout, a descriptor set and a pipeline, dispatches, and waits. It builds these objects for one
 * call and destroys them on return, so calls share only the device, the command manager and the
 * caller's resources. Results come back through whatever buffers the caller bound.
 */
#pragma once

#include "CommandManager.h"
#include "GpuTestEnvironment.h"

#include <cstdint>
#include <span>
#include <vector>

// What one binding of a probe's descriptor set 0 points at: a whole buffer, a top-level
// acceleration structure, or an image (SHADER_READ_ONLY_OPTIMAL) with its sampler.
struct ProbeBinding {
    // Decides which handles below are read: an acceleration structure type reads `structure`, a
    // combined image sampler reads `view` and `sampler`, and any other type is treated as a
    // buffer.
    vk::DescriptorType type;
    vk::Buffer buffer = nullptr;
    vk::AccelerationStructureKHR structure = nullptr;
    vk::ImageView view = nullptr;
    vk::Sampler sampler = nullptr;
};

// These factories fill ProbeBinding by position, so reordering its members means changing them
// too.
inline ProbeBinding storageBinding(vk::Buffer buffer) { return {vk::DescriptorType::eStorageBuffer, buffer}; }
inline ProbeBinding uniformBinding(vk::Buffer buffer) { return {vk::DescriptorType::eUniformBuffer, buffer}; }
inline ProbeBinding structureBinding(vk::AccelerationStructureKHR structure)
{
    return {vk::DescriptorType::eAccelerationStructureKHR, nullptr, structure};
}
inline ProbeBinding textureBinding(vk::ImageView view, vk::Sampler sampler)
{
    return {vk::DescriptorType::eCombinedImageSampler, nullptr, nullptr, view, sampler};
}

// Runs the compute shader at `spirvPath` over `groups` work groups, with `bindings` as set 0
// (binding i = bindings[i]) and `pushConstants`, if any, in one compute push range at offset
// 0; returns after the device has finished.
inline void runComputeProbe(const vk::raii::Device& device, CommandManager& commands, const char* spirvPath,
                            std::span<const ProbeBinding> bindings, uint32_t groups,
                            std::span<const std::byte> pushConstants = {})
{
    const auto compute = vk::ShaderStageFlagBits::eCompute;
    std::vector<vk::DescriptorSetLayoutBinding> layoutBindings;
    std::vector<vk::DescriptorPoolSize> poolSizes;
    // Binding numbers follow span order. A repeated type gives repeated pool entries, which Vulkan
    // adds up: two storage buffers give two entries of 1, room for both.
    for (uint32_t b = 0; b < bindings.size(); ++b) {
        layoutBindings.emplace_back(b, bindings[b].type, 1, compute);
        poolSizes.emplace_back(bindings[b].type, 1);
    }
    vk::raii::DescriptorSetLayout setLayout(device, vk::DescriptorSetLayoutCreateInfo({}, layoutBindings));
    // The free flag is needed because the RAII sets below free themselves individually. They are
    // declared after the pool, so they go before it.
    vk::raii::DescriptorPool pool(
        device, vk::DescriptorPoolCreateInfo(vk::DescriptorPoolCreateFlagBits::eFreeDescriptorSet, 1, poolSizes));
    vk::raii::DescriptorSets sets(device, vk::DescriptorSetAllocateInfo(*pool, *setLayout));

    // Filled before any write points at them: the writes keep their addresses.
    std::vector<vk::DescriptorBufferInfo> bufferInfos(bindings.size());
    std::vector<vk::WriteDescriptorSetAccelerationStructureKHR> structureInfos(bindings.size());
    std::vector<vk::DescriptorImageInfo> imageInfos(bindings.size());
    std::vector<vk::WriteDescriptorSet> writes;
    for (uint32_t b = 0; b < bindings.size(); ++b) {
        vk::WriteDescriptorSet write(*sets[0], b, 0, 1, bindings[b].type);
        // An acceleration structure has no pointer field of its own in the write; Vulkan takes it
        // through the pNext chain.
        if (bindings[b].type == vk::DescriptorType::eAccelerationStructureKHR) {
            structureInfos[b] = vk::WriteDescriptorSetAccelerationStructureKHR(bindings[b].structure);
            write.pNext = &structureInfos[b];
        } else if (bindings[b].type == vk::DescriptorType::eCombinedImageSampler) {
            imageInfos[b] =
                vk::DescriptorImageInfo(bindings[b].sampler, bindings[b].view, vk::ImageLayout::eShaderReadOnlyOptimal);
            write.pImageInfo = &imageInfos[b];
        } else {
            bufferInfos[b] = vk::DescriptorBufferInfo(bindings[b].buffer, 0, VK_WHOLE_SIZE);
            write.pBufferInfo = &bufferInfos[b];
        }
        writes.push_back(write);
    }
    // Must come before the set is bound for the dispatch: the layout has no update-after-bind
    // flag.
    device.updateDescriptorSets(writes, {});

    const std::vector<uint32_t> code = readSpirv(spirvPath);
    vk::raii::ShaderModule module(device, vk::ShaderModuleCreateInfo({}, code));
    // Vulkan wants this size to be a multiple of 4. The range is a named local because layoutInfo
    // stores only its address, and it is attached only when there is data, since a zero-sized
    // range is invalid.
    const vk::PushConstantRange pushRange(compute, 0, static_cast<uint32_t>(pushConstants.size()));
    vk::PipelineLayoutCreateInfo layoutInfo({}, *setLayout);
    if (!pushConstants.empty()) {
        layoutInfo.setPushConstantRanges(pushRange);
    }
    vk::raii::PipelineLayout pipelineLayout(device, layoutInfo);
    vk::raii::Pipeline pipeline(
        device, nullptr,
        vk::ComputePipelineCreateInfo({}, vk::PipelineShaderStageCreateInfo({}, compute, *module, "main"),
                                      *pipelineLayout));
    commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) {
        cb.bindPipeline(vk::PipelineBindPoint::eCompute, *pipeline);
        cb.bindDescriptorSets(vk::PipelineBindPoint::eCompute, *pipelineLayout, 0, *sets[0], {});
        if (!pushConstants.empty()) {
            cb.pushConstants(*pipelineLayout, compute, 0, static_cast<uint32_t>(pushConstants.size()),
                             pushConstants.data());
        }
        // Groups spread along x only: the invocation count is `groups` times the shader's local
        // size.
        cb.dispatch(groups, 1, 1);
    });
}
