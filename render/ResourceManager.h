#pragma once

#include "BufferManager.h"
#include "CameraUniforms.h"
#include "CommandManager.h"
#include "DeformationPass.h"
#include "DrawLists.h"
#include "ImageManager.h"
#include "QualitySettings.h"
#include "RecordCopies.h"
#include "Scene.h"
#include "VulkanContext.h"
#include "constants.h"

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// One uploaded texture: image, view and memory (the view dies before the image).
struct GpuTexture {
    vk::raii::Image image = nullptr;
    vk::raii::ImageView view = nullptr;
    vk::raii::DeviceMemory memory = nullptr;
};

// Every GPU resource that belongs to the scene: geometry, record buffers, per-slot uniform,
// instance, light and indirect buffers (mapped once, for the life of the manager), textures
// and samplers, acceleration structures, and the descriptor sets of the main pass (written
// once by uploadScene). Per-frame operations write only the slot they are given, after the
// renderer has waited for that slot's fence.
class ResourceManager {
public:
    // Texture uploads are paced as `quality` says (the application's tier; none when not given).
    ResourceManager(VulkanContext& context, CommandManager& commands, BufferManager& buffers, ImageManager& images,
                    QualitySettings quality = {});

    // Creates and fills everything from the loaded scene; called once, before the first
    // frame. Refuses a scene whose storage lists exceed the device's storage-buffer range
    // or that has more than MAX_TEXTURES_PER_ROLE textures in a role.
    void uploadScene(const Scene& scene);

    // Before recording slot `frameIndex`: camera uniforms, instance and light copies, the
    // slot's draw list.
    void updateFrame(const Scene& scene, float time, uint32_t frameIndex, Vec2 frameOffset);
    void updateCameraUniforms(const Scene& scene, float time, uint32_t frameIndex, Vec2 frameOffset);
    void updateLights(const Scene& scene, uint32_t frameIndex);
    void buildDrawCommands(const Scene& scene, uint32_t frameIndex);
    // Records the refit of the slot's top-level structure when instances are animated or
    // deformed; records nothing otherwise.
    void updateTLAS(const vk::raii::CommandBuffer& commandBuffer, const Scene& scene, uint32_t frameIndex);
    // Records the slot's deformation pass and the refit of its deformed instances' bottom-level
    // structures; records nothing for a scene without skins or morph targets.
    void recordDeformation(const vk::raii::CommandBuffer& commandBuffer, uint32_t frameIndex);

    // Counts of the slot's current draw list: opaque commands first, then blended.
    const DrawCounts& drawCounts(uint32_t frameIndex) const { return drawLists.counts(frameIndex); }

    const vk::raii::DescriptorSetLayout& getSceneSetLayout() const { return sceneSetLayout; }
    const vk::raii::DescriptorSetLayout& getMaterialSetLayout() const { return materialSetLayout; }
    const vk::raii::DescriptorSetLayout& getLightSetLayout() const { return lightSetLayout; }
    const vk::raii::DescriptorSet& getSceneSet(uint32_t frameIndex) const { return sceneSets[frameIndex]; }
    const vk::raii::DescriptorSet& getMaterialSet(uint32_t frameIndex) const { return materialSets[frameIndex]; }
    const vk::raii::DescriptorSet& getLightSet(uint32_t frameIndex) const { return lightSets[frameIndex]; }
    // The vertex list the slot draws and its rays read: with deformed instances, the slot's
    // own copy, whose deformed ranges the deformation pass rewrites.
    const vk::raii::Buffer& getVertexBuffer(uint32_t frameIndex) const
    {
        return deformation ? slotVertexBuffers[frameIndex] : vertexBuffer;
    }
    const vk::raii::Buffer& getIndexBuffer() const { return indexBuffer; }
    const vk::raii::Buffer& getIndirectBuffer(uint32_t frameIndex) const { return indirectBuffers[frameIndex]; }
    const vk::raii::Buffer& getUniformBuffer(uint32_t frameIndex) const { return uniformBuffers[frameIndex]; }
    const vk::raii::AccelerationStructureKHR& getTLAS(uint32_t frameIndex) const { return frameTLAS[frameIndex]; }

    // Test hooks around the pacing of texture uploads; the program keeps the defaults
    // (wait for the device, sleep the thread).
    std::function<void()> waitForDeviceIdle;
    std::function<void(uint32_t milliseconds)> pauseUploads;

private:
    void createDescriptorPool();
    void createDescriptorSetLayouts();
    void createSamplers();
    void checkStorageLimits(const Scene& scene) const;

    void createUniformBuffers();
    void createInstanceBuffers(const Scene& scene);
    void createMaterialBuffers(const Scene& scene);
    void createLightBuffers(const Scene& scene);
    void createIndirectBuffers(const Scene& scene);
    // Host-visible, coherent, mapped buffers, one per slot.
    void createMappedBuffers(vk::DeviceSize size, vk::BufferUsageFlags usage, PerFrame<vk::raii::Buffer>& buffers,
                             PerFrame<vk::raii::DeviceMemory>& memories, PerFrame<void*>& mapped);

    void uploadTextures(const Scene& scene);
    void uploadSkyTexture(const Scene& scene);

    void createBLAS(const Scene& scene);
    void createTLASInstances(const Scene& scene);
    void createTLAS();
    void createDeformedBLAS(const Scene& scene);

    void createSceneSets(const Scene& scene);
    void createMaterialSets(const Scene& scene);
    void createLightSets(const Scene& scene);
    std::vector<vk::raii::DescriptorSet> allocateSets(const vk::raii::DescriptorSetLayout& layout);

    vk::DeviceAddress bufferAddress(const vk::raii::Buffer& buffer) const;

    VulkanContext& context;
    CommandManager& commands;
    BufferManager& buffers;
    ImageManager& images;
    QualitySettings quality;

    // Members are destroyed in reverse order: descriptor sets before their pool, structures
    // before their buffers, views before images.
    vk::raii::Sampler skySampler = nullptr;
    vk::raii::Sampler baseColorSampler = nullptr;
    vk::raii::Sampler metallicRoughnessSampler = nullptr;
    vk::raii::Sampler normalSampler = nullptr;
    vk::raii::Sampler emissiveSampler = nullptr;
    vk::raii::Sampler occlusionSampler = nullptr;
    GpuTexture skyTexture;
    std::vector<GpuTexture> gpuBaseColorTextures;
    std::vector<GpuTexture> gpuMetallicRoughnessTextures;
    std::vector<GpuTexture> gpuNormalTextures;
    std::vector<GpuTexture> gpuEmissiveTextures;
    std::vector<GpuTexture> gpuOcclusionTextures;

    vk::raii::DescriptorPool descriptorPool = nullptr;
    vk::raii::DescriptorSetLayout sceneSetLayout = nullptr;
    vk::raii::DescriptorSetLayout materialSetLayout = nullptr;
    vk::raii::DescriptorSetLayout lightSetLayout = nullptr;
    std::vector<vk::raii::DescriptorSet> sceneSets;
    std::vector<vk::raii::DescriptorSet> materialSets;
    std::vector<vk::raii::DescriptorSet> lightSets;

    vk::raii::Buffer vertexBuffer = nullptr;
    vk::raii::DeviceMemory vertexBufferMemory = nullptr;
    vk::raii::Buffer indexBuffer = nullptr;
    vk::raii::DeviceMemory indexBufferMemory = nullptr;
    PerFrame<vk::raii::Buffer> uniformBuffers = emptyPerFrame<vk::raii::Buffer>();
    PerFrame<vk::raii::DeviceMemory> uniformBufferMemories = emptyPerFrame<vk::raii::DeviceMemory>();
    PerFrame<void*> uniformBuffersMapped{};
    PerFrame<vk::raii::Buffer> instanceBuffers = emptyPerFrame<vk::raii::Buffer>();
    PerFrame<vk::raii::DeviceMemory> instanceBufferMemories = emptyPerFrame<vk::raii::DeviceMemory>();
    PerFrame<void*> instanceBuffersMapped{};
    vk::raii::Buffer primitiveBuffer = nullptr;
    vk::raii::DeviceMemory primitiveBufferMemory = nullptr;
    vk::raii::Buffer extraRecordsBuffer = nullptr;
    vk::raii::DeviceMemory extraRecordsBufferMemory = nullptr;
    PerFrame<vk::raii::Buffer> materialBuffers = emptyPerFrame<vk::raii::Buffer>();
    PerFrame<vk::raii::DeviceMemory> materialBufferMemories = emptyPerFrame<vk::raii::DeviceMemory>();
    PerFrame<void*> materialBuffersMapped{};
    PerFrame<vk::raii::Buffer> pointLightBuffers = emptyPerFrame<vk::raii::Buffer>();
    PerFrame<vk::raii::DeviceMemory> pointLightBufferMemories = emptyPerFrame<vk::raii::DeviceMemory>();
    PerFrame<void*> pointLightBuffersMapped{};
    PerFrame<vk::raii::Buffer> spotLightBuffers = emptyPerFrame<vk::raii::Buffer>();
    PerFrame<vk::raii::DeviceMemory> spotLightBufferMemories = emptyPerFrame<vk::raii::DeviceMemory>();
    PerFrame<void*> spotLightBuffersMapped{};
    PerFrame<vk::raii::Buffer> indirectBuffers = emptyPerFrame<vk::raii::Buffer>();
    PerFrame<vk::raii::DeviceMemory> indirectBufferMemories = emptyPerFrame<vk::raii::DeviceMemory>();
    PerFrame<void*> indirectBuffersMapped{};

    // Per-slot arithmetic state: previous camera matrices, culling, record copies.
    CameraHistory cameraHistory;
    DrawLists drawLists;
    RecordCopies recordCopies;

    std::vector<vk::AccelerationStructureInstanceKHR> tlasInstances;
    PerFrame<vk::raii::Buffer> instanceDataBuffers = emptyPerFrame<vk::raii::Buffer>();
    PerFrame<vk::raii::DeviceMemory> instanceDataBufferMemories = emptyPerFrame<vk::raii::DeviceMemory>();
    PerFrame<void*> instanceDataBuffersMapped{};
    std::vector<vk::raii::Buffer> blasBuffers;
    std::vector<vk::raii::DeviceMemory> blasBufferMemories;
    std::vector<vk::raii::AccelerationStructureKHR> primitiveBLAS;
    PerFrame<vk::raii::Buffer> tlasBuffers = emptyPerFrame<vk::raii::Buffer>();
    PerFrame<vk::raii::DeviceMemory> tlasBufferMemories = emptyPerFrame<vk::raii::DeviceMemory>();
    PerFrame<vk::raii::Buffer> tlasScratchBuffers = emptyPerFrame<vk::raii::Buffer>();
    PerFrame<vk::raii::DeviceMemory> tlasScratchMemories = emptyPerFrame<vk::raii::DeviceMemory>();
    PerFrame<vk::raii::AccelerationStructureKHR> frameTLAS = emptyPerFrame<vk::raii::AccelerationStructureKHR>();
    bool indirectBuffersCreated = false;

    // Scenes with skins or morph targets: each slot's own vertex list, the pass that deforms
    // into it, and each deformed instance's bottom-level structure per slot, refitted every
    // frame (one scratch buffer per slot, a range per instance).
    PerFrame<vk::raii::Buffer> slotVertexBuffers = emptyPerFrame<vk::raii::Buffer>();
    PerFrame<vk::raii::DeviceMemory> slotVertexMemories = emptyPerFrame<vk::raii::DeviceMemory>();
    std::unique_ptr<DeformationPass> deformation;
    PerFrame<std::vector<vk::raii::Buffer>> deformedBLASBuffers;
    PerFrame<std::vector<vk::raii::DeviceMemory>> deformedBLASMemories;
    PerFrame<std::vector<vk::raii::AccelerationStructureKHR>> deformedBLAS;
    PerFrame<vk::raii::Buffer> deformedScratchBuffers = emptyPerFrame<vk::raii::Buffer>();
    PerFrame<vk::raii::DeviceMemory> deformedScratchMemories = emptyPerFrame<vk::raii::DeviceMemory>();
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
