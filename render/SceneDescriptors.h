#pragma once

#include "AccelerationStructures.h"
#include "RecordBuffers.h"
#include "Scene.h"
#include "SceneEnvironment.h"
#include "SceneTextures.h"
#include "VulkanContext.h"

#include <vector>

// The main pass's three set layouts (scene, material, light), their pool, sized for one set
// of each per frame slot, and the sets, written once after everything they point at exists.
class SceneDescriptors {
public:
    // Creates the pool and the layouts; the sets come with write().
    explicit SceneDescriptors(VulkanContext& context);

    // Allocates each slot's three sets and points them at the slot's buffers, structure and
    // the scene's textures and environment (built).
    void write(const Scene& scene, const RecordBuffers& records, const SceneTextures& textures,
               const SceneEnvironment& environment, const AccelerationStructures& structures);

    const vk::raii::DescriptorSetLayout& getSceneSetLayout() const { return sceneSets.layout; }
    const vk::raii::DescriptorSetLayout& getMaterialSetLayout() const { return materialSets.layout; }
    const vk::raii::DescriptorSetLayout& getLightSetLayout() const { return lightSets.layout; }
    const vk::raii::DescriptorSet& getSceneSet(uint32_t frameIndex) const { return sceneSets.sets[frameIndex]; }
    const vk::raii::DescriptorSet& getMaterialSet(uint32_t frameIndex) const { return materialSets.sets[frameIndex]; }
    const vk::raii::DescriptorSet& getLightSet(uint32_t frameIndex) const { return lightSets.sets[frameIndex]; }

private:
    void createDescriptorPool();
    void createDescriptorSetLayouts();
    void createSceneSets(const Scene& scene, const RecordBuffers& records, const AccelerationStructures& structures);
    void createMaterialSets(const Scene& scene, const RecordBuffers& records, const SceneTextures& textures,
                            const SceneEnvironment& environment);
    void createLightSets(const Scene& scene, const RecordBuffers& records);

    // One layout and each slot's set of it.
    struct SetKind {
        vk::raii::DescriptorSetLayout layout = nullptr;
        std::vector<vk::raii::DescriptorSet> sets;
    };
    // Replaces the kind's sets with one new set per slot.
    void allocateSets(SetKind& kind);

    VulkanContext& context;

    // The pool is declared first: every set frees itself into it (FREE_DESCRIPTOR_SET).
    vk::raii::DescriptorPool descriptorPool = nullptr;
    SetKind sceneSets;
    SetKind materialSets;
    SetKind lightSets;
};
