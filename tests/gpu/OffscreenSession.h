#pragma once

// One upload of a scene built in code and one offscreen renderer with its post chain, from the
// run directory, drawn as often as a test needs.
#include "GpuTestEnvironment.h"
#include "OffscreenTarget.h"
#include "PostProcessor.h"
#include "Renderer.h"
#include "ResourceManager.h"

struct OffscreenSession {
    VulkanContext& context;
    RunDirectory runDirectory;
    ResourceManager resources;
    OffscreenTarget target;
    PostProcessor post;
    Renderer renderer;

    OffscreenSession(VulkanContext& context_, CommandManager& commands, BufferManager& buffers, ImageManager& images,
                     vk::Extent2D size, const Scene& scene, const EnvironmentSettings& environment)
        : context(context_),
          resources(context_, commands, buffers, images),
          target(images, buffers, size),
          post(context_, target, images, buffers),
          renderer(context_, resources, commands, target, images, buffers, post)
    {
        resources.uploadScene(scene, environment);
    }
    // Frames may still be in flight when a failed assertion leaves a test early.
    ~OffscreenSession() { context.getDevice().waitIdle(); }
    OffscreenSession(const OffscreenSession&) = delete;
    OffscreenSession& operator=(const OffscreenSession&) = delete;
};
