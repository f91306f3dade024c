#include "ResourceManager.h"

#include "StorageLists.h"
#include "TriangleOrder.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// The three set layouts of the main pass. The pool is sized from them, so a binding added
// here is counted there.
using DescriptorType = vk::DescriptorType;
constexpr vk::ShaderStageFlags FRAGMENT = vk::ShaderStageFlagBits::eFragment;
constexpr vk::ShaderStageFlags BOTH_STAGES = vk::ShaderStageFlagBits::eVertex | vk::ShaderStageFlagBits::eFragment;
using Binding = vk::DescriptorSetLayoutBinding;

constexpr std::array<Binding, 7> SCENE_BINDINGS = {
    Binding(SCENE_BINDING_CAMERA, DescriptorType::eUniformBuffer, 1, BOTH_STAGES),
    Binding(SCENE_BINDING_TLAS, DescriptorType::eAccelerationStructureKHR, 1, FRAGMENT),
    Binding(SCENE_BINDING_INSTANCES, DescriptorType::eStorageBuffer, 1, BOTH_STAGES),
    Binding(SCENE_BINDING_PRIMITIVES, DescriptorType::eStorageBuffer, 1, FRAGMENT),
    Binding(SCENE_BINDING_EXTRA_RECORDS, DescriptorType::eStorageBuffer, 1, FRAGMENT),
    Binding(SCENE_BINDING_INDICES, DescriptorType::eStorageBuffer, 1, FRAGMENT),
    Binding(SCENE_BINDING_VERTICES, DescriptorType::eStorageBuffer, 1, FRAGMENT),
};
constexpr std::array<Binding, 7> MATERIAL_BINDINGS = {
    Binding(MATERIAL_BINDING_MATERIALS, DescriptorType::eStorageBuffer, 1, FRAGMENT),
    Binding(MATERIAL_BINDING_BASE_COLOR, DescriptorType::eCombinedImageSampler, MAX_TEXTURES_PER_ROLE, FRAGMENT),
    Binding(MATERIAL_BINDING_METALLIC_ROUGHNESS, DescriptorType::eCombinedImageSampler, MAX_TEXTURES_PER_ROLE,
            FRAGMENT),
    Binding(MATERIAL_BINDING_NORMAL, DescriptorType::eCombinedImageSampler, MAX_TEXTURES_PER_ROLE, FRAGMENT),
    Binding(MATERIAL_BINDING_EMISSIVE, DescriptorType::eCombinedImageSampler, MAX_TEXTURES_PER_ROLE, FRAGMENT),
    Binding(MATERIAL_BINDING_OCCLUSION, DescriptorType::eCombinedImageSampler, MAX_TEXTURES_PER_ROLE, FRAGMENT),
    Binding(MATERIAL_BINDING_SKY, DescriptorType::eCombinedImageSampler, 1, FRAGMENT),
};
constexpr std::array<Binding, 2> LIGHT_BINDINGS = {
    Binding(LIGHT_BINDING_POINT, DescriptorType::eStorageBuffer, 1, FRAGMENT),
    Binding(LIGHT_BINDING_SPOT, DescriptorType::eStorageBuffer, 1, FRAGMENT),
};

template <size_t N>
constexpr uint32_t descriptorsOf(const std::array<Binding, N>& layout, DescriptorType type)
{
    uint32_t count = 0;
    for (const Binding& binding : layout) {
        count += binding.descriptorType == type ? binding.descriptorCount : 0;
    }
    return count;
}

// Descriptors of one type in one frame slot's three sets.
constexpr uint32_t slotDescriptors(DescriptorType type)
{
    return descriptorsOf(SCENE_BINDINGS, type) + descriptorsOf(MATERIAL_BINDINGS, type) +
           descriptorsOf(LIGHT_BINDINGS, type);
}

constexpr uint32_t SETS_PER_SLOT = 3; // scene, material, light
constexpr uint32_t SLOT_UNIFORM_BUFFERS = slotDescriptors(DescriptorType::eUniformBuffer);
constexpr uint32_t SLOT_ACCELERATION_STRUCTURES = slotDescriptors(DescriptorType::eAccelerationStructureKHR);
constexpr uint32_t SLOT_IMAGE_SAMPLERS = slotDescriptors(DescriptorType::eCombinedImageSampler);
constexpr uint32_t SLOT_STORAGE_BUFFERS = slotDescriptors(DescriptorType::eStorageBuffer);
static_assert(MAX_FRAMES_IN_FLIGHT * SETS_PER_SLOT == 6);
static_assert(MAX_FRAMES_IN_FLIGHT * SLOT_UNIFORM_BUFFERS == 2);
static_assert(MAX_FRAMES_IN_FLIGHT * SLOT_ACCELERATION_STRUCTURES == 2);
static_assert(MAX_FRAMES_IN_FLIGHT * SLOT_IMAGE_SAMPLERS == 2 * (5 * MAX_TEXTURES_PER_ROLE + 1));
static_assert(MAX_FRAMES_IN_FLIGHT * SLOT_STORAGE_BUFFERS == 16);

} // namespace

ResourceManager::ResourceManager(VulkanContext& context_, CommandManager& commands_, BufferManager& buffers_,
                                 ImageManager& images_, QualitySettings quality_)
    : waitForDeviceIdle([this] { context.getDevice().waitIdle(); }),
      pauseUploads([](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      context(context_),
      commands(commands_),
      buffers(buffers_),
      images(images_),
      quality(quality_)
{
    createDescriptorPool();
    createDescriptorSetLayouts();
    createSamplers();
}

void ResourceManager::createDescriptorPool()
{
    // Every frame slot's worth of the three set layouts.
    using T = DescriptorType;
    const std::array<vk::DescriptorPoolSize, 4> sizes = {
        vk::DescriptorPoolSize(T::eUniformBuffer, MAX_FRAMES_IN_FLIGHT * SLOT_UNIFORM_BUFFERS),
        vk::DescriptorPoolSize(T::eAccelerationStructureKHR, MAX_FRAMES_IN_FLIGHT * SLOT_ACCELERATION_STRUCTURES),
        vk::DescriptorPoolSize(T::eCombinedImageSampler, MAX_FRAMES_IN_FLIGHT * SLOT_IMAGE_SAMPLERS),
        vk::DescriptorPoolSize(T::eStorageBuffer, MAX_FRAMES_IN_FLIGHT * SLOT_STORAGE_BUFFERS),
    };
    // FREE_DESCRIPTOR_SET: every raii set frees itself when destroyed.
    descriptorPool = vk::raii::DescriptorPool(
        context.getDevice(), vk::DescriptorPoolCreateInfo(vk::DescriptorPoolCreateFlagBits::eFreeDescriptorSet |
                                                              vk::DescriptorPoolCreateFlagBits::eUpdateAfterBind,
                                                          MAX_FRAMES_IN_FLIGHT * SETS_PER_SLOT, sizes));
}

void ResourceManager::createDescriptorSetLayouts()
{
    sceneSetLayout =
        vk::raii::DescriptorSetLayout(context.getDevice(), vk::DescriptorSetLayoutCreateInfo({}, SCENE_BINDINGS));

    // Texture elements beyond a list's length (and the sky without a sky) stay unwritten.
    const std::array<vk::DescriptorBindingFlags, 7> materialFlags = {
        vk::DescriptorBindingFlags{},
        vk::DescriptorBindingFlagBits::ePartiallyBound,
        vk::DescriptorBindingFlagBits::ePartiallyBound,
        vk::DescriptorBindingFlagBits::ePartiallyBound,
        vk::DescriptorBindingFlagBits::ePartiallyBound,
        vk::DescriptorBindingFlagBits::ePartiallyBound,
        vk::DescriptorBindingFlagBits::ePartiallyBound,
    };
    const vk::DescriptorSetLayoutBindingFlagsCreateInfo materialFlagsInfo(materialFlags);
    vk::DescriptorSetLayoutCreateInfo materialInfo({}, MATERIAL_BINDINGS);
    materialInfo.pNext = &materialFlagsInfo;
    materialSetLayout = vk::raii::DescriptorSetLayout(context.getDevice(), materialInfo);

    lightSetLayout =
        vk::raii::DescriptorSetLayout(context.getDevice(), vk::DescriptorSetLayoutCreateInfo({}, LIGHT_BINDINGS));
}

void ResourceManager::checkStorageLimits(const Scene& scene) const
{
    const uint64_t limit = context.getPhysicalDevice().getProperties().limits.maxStorageBufferRange;
    auto check = [limit](const char* list, uint64_t bytes) { requireStorageRange(limit, list, bytes); };
    check("vertex", listBytes(scene.vertices));
    check("index", listBytes(scene.indices));
    check("instance", listBytes(scene.instances));
    check("primitive", listBytes(scene.primitives));
    check("material", listBytes(scene.materials));
    check("point light", listBytes(scene.pointLights));
    check("spot light", listBytes(scene.spotLights));

    const std::pair<const char*, size_t> roles[] = {
        {"base colour", scene.baseColorTextures.size()}, {"metallic-roughness", scene.metallicRoughnessTextures.size()},
        {"normal", scene.normalTextures.size()},         {"emissive", scene.emissiveTextures.size()},
        {"occlusion", scene.occlusionTextures.size()},
    };
    for (const auto& [role, count] : roles) {
        if (count > MAX_TEXTURES_PER_ROLE) {
            throw std::runtime_error("Scene has " + std::to_string(count) + " " + role + " textures; at most " +
                                     std::to_string(MAX_TEXTURES_PER_ROLE) + " fit in a role");
        }
    }
}

void ResourceManager::uploadScene(const Scene& scene)
{
    checkStorageLimits(scene);

    // The order matters: the acceleration structures read the geometry buffers, the sets
    // point at everything.
    const auto geometryUsage = vk::BufferUsageFlagBits::eTransferDst | vk::BufferUsageFlagBits::eStorageBuffer |
                               vk::BufferUsageFlagBits::eShaderDeviceAddress |
                               vk::BufferUsageFlagBits::eAccelerationStructureBuildInputReadOnlyKHR;
    buffers.createBuffer(listBytes(scene.vertices), geometryUsage | vk::BufferUsageFlagBits::eVertexBuffer,
                         vk::MemoryPropertyFlagBits::eDeviceLocal, vertexBuffer, vertexBufferMemory,
                         scene.vertices.empty() ? nullptr : scene.vertices.data());
    if (!scene.deformedInstances.empty()) {
        for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
            buffers.createBuffer(listBytes(scene.vertices),
                                 geometryUsage | vk::BufferUsageFlagBits::eVertexBuffer |
                                     vk::BufferUsageFlagBits::eTransferSrc,
                                 vk::MemoryPropertyFlagBits::eDeviceLocal, slotVertexBuffers[slot],
                                 slotVertexMemories[slot], scene.vertices.data());
        }
        deformation =
            std::make_unique<DeformationPass>(context, buffers, scene, slotVertexBuffers, listRange(scene.vertices));
    }
    const std::vector<uint32_t> indices = rayFriendlyIndices(scene);
    buffers.createBuffer(listBytes(indices), geometryUsage | vk::BufferUsageFlagBits::eIndexBuffer,
                         vk::MemoryPropertyFlagBits::eDeviceLocal, indexBuffer, indexBufferMemory,
                         indices.empty() ? nullptr : indices.data());
    createUniformBuffers();
    createInstanceBuffers(scene);
    buffers.createBuffer(listBytes(scene.primitives), vk::BufferUsageFlagBits::eStorageBuffer,
                         vk::MemoryPropertyFlagBits::eDeviceLocal, primitiveBuffer, primitiveBufferMemory,
                         scene.primitives.empty() ? nullptr : scene.primitives.data());
    buffers.createBuffer(listBytes(scene.extraRecords), vk::BufferUsageFlagBits::eStorageBuffer,
                         vk::MemoryPropertyFlagBits::eDeviceLocal, extraRecordsBuffer, extraRecordsBufferMemory,
                         scene.extraRecords.empty() ? nullptr : scene.extraRecords.data());
    createMaterialBuffers(scene);
    createLightBuffers(scene);
    createIndirectBuffers(scene);
    uploadTextures(scene);
    uploadSkyTexture(scene);
    createBLAS(scene);
    createDeformedBLAS(scene);
    createTLASInstances(scene);
    createTLAS();
    createSceneSets(scene);
    createMaterialSets(scene);
    createLightSets(scene);
}

void ResourceManager::createMappedBuffers(vk::DeviceSize size, vk::BufferUsageFlags usage,
                                          PerFrame<vk::raii::Buffer>& slotBuffers,
                                          PerFrame<vk::raii::DeviceMemory>& memories, PerFrame<void*>& mapped)
{
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        mapped[slot] = nullptr;
        memories[slot] = nullptr;
        slotBuffers[slot] = nullptr;
    }
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        buffers.createBuffer(size, usage, HOST_MEMORY, slotBuffers[slot], memories[slot]);
        mapped[slot] = memories[slot].mapMemory(0, size);
    }
}

void ResourceManager::createUniformBuffers()
{
    createMappedBuffers(sizeof(CameraUniforms), vk::BufferUsageFlagBits::eUniformBuffer, uniformBuffers,
                        uniformBufferMemories, uniformBuffersMapped);
}

void ResourceManager::createInstanceBuffers(const Scene& scene)
{
    createMappedBuffers(listBytes(scene.instances), vk::BufferUsageFlagBits::eStorageBuffer, instanceBuffers,
                        instanceBufferMemories, instanceBuffersMapped);
    for (void* mapped : instanceBuffersMapped) {
        if (!scene.instances.empty()) {
            std::memcpy(mapped, scene.instances.data(), scene.instances.size() * sizeof(MeshInstance));
        }
    }
}

void ResourceManager::createMaterialBuffers(const Scene& scene)
{
    createMappedBuffers(listBytes(scene.materials), vk::BufferUsageFlagBits::eStorageBuffer, materialBuffers,
                        materialBufferMemories, materialBuffersMapped);
    for (void* mapped : materialBuffersMapped) {
        if (!scene.materials.empty()) {
            std::memcpy(mapped, scene.materials.data(), scene.materials.size() * sizeof(Material));
        }
    }
}

void ResourceManager::createLightBuffers(const Scene& scene)
{
    createMappedBuffers(listBytes(scene.pointLights), vk::BufferUsageFlagBits::eStorageBuffer, pointLightBuffers,
                        pointLightBufferMemories, pointLightBuffersMapped);
    createMappedBuffers(listBytes(scene.spotLights), vk::BufferUsageFlagBits::eStorageBuffer, spotLightBuffers,
                        spotLightBufferMemories, spotLightBuffersMapped);
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        updateLights(scene, slot);
    }
}

void ResourceManager::createIndirectBuffers(const Scene& scene)
{
    drawLists.reset(static_cast<uint32_t>(scene.instances.size()));
    createMappedBuffers(sizeof(DrawIndexedIndirectCommand) * std::max<size_t>(scene.instances.size(), 1),
                        vk::BufferUsageFlagBits::eIndirectBuffer | vk::BufferUsageFlagBits::eTransferDst,
                        indirectBuffers, indirectBufferMemories, indirectBuffersMapped);
    indirectBuffersCreated = true;
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        buildDrawCommands(scene, slot);
    }
}

std::vector<vk::raii::DescriptorSet> ResourceManager::allocateSets(const vk::raii::DescriptorSetLayout& layout)
{
    const std::array<vk::DescriptorSetLayout, MAX_FRAMES_IN_FLIGHT> layouts = {*layout, *layout};
    return vk::raii::DescriptorSets(context.getDevice(), vk::DescriptorSetAllocateInfo(*descriptorPool, layouts));
}

void ResourceManager::createSceneSets(const Scene& scene)
{
    sceneSets.clear();
    sceneSets = allocateSets(sceneSetLayout);
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        const vk::DescriptorBufferInfo camera(*uniformBuffers[slot], 0, sizeof(CameraUniforms));
        const vk::DescriptorBufferInfo instances(*instanceBuffers[slot], 0, listRange(scene.instances));
        const vk::DescriptorBufferInfo primitives(*primitiveBuffer, 0, listRange(scene.primitives));
        const vk::DescriptorBufferInfo extras(*extraRecordsBuffer, 0, listRange(scene.extraRecords));
        const vk::DescriptorBufferInfo indices(*indexBuffer, 0, listRange(scene.indices));
        const vk::DescriptorBufferInfo vertices(*getVertexBuffer(slot), 0, listRange(scene.vertices));
        const vk::AccelerationStructureKHR tlas = *frameTLAS[slot];
        const vk::WriteDescriptorSetAccelerationStructureKHR tlasWrite(tlas);

        const vk::DescriptorSet set = *sceneSets[slot];
        using T = vk::DescriptorType;
        vk::WriteDescriptorSet tlasDescriptor(set, SCENE_BINDING_TLAS, 0, 1, T::eAccelerationStructureKHR);
        tlasDescriptor.pNext = &tlasWrite;
        const std::array<vk::WriteDescriptorSet, 7> writes = {
            vk::WriteDescriptorSet(set, SCENE_BINDING_CAMERA, 0, T::eUniformBuffer, {}, camera),
            tlasDescriptor,
            vk::WriteDescriptorSet(set, SCENE_BINDING_INSTANCES, 0, T::eStorageBuffer, {}, instances),
            vk::WriteDescriptorSet(set, SCENE_BINDING_PRIMITIVES, 0, T::eStorageBuffer, {}, primitives),
            vk::WriteDescriptorSet(set, SCENE_BINDING_EXTRA_RECORDS, 0, T::eStorageBuffer, {}, extras),
            vk::WriteDescriptorSet(set, SCENE_BINDING_INDICES, 0, T::eStorageBuffer, {}, indices),
            vk::WriteDescriptorSet(set, SCENE_BINDING_VERTICES, 0, T::eStorageBuffer, {}, vertices),
        };
        context.getDevice().updateDescriptorSets(writes, {});
    }
}

void ResourceManager::createMaterialSets(const Scene& scene)
{
    materialSets.clear();
    materialSets = allocateSets(materialSetLayout);

    const std::pair<uint32_t, std::pair<const vk::raii::Sampler*, const std::vector<GpuTexture>*>> roles[] = {
        {MATERIAL_BINDING_BASE_COLOR, {&baseColorSampler, &gpuBaseColorTextures}},
        {MATERIAL_BINDING_METALLIC_ROUGHNESS, {&metallicRoughnessSampler, &gpuMetallicRoughnessTextures}},
        {MATERIAL_BINDING_NORMAL, {&normalSampler, &gpuNormalTextures}},
        {MATERIAL_BINDING_EMISSIVE, {&emissiveSampler, &gpuEmissiveTextures}},
        {MATERIAL_BINDING_OCCLUSION, {&occlusionSampler, &gpuOcclusionTextures}},
    };
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        const vk::DescriptorSet set = *materialSets[slot];
        const vk::DescriptorBufferInfo materials(*materialBuffers[slot], 0, listRange(scene.materials));

        // Image infos first, all of them, so the writes can point at fixed addresses.
        std::vector<vk::DescriptorImageInfo> imageInfos;
        for (const auto& [binding, role] : roles) {
            for (const GpuTexture& texture : *role.second) {
                imageInfos.emplace_back(**role.first, *texture.view, vk::ImageLayout::eShaderReadOnlyOptimal);
            }
        }
        const bool hasSky = *skyTexture.view != vk::ImageView{};
        if (hasSky) {
            imageInfos.emplace_back(*skySampler, *skyTexture.view, vk::ImageLayout::eShaderReadOnlyOptimal);
        }

        std::vector<vk::WriteDescriptorSet> writes;
        writes.emplace_back(set, MATERIAL_BINDING_MATERIALS, 0, vk::DescriptorType::eStorageBuffer, nullptr, materials);
        size_t info = 0;
        for (const auto& [binding, role] : roles) {
            for (uint32_t element = 0; element < role.second->size(); ++element) {
                writes.emplace_back(set, binding, element, 1, vk::DescriptorType::eCombinedImageSampler,
                                    &imageInfos[info++]);
            }
        }
        if (hasSky) {
            writes.emplace_back(set, MATERIAL_BINDING_SKY, 0, 1, vk::DescriptorType::eCombinedImageSampler,
                                &imageInfos[info++]);
        }
        context.getDevice().updateDescriptorSets(writes, {});
    }
}

void ResourceManager::createLightSets(const Scene& scene)
{
    lightSets.clear();
    lightSets = allocateSets(lightSetLayout);
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        const vk::DescriptorSet set = *lightSets[slot];
        // The whole buffer: one record's room even when there are no lights.
        const vk::DescriptorBufferInfo points(*pointLightBuffers[slot], 0, listBytes(scene.pointLights));
        const vk::DescriptorBufferInfo spots(*spotLightBuffers[slot], 0, listBytes(scene.spotLights));
        const std::array<vk::WriteDescriptorSet, 2> writes = {
            vk::WriteDescriptorSet(set, LIGHT_BINDING_POINT, 0, vk::DescriptorType::eStorageBuffer, {}, points),
            vk::WriteDescriptorSet(set, LIGHT_BINDING_SPOT, 0, vk::DescriptorType::eStorageBuffer, {}, spots),
        };
        context.getDevice().updateDescriptorSets(writes, {});
    }
}

vk::DeviceAddress ResourceManager::bufferAddress(const vk::raii::Buffer& buffer) const
{
    return context.getDevice().getBufferAddress(vk::BufferDeviceAddressInfo(*buffer));
}

void ResourceManager::updateFrame(const Scene& scene, float time, uint32_t frameIndex, Vec2 frameOffset)
{
    updateCameraUniforms(scene, time, frameIndex, frameOffset);
    recordCopies.updateInstances(scene, frameIndex, static_cast<MeshInstance*>(instanceBuffersMapped[frameIndex]));
    if (deformation) {
        deformation->updateFrame(scene, frameIndex);
    }
    updateLights(scene, frameIndex);
    buildDrawCommands(scene, frameIndex);
}

void ResourceManager::updateCameraUniforms(const Scene& scene, float time, uint32_t frameIndex, Vec2 frameOffset)
{
    const CameraUniforms uniforms = cameraHistory.update(scene, time, frameIndex, frameOffset);
    std::memcpy(uniformBuffersMapped[frameIndex], &uniforms, sizeof(uniforms));
}

void ResourceManager::updateLights(const Scene& scene, uint32_t frameIndex)
{
    recordCopies.updateLights(scene, frameIndex, static_cast<PointLight*>(pointLightBuffersMapped[frameIndex]),
                              static_cast<SpotLight*>(spotLightBuffersMapped[frameIndex]));
}

void ResourceManager::buildDrawCommands(const Scene& scene, uint32_t frameIndex)
{
    if (!indirectBuffersCreated) return;
    drawLists.buildDrawCommands(scene, frameIndex,
                                static_cast<DrawIndexedIndirectCommand*>(indirectBuffersMapped[frameIndex]));
}
