/*
 * Builds the descriptor sets through which the main pass's shaders reach the scene. Three binding
 * tables, fixed at compile time, describe the scene, material and light sets; both the set layouts
 * and the size of the one descriptor pool come from them. Construction makes the pool and the
 * layouts, and write() then allocates one set of each kind per frame slot and points it at the
 * buffers, images and acceleration structures, which must exist by then. A set holds handles and
 * ranges, not contents, so buffers can be refilled each frame without touching it, while replacing
 * a buffer or lengthening a list needs a new write().
 */
#include "SceneDescriptors.h"

#include "StorageLists.h"
#include "constants.h"

#include <array>

namespace {

// The three set layouts of the main pass. The pool is sized from them, so a binding added
// here is counted there.
using DescriptorType = vk::DescriptorType;
constexpr vk::ShaderStageFlags FRAGMENT = vk::ShaderStageFlagBits::eFragment;
constexpr vk::ShaderStageFlags BOTH_STAGES = vk::ShaderStageFlagBits::eVertex | vk::ShaderStageFlagBits::eFragment;
using Binding = vk::DescriptorSetLayoutBinding;

// The camera and the instances are read by both stages, the rest by the fragment stage alone.
// Indices and vertices appear here as storage buffers for shader reads; drawing from the same
// buffers as index and vertex input needs no descriptor.
constexpr std::array<Binding, 7> SCENE_BINDINGS = {
    Binding(SCENE_BINDING_CAMERA, DescriptorType::eUniformBuffer, 1, BOTH_STAGES),
    Binding(SCENE_BINDING_TLAS, DescriptorType::eAccelerationStructureKHR, 1, FRAGMENT),
    Binding(SCENE_BINDING_INSTANCES, DescriptorType::eStorageBuffer, 1, BOTH_STAGES),
    Binding(SCENE_BINDING_PRIMITIVES, DescriptorType::eStorageBuffer, 1, FRAGMENT),
    Binding(SCENE_BINDING_EXTRA_RECORDS, DescriptorType::eStorageBuffer, 1, FRAGMENT),
    Binding(SCENE_BINDING_INDICES, DescriptorType::eStorageBuffer, 1, FRAGMENT),
    Binding(SCENE_BINDING_VERTICES, DescriptorType::eStorageBuffer, 1, FRAGMENT),
};
// The order of the entries matters: createDescriptorSetLayouts() pairs its binding flags with them
// by position. Textures and samplers are separate arrays declared at their maximum size, so the
// layout does not depend on the scene.
constexpr std::array<Binding, 9> MATERIAL_BINDINGS = {
    Binding(MATERIAL_BINDING_MATERIALS, DescriptorType::eStorageBuffer, 1, FRAGMENT),
    Binding(MATERIAL_BINDING_TEXTURES, DescriptorType::eSampledImage, MAX_SCENE_TEXTURES, FRAGMENT),
    Binding(MATERIAL_BINDING_SAMPLERS, DescriptorType::eSampler, MAX_SCENE_SAMPLERS, FRAGMENT),
    Binding(MATERIAL_BINDING_SKY, DescriptorType::eCombinedImageSampler, 1, FRAGMENT),
    Binding(MATERIAL_BINDING_ENVIRONMENT, DescriptorType::eUniformBuffer, 1, FRAGMENT),
    Binding(MATERIAL_BINDING_ENVIRONMENT_SPECULAR, DescriptorType::eCombinedImageSampler, 1, FRAGMENT),
    Binding(MATERIAL_BINDING_ENVIRONMENT_BRDF, DescriptorType::eCombinedImageSampler, 1, FRAGMENT),
    Binding(MATERIAL_BINDING_ENVIRONMENT_SH, DescriptorType::eUniformBuffer, 1, FRAGMENT),
    Binding(MATERIAL_BINDING_SHEEN_ALBEDO, DescriptorType::eStorageBuffer, 1, FRAGMENT),
};
constexpr std::array<Binding, 2> LIGHT_BINDINGS = {
    Binding(LIGHT_BINDING_POINT, DescriptorType::eStorageBuffer, 1, FRAGMENT),
    Binding(LIGHT_BINDING_SPOT, DescriptorType::eStorageBuffer, 1, FRAGMENT),
};

// Sums descriptorCount rather than counting bindings, because the pool is charged for each array
// element: the texture binding alone adds MAX_SCENE_TEXTURES sampled images.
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
    // For storage buffers this gives 5 from the scene set, 2 from the material set (materials and
    // sheen albedo) and 2 from the light set, 9 in all.
    return descriptorsOf(SCENE_BINDINGS, type) + descriptorsOf(MATERIAL_BINDINGS, type) +
           descriptorsOf(LIGHT_BINDINGS, type);
}

constexpr uint32_t SETS_PER_SLOT = 3; // scene, material, light
constexpr uint32_t SLOT_UNIFORM_BUFFERS = slotDescriptors(DescriptorType::eUniformBuffer);
constexpr uint32_t SLOT_ACCELERATION_STRUCTURES = slotDescriptors(DescriptorType::eAccelerationStructureKHR);
constexpr uint32_t SLOT_IMAGE_SAMPLERS = slotDescriptors(DescriptorType::eCombinedImageSampler);
constexpr uint32_t SLOT_SAMPLED_IMAGES = slotDescriptors(DescriptorType::eSampledImage);
constexpr uint32_t SLOT_SAMPLERS = slotDescriptors(DescriptorType::eSampler);
constexpr uint32_t SLOT_STORAGE_BUFFERS = slotDescriptors(DescriptorType::eStorageBuffer);
// These totals are worked out by hand, so a changed binding stops the build until its number here
// is changed too. The first also holds MAX_FRAMES_IN_FLIGHT at 2 (2 * 3 = 6), which allocateSets()
// relies on. The last is 2 slots * 9 storage buffers = 18.
static_assert(MAX_FRAMES_IN_FLIGHT * SETS_PER_SLOT == 6);
static_assert(MAX_FRAMES_IN_FLIGHT * SLOT_UNIFORM_BUFFERS == 6);
static_assert(MAX_FRAMES_IN_FLIGHT * SLOT_ACCELERATION_STRUCTURES == 2);
static_assert(MAX_FRAMES_IN_FLIGHT * SLOT_IMAGE_SAMPLERS == 6);
static_assert(MAX_FRAMES_IN_FLIGHT * SLOT_SAMPLED_IMAGES == 2 * MAX_SCENE_TEXTURES);
static_assert(MAX_FRAMES_IN_FLIGHT * SLOT_SAMPLERS == 2 * MAX_SCENE_SAMPLERS);
static_assert(MAX_FRAMES_IN_FLIGHT * SLOT_STORAGE_BUFFERS == 18);

} // namespace

// The pool takes its sizes from the constants above, not from the layout objects, so neither call
// depends on the other. The layouts are ready from here on, before any scene has been written.
SceneDescriptors::SceneDescriptors(VulkanContext& context_) : context(context_)
{
    createDescriptorPool();
    createDescriptorSetLayouts();
}

// Each call allocates and fills its own kind of set, so their order is free. Calling this again
// frees the earlier sets, which no frame in flight may still be using.
void SceneDescriptors::write(const Scene& scene, const RecordBuffers& records, const SceneTextures& textures,
                             const SceneEnvironment& environment, const AccelerationStructures& structures)
{
    createSceneSets(scene, records, structures);
    createMaterialSets(scene, records, textures, environment);
    createLightSets(scene, records);
}

void SceneDescriptors::createDescriptorPool()
{
    // Every frame slot's worth of the three set layouts.
    using T = DescriptorType;
    // One entry for each descriptor type the tables use. More bindings of these types are counted
    // without a change here, but a binding of a seventh type needs its own constant and its own
    // entry.
    const std::array<vk::DescriptorPoolSize, 6> sizes = {
        vk::DescriptorPoolSize(T::eUniformBuffer, MAX_FRAMES_IN_FLIGHT * SLOT_UNIFORM_BUFFERS),
        vk::DescriptorPoolSize(T::eAccelerationStructureKHR, MAX_FRAMES_IN_FLIGHT * SLOT_ACCELERATION_STRUCTURES),
        vk::DescriptorPoolSize(T::eCombinedImageSampler, MAX_FRAMES_IN_FLIGHT * SLOT_IMAGE_SAMPLERS),
        vk::DescriptorPoolSize(T::eSampledImage, MAX_FRAMES_IN_FLIGHT * SLOT_SAMPLED_IMAGES),
        vk::DescriptorPoolSize(T::eSampler, MAX_FRAMES_IN_FLIGHT * SLOT_SAMPLERS),
        vk::DescriptorPoolSize(T::eStorageBuffer, MAX_FRAMES_IN_FLIGHT * SLOT_STORAGE_BUFFERS),
    };
    // FREE_DESCRIPTOR_SET: every raii set frees itself when destroyed.
    descriptorPool = vk::raii::DescriptorPool(
        context.getDevice(), vk::DescriptorPoolCreateInfo(vk::DescriptorPoolCreateFlagBits::eFreeDescriptorSet |
                                                              vk::DescriptorPoolCreateFlagBits::eUpdateAfterBind,
                                                          MAX_FRAMES_IN_FLIGHT * SETS_PER_SLOT, sizes));
}

void SceneDescriptors::createDescriptorSetLayouts()
{
    sceneSets.layout =
        vk::raii::DescriptorSetLayout(context.getDevice(), vk::DescriptorSetLayoutCreateInfo({}, SCENE_BINDINGS));

    // Texture elements beyond the list's length (and the sky without a sky) stay unwritten.
    const std::array<vk::DescriptorBindingFlags, MATERIAL_BINDINGS.size()> materialFlags = {
        vk::DescriptorBindingFlags{}, vk::DescriptorBindingFlagBits::ePartiallyBound,
        vk::DescriptorBindingFlags{}, vk::DescriptorBindingFlagBits::ePartiallyBound,
        vk::DescriptorBindingFlags{}, vk::DescriptorBindingFlags{},
        vk::DescriptorBindingFlags{}, vk::DescriptorBindingFlags{},
        vk::DescriptorBindingFlags{},
    };
    // Vulkan matches the flags to the bindings by index: entries 1 and 3 are the textures and the
    // sky. The samplers at entry 2 have no such flag, so a sampler element must be written before
    // a shader uses it. Both this struct and the flags array are referenced by pointer and have to
    // live until the layout is created.
    const vk::DescriptorSetLayoutBindingFlagsCreateInfo materialFlagsInfo(materialFlags);
    vk::DescriptorSetLayoutCreateInfo materialInfo({}, MATERIAL_BINDINGS);
    materialInfo.pNext = &materialFlagsInfo;
    materialSets.layout = vk::raii::DescriptorSetLayout(context.getDevice(), materialInfo);

    lightSets.layout =
        vk::raii::DescriptorSetLayout(context.getDevice(), vk::DescriptorSetLayoutCreateInfo({}, LIGHT_BINDINGS));
}

// Gives the kind one set per frame slot, with the slot number as the index into kind.sets.
void SceneDescriptors::allocateSets(SetKind& kind)
{
    // The old sets go back to the pool before new ones are requested. The pool has room for just
    // one generation, and a plain assignment would allocate the new sets while the old ones still
    // held their places.
    kind.sets.clear();
    // The number of sets allocated is the length of this array, and each element needs a real
    // layout handle. A larger MAX_FRAMES_IN_FLIGHT would leave the added elements null, so the
    // list must grow with it.
    const std::array<vk::DescriptorSetLayout, MAX_FRAMES_IN_FLIGHT> layouts = {*kind.layout, *kind.layout};
    kind.sets = vk::raii::DescriptorSets(context.getDevice(), vk::DescriptorSetAllocateInfo(*descriptorPool, layouts));
}

// The camera, instances, vertices and top-level structure are the slot's own, so one frame can be
// prepared while the other is still being drawn. Primitives, extra records and indices are shared,
// and both slots' sets point at the same buffers.
void SceneDescriptors::createSceneSets(const Scene& scene, const RecordBuffers& records,
                                       const AccelerationStructures& structures)
{
    allocateSets(sceneSets);
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        const vk::DescriptorBufferInfo camera(*records.uniformBuffer(slot), 0, sizeof(CameraUniforms));
        const vk::DescriptorBufferInfo instances(*records.instanceBuffer(slot), 0, listRange(scene.instances));
        const vk::DescriptorBufferInfo primitives(*records.primitiveBuffer(), 0, listRange(scene.primitives));
        const vk::DescriptorBufferInfo extras(*records.extraRecordsBuffer(), 0, listRange(scene.extraRecords));
        const vk::DescriptorBufferInfo indices(*records.indexBuffer(), 0, listRange(scene.indices));
        const vk::DescriptorBufferInfo vertices(*records.vertexBuffer(slot), 0, listRange(scene.vertices));
        const vk::AccelerationStructureKHR tlas = *structures.getTLAS(slot);
        // Keeps a pointer to the named local above, so that handle must stay in scope until the
        // update call.
        const vk::WriteDescriptorSetAccelerationStructureKHR tlasWrite(tlas);

        const vk::DescriptorSet set = *sceneSets.sets[slot];
        using T = vk::DescriptorType;
        // An acceleration structure has no field of its own in a descriptor write. The count is
        // given explicitly and the handle travels in the pNext chain; copying the write into the
        // array below keeps that pointer.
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
        // Vulkan reads the infos during this call, so it has to come before the end of the
        // iteration that declares them.
        context.getDevice().updateDescriptorSets(writes, {});
    }
}

// Only the material records differ between slots. The environment's buffers and maps are described
// once, outside the loop, and both slots' sets refer to them.
void SceneDescriptors::createMaterialSets(const Scene& scene, const RecordBuffers& records,
                                          const SceneTextures& textures, const SceneEnvironment& environment)
{
    allocateSets(materialSets);
    const EnvironmentMaps& maps = environment.getMaps();
    // Both slots read this one buffer, so it may change only while neither frame is in flight;
    // ResourceManager::retuneEnvironment() waits for the device to be idle first.
    const vk::DescriptorBufferInfo environmentRecord(*environment.uniformBuffer(), 0, sizeof(EnvironmentUniforms));
    const vk::DescriptorImageInfo specular(*maps.specularSampler(), *maps.specularView(),
                                           vk::ImageLayout::eShaderReadOnlyOptimal);
    const vk::DescriptorImageInfo brdf(*maps.specularSampler(), *maps.brdfView(),
                                       vk::ImageLayout::eShaderReadOnlyOptimal);
    const vk::DescriptorBufferInfo irradiance(*maps.irradianceBuffer(), 0, sizeof(IrradianceShRecord));
    const vk::DescriptorBufferInfo sheenAlbedo(*environment.sheenAlbedoBuffer(), 0, VK_WHOLE_SIZE);

    // The writes point into the image lists, which stay put while they are made.
    const std::vector<TextureBinding> images = textures.bindings();
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        const vk::DescriptorSet set = *materialSets.sets[slot];
        const vk::DescriptorBufferInfo materials(*records.materialBuffer(slot), 0, listRange(scene.materials));

        // The number of writes depends on the scene's image lists. The vector may reallocate as it
        // grows, because the writes point at infos held outside it.
        std::vector<vk::WriteDescriptorSet> writes;
        writes.emplace_back(set, MATERIAL_BINDING_MATERIALS, 0, vk::DescriptorType::eStorageBuffer, nullptr, materials);
        using T = vk::DescriptorType;
        writes.emplace_back(set, MATERIAL_BINDING_ENVIRONMENT, 0, T::eUniformBuffer, nullptr, environmentRecord);
        writes.emplace_back(set, MATERIAL_BINDING_ENVIRONMENT_SPECULAR, 0, T::eCombinedImageSampler, specular);
        writes.emplace_back(set, MATERIAL_BINDING_ENVIRONMENT_BRDF, 0, T::eCombinedImageSampler, brdf);
        writes.emplace_back(set, MATERIAL_BINDING_ENVIRONMENT_SH, 0, T::eUniformBuffer, nullptr, irradiance);
        writes.emplace_back(set, MATERIAL_BINDING_SHEEN_ALBEDO, 0, T::eStorageBuffer, nullptr, sheenAlbedo);
        for (const TextureBinding& binding : images) {
            // One write per array element, starting at 0: a list of three images fills elements 0
            // to 2 and leaves the others unwritten, and an empty list adds no write. The textures,
            // samplers and sky are not named above, so their descriptors can come only from these
            // lists.
            for (uint32_t element = 0; element < binding.images.size(); ++element) {
                writes.emplace_back(set, binding.binding, element, 1, binding.type, &binding.images[element]);
            }
        }
        context.getDevice().updateDescriptorSets(writes, {});
    }
}

// The ranges are fixed from the light lists' lengths at this moment. Later frames can change the
// lights' values in the slot's buffers, but lights added beyond those lengths would lie outside
// what the shader can read.
void SceneDescriptors::createLightSets(const Scene& scene, const RecordBuffers& records)
{
    allocateSets(lightSets);
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        const vk::DescriptorSet set = *lightSets.sets[slot];
        // The whole buffer: one record's room even when there are no lights.
        const vk::DescriptorBufferInfo points(*records.pointLightBuffer(slot), 0, listBytes(scene.pointLights));
        // Vulkan does not accept a buffer range of zero, so the size used for an empty list has to
        // stay above zero here as well.
        const vk::DescriptorBufferInfo spots(*records.spotLightBuffer(slot), 0, listBytes(scene.spotLights));
        const std::array<vk::WriteDescriptorSet, 2> writes = {
            vk::WriteDescriptorSet(set, LIGHT_BINDING_POINT, 0, vk::DescriptorType::eStorageBuffer, {}, points),
            vk::WriteDescriptorSet(set, LIGHT_BINDING_SPOT, 0, vk::DescriptorType::eStorageBuffer, {}, spots),
        };
        context.getDevice().updateDescriptorSets(writes, {});
    }
}
