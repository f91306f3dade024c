#include "OffscreenRenderer.h"

#include "SceneLoader.h"
#include "ScenePlacement.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

OffscreenRenderer::OffscreenRenderer(const std::string& scenePath, vk::Extent2D size,
                                     const EnvironmentSettings& environment, const ScenePreparation& prepare)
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
    if (prepare) prepare(*scene);
    resources.uploadScene(*scene, environment);
}

// The members are destroyed after this body, so the GPU must have stopped using them by then.
OffscreenRenderer::~OffscreenRenderer() { context.getDevice().waitIdle(); }

std::vector<uint8_t> OffscreenRenderer::render(float time)
{
    animator.update(*scene, time);
    if (fixedView) {
        // After the animator, which would otherwise move the camera along the file's path.
        CameraLens lens;
        lens.yfov = fixedView->yfov;
        const SceneBounds bounds = computeSceneBounds(*scene);
        // The file's near plane was set for its own eye: an eye nearer the scene must not cut
        // into it, so the plane comes in to half the way to the scene's bounding box.
        lens.znear = scene->camera.znear;
        if (!bounds.empty) {
            const Vec3 e = fixedView->eye;
            const Vec3 outside{std::max({bounds.min.x - e.x, 0.0f, e.x - bounds.max.x}),
                               std::max({bounds.min.y - e.y, 0.0f, e.y - bounds.max.y}),
                               std::max({bounds.min.z - e.z, 0.0f, e.z - bounds.max.z})};
            const float gap = length(outside);
            if (gap > 0.0f) lens.znear = std::min(lens.znear, gap * 0.5f);
        }
        lens.farFromBounds = true;
        const Mat4 transform = lookAtCameraToWorld(fixedView->eye, fixedView->target, {0.0f, 1.0f, 0.0f});
        applyCameraLens(lens, transform, bounds, scene->camera);
    }
    scene->camera.aspectRatio = static_cast<float>(target.getExtent().width) / target.getExtent().height;
    renderer.drawOffscreenFrame(*scene, time);
    return target.pixels();
}
