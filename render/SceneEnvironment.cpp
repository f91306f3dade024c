/*
 * Builds the scene's lighting environment: chooses a source, creates the maps from its image, then
 * uploads a uniform record describing the result.
 */
#include "SceneEnvironment.h"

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
    const EnvironmentSource source = chooseEnvironment(scene, settings);
    maps.emplace(context, commands, buffers, images, source.image);
    // The maps must exist first, because the record includes their number of specular levels.
    record = makeEnvironmentUniforms(settings, source, maps->specularLevels());
    uniforms =
        buffers.createDeviceBuffer(sizeof(EnvironmentUniforms), vk::BufferUsageFlagBits::eUniformBuffer, &record);
}
