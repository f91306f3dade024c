// Where a frame's GPU time goes on this machine: the refit, the main pass and each
// post-processing pass, timed with GPU timestamps, for the showcase scene at the window's
// size: the full frame, the frame with the fragment shader built without ray queries, and the
// floor (a trivial fragment shader and pass-through post passes), which only rasterisation,
// multisampling and target traffic remain in.
#include "CommandManager.h"
#include "FrameTimestamps.h"
#include "OffscreenRenderer.h"
#include "PostProcessor.h"
#include "Renderer.h"
#include "ResourceManager.h"
#include "SceneAnimator.h"
#include "SceneLoader.h"
#include "Swapchain.h"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

void frameBenchmark(benchmark::State& state, const char* runDirectory)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(runDirectory);
    glfwInit();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(1920, 1080, "Lumenvale", nullptr, nullptr);
    {
        VulkanContext context(window);
        CommandManager commands(context);
        BufferManager buffers(context, commands);
        ImageManager images(context, commands, buffers);
        ResourceManager resources(context, commands, buffers, images);
        Swapchain swapchain(context, window);
        PostProcessor post(context, swapchain, images, buffers);
        Renderer renderer(context, resources, commands, swapchain, images, buffers, post);
        FrameTimestamps timestamps(context);
        renderer.setTimestamps(&timestamps);

        SceneLoader loader;
        std::unique_ptr<Scene> scene = loader.load(LUMENVALE_SHOWCASE_SCENE);
        resources.uploadScene(*scene);
        SceneAnimator animator;

        // Two warm-up frames: the first of each pipeline compiles its shaders.
        float time = 0.0f;
        for (int i = 0; i < 2; ++i)
            renderer.drawFrame(*scene, time);

        const char* names[] = {"refit_ms", "main_ms", "hdr_ms", "bright_ms", "blurH_ms", "blurV_ms", "composite_ms"};
        std::array<double, FrameTimestamps::POINT_COUNT - 1> totals{};
        int measured = 0;
        double invocations = 0.0;
        for (auto _ : state) {
            time += 0.5f;
            animator.update(*scene, time);
            const uint32_t slot = renderer.getCurrentFrame();
            const auto start = std::chrono::steady_clock::now();
            renderer.drawFrame(*scene, time);
            context.getDevice().waitIdle();
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (const auto phases = timestamps.read(slot)) {
                for (size_t i = 0; i < phases->size(); ++i)
                    totals[i] += (*phases)[i];
                ++measured;
            }
            invocations += static_cast<double>(timestamps.readFragmentInvocations(slot).value_or(0));
        }
        for (size_t i = 0; i < totals.size() && measured > 0; ++i) {
            state.counters[names[i]] = totals[i] / measured;
        }
        // Fragment-shader invocations of the main pass, its depth pre-pass included, per pixel of
        // the window.
        state.counters["shaded_per_pixel"] = invocations / state.iterations() / (1920.0 * 1080.0);
        context.getDevice().waitIdle();
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    std::filesystem::current_path(previous);
}

BENCHMARK_CAPTURE(frameBenchmark, rays_on, LUMENVALE_RUN_DIR)
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frameBenchmark, rays_off, LUMENVALE_NO_RAYS_RUN_DIR)
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frameBenchmark, floor, LUMENVALE_FLOOR_RUN_DIR)
    ->UseManualTime()
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);

// One offscreen frame of the showcase at a given size, read back to the host: what a picture
// at a fixed time costs, headless.
void offscreenFrame(benchmark::State& state)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(LUMENVALE_RUN_DIR);
    {
        OffscreenRenderer renderer(LUMENVALE_SHOWCASE_SCENE,
                                   {static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1))});
        renderer.render(0.0f); // compiles the pipelines' shaders
        float time = 0.0f;
        for (auto _ : state) {
            time += 0.5f;
            benchmark::DoNotOptimize(renderer.render(time));
        }
    }
    std::filesystem::current_path(previous);
}

BENCHMARK(offscreenFrame)->Args({960, 540})->Args({1920, 1080})->Iterations(6)->Unit(benchmark::kMillisecond);

// One offscreen frame at 1920 x 1080 of the viewer-ready file LUMENVALE_FRAME_SCENE (an imported
// sample, say), seen from LUMENVALE_FRAME_VIEW = "eyeX,eyeY,eyeZ,targetX,targetY,targetZ"
// when given: a material board's cost, which the showcase does not show.
void sceneFrame(benchmark::State& state)
{
    const char* scenePath = std::getenv("LUMENVALE_FRAME_SCENE");
    if (scenePath == nullptr) {
        state.SkipWithError("LUMENVALE_FRAME_SCENE names no scene");
        return;
    }
    std::optional<OffscreenRenderer::FixedView> view;
    if (const char* text = std::getenv("LUMENVALE_FRAME_VIEW")) {
        std::array<float, 6> v{};
        if (std::sscanf(text, "%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) {
            state.SkipWithError("LUMENVALE_FRAME_VIEW is not six numbers");
            return;
        }
        view = OffscreenRenderer::FixedView{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, 45.0f * 3.14159265f / 180.0f};
    }
    const std::string scene = std::filesystem::absolute(scenePath).string();
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(LUMENVALE_RUN_DIR);
    {
        OffscreenRenderer renderer(scene, {1920, 1080});
        renderer.setFixedView(view);
        renderer.render(0.0f); // compiles the pipelines' shaders
        for (auto _ : state) {
            benchmark::DoNotOptimize(renderer.render(0.0f));
        }
    }
    std::filesystem::current_path(previous);
}

BENCHMARK(sceneFrame)->Iterations(6)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
