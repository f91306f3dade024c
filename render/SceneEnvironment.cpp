/*
 * Turns the chosen environment into what shaders read: prefiltered maps, a uniform record and a
 * sheen table. build() fills them and keeps the record, the settings and the unit-intensity scale
 * on the CPU; retune() works from those and rewrites the record, leaving the maps alone.
 */
#include "SceneEnvironment.h"

#include "MaterialLobes.h"

SceneEnvironment::SceneEnvironment(VulkanContext& context_, CommandManager& commands_, BufferManager& buffers_,
                                   ImageManager& images_)
    : context(context_),
      commands(commands_),
      buffers(buffers_),
      images(images_)
{
}

void SceneEnvironment::build(const Scene& scene, const EnvironmentSettings& settings)
{
    // Chosen at intensity 1, so that a later retune can scale from it, zero included.
    EnvironmentSettings unit = settings;
    unit.intensity = 1.0f;
    EnvironmentSource source = chooseEnvironment(scene, unit);
    unitScale = source.scale;
    source.scale = unitScale * settings.intensity;
    chosen = settings;
    maps.emplace(context, commands, buffers, images, source.image);
    record = makeEnvironmentUniforms(settings, source, maps->specularLevels());
    uniforms =
        buffers.createDeviceBuffer(sizeof(EnvironmentUniforms), vk::BufferUsageFlagBits::eUniformBuffer, &record);
    const lobes::SheenAlbedoTable& table = lobes::sheenAlbedoTable();
    sheenAlbedo =
        buffers.createDeviceBuffer(sizeof(table.values), vk::BufferUsageFlagBits::eStorageBuffer, table.values.data());
}

void SceneEnvironment::retune(float rotationDegrees, float intensity)
{
    // Before build() there is no record to update, and the new values are not kept.
    if (!maps) return;
    chosen.rotationDegrees = rotationDegrees;
    chosen.intensity = intensity;
    EnvironmentSource scaled;
    // Scales from unitScale, not the last result: with unitScale 2, intensity 0 gives 0 and a
    // later 0.5 gives 1.
    scaled.scale = unitScale * intensity;
    const EnvironmentUniforms turned = makeEnvironmentUniforms(chosen, scaled, maps->specularLevels());
    // scaled carries no picture, so just these two fields are taken; the others keep what build()
    // derived from the real source.
    record.rotation = turned.rotation;
    record.scale = turned.scale;
    vk::raii::Buffer staging = nullptr;
    vk::raii::DeviceMemory stagingMemory = nullptr;
    buffers.createStagingBuffer(sizeof(record), staging, stagingMemory, &record);
    buffers.copyBuffer(staging, uniforms.buffer, sizeof(record));
}
