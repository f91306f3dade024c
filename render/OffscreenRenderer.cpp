#include "OffscreenRenderer.h"

#include "SceneLoader.h"

#include <filesystem>
#include <stdexcept>

OffscreenRenderer::OffscreenRenderer(const std::string& scenePath, vk::Extent2D size)
    : context(VulkanContext::Headless{}),
      quality(qualityForDeviceMemory(context.getDeviceLocalMemorySize())),
      commands(context),
      buffers(context, commands),
      images(context, commands, buffers),
      resources(context, commands, buffers, images, quality),
      target(images, buffers, size),
      post(context, target, images, buffers),
      renderer(context, resources, commands, target, images, buffers, post)
{
    if (!std::filesystem::exists(scenePath)) {
        throw std::runtime_error("Scene file not found: " + scenePath);
    }
    SceneLoader loader(quality);
    scene = loader.load(scenePath);
    warnings = loader.warnings();
    resources.uploadScene(*scene);
}

OffscreenRenderer::~OffscreenRenderer() { context.getDevice().waitIdle(); }

std::vector<uint8_t> OffscreenRenderer::render(float time)
{
    animator.update(*scene, time);
    scene->camera.aspectRatio = static_cast<float>(target.getExtent().width) / target.getExtent().height;
    renderer.drawOffscreenFrame(*scene, time);
    return target.pixels();
}
