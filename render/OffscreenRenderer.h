#pragma once

#include "BufferManager.h"
#include "CommandManager.h"
#include "EnvironmentLight.h"
#include "ImageManager.h"
#include "OffscreenTarget.h"
#include "PostProcessor.h"
#include "Renderer.h"
#include "ResourceManager.h"
#include "SceneAnimator.h"
#include "QualitySettings.h"
#include "SceneLoader.h"
#include "VulkanContext.h"

#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Pictures of a scene at exact scene times, without a window or a display: a headless
// context, the scene loaded and uploaded as the viewer does it (same quality tier, same
// messages), and the viewer's own renderer and post chain drawing into an offscreen image.
// The shaders are opened relative to the working directory, as the viewer opens them.
//
// The aspect ratio is always the picture's width over its height; the camera keeps its
// vertical field of view.
class OffscreenRenderer {
public:
    // A camera at `eye` looking at `target` with +Y up and a vertical field of view of `yfov`
    // radians. Its near plane is the scene's own camera's; its far plane holds the scene's
    // bounds from `eye`, as for a file camera without a far plane.
    struct FixedView {
        Vec3 eye;
        Vec3 target;
        float yfov;
    };

    static constexpr vk::Extent2D DEFAULT_SIZE{1920, 1080};

    // What a caller changes in the loaded scene before it goes to the device (a material
    // variant, say); it may throw to refuse the scene.
    using ScenePreparation = std::function<void(Scene&)>;

    // The environment is chosen and prefiltered once, here, as the viewer does at load.
    explicit OffscreenRenderer(const std::string& scenePath, vk::Extent2D size = DEFAULT_SIZE,
                               const EnvironmentSettings& environment = {}, const ScenePreparation& prepare = {});
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    // Places the camera path and every animation at `time` and renders that frame; the
    // picture as 8-bit sRGB RGBA rows, top row first.
    std::vector<uint8_t> render(float time);
    // Replaces the file's camera and its path in every later frame; nullopt gives them back.
    void setFixedView(std::optional<FixedView> view) { fixedView = view; }
    // The post chain's curve and extra stops of exposure; ACES at 0 EV, the viewer's, until set.
    void setToneMapping(ToneCurve curve, float exposureEv) { post.setToneMapping(curve, exposureEv); }
    // One channel of the surfaces instead of the lit picture (DebugView.h), in every later
    // frame; Off, the default, gives the lit picture back.
    void setDebugView(DebugView view)
    {
        resources.setDebugView(view);
        post.setDebugView(view);
    }

    vk::Extent2D getSize() const { return target.getExtent(); }
    Scene& getScene() { return *scene; }
    // The loader's word on primitives it will not draw, as for the viewer.
    const std::vector<SceneLoader::PrimitiveWarning>& loadWarnings() const { return warnings; }
    Renderer& getRenderer() { return renderer; }
    VulkanContext& getContext() { return context; }

private:
    // Construction order is the viewer's; destruction runs in reverse after the device is idle.
    VulkanContext context;
    QualitySettings quality; // the viewer's tier for this device
    CommandManager commands;
    BufferManager buffers;
    ImageManager images;
    ResourceManager resources;
    OffscreenTarget target;
    PostProcessor post;
    Renderer renderer;
    std::unique_ptr<Scene> scene;
    std::vector<SceneLoader::PrimitiveWarning> warnings;
    SceneAnimator animator;
    std::optional<FixedView> fixedView;
};
