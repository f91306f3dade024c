#pragma once

#include "BufferManager.h"
#include "CommandManager.h"
#include "EnvironmentLight.h"
#include "EnvironmentMaps.h"
#include "GpuBuffer.h"
#include "ImageManager.h"
#include "Scene.h"
#include "VulkanContext.h"

#include <optional>

// The environment that lights the scene on the device: the source chosen once at load
// (chooseEnvironment), prefiltered into EnvironmentMaps, and the EnvironmentUniforms record
// in a uniform buffer of its own. Read by the main pass through the material set.
class SceneEnvironment {
public:
    SceneEnvironment(VulkanContext& context, CommandManager& commands, BufferManager& buffers, ImageManager& images);

    // Chooses, loads and prefilters; returns when the device is done. Throws on an unreadable
    // file. Called once, before the descriptors are written.
    void build(const Scene& scene, const EnvironmentSettings& settings);

    // Turns the light about +Y and scales it, as --environment-rotation and
    // --environment-intensity would have; the device must be idle (the record is rewritten).
    void retune(float rotationDegrees, float intensity);

    bool built() const { return maps.has_value(); }
    // Valid after build().
    const EnvironmentMaps& getMaps() const { return *maps; }
    const vk::raii::Buffer& uniformBuffer() const { return uniforms.buffer; }
    // The sheen albedo table (lobes::sheenAlbedoTable), beside the split-sum table it goes with.
    const vk::raii::Buffer& sheenAlbedoBuffer() const { return sheenAlbedo.buffer; }
    const EnvironmentUniforms& getUniforms() const { return record; }

private:
    VulkanContext& context;
    CommandManager& commands;
    BufferManager& buffers;
    ImageManager& images;

    std::optional<EnvironmentMaps> maps;
    GpuBuffer uniforms;
    GpuBuffer sheenAlbedo;
    EnvironmentUniforms record;
    EnvironmentSettings chosen;
    float unitScale = 1.0f; // the source's scale at intensity 1
};
