// What prefiltering an environment costs at load on this machine: the studio environment at
// 2048 x 1024, uploaded, mip-mapped and turned into the specular cube, the SH irradiance and
// the BRDF table, pipeline creation included, for a few GGX sample counts a texel; and a
// scene's 4096 x 2048 sRGB sky decoded and prefiltered whole or first halved to 1024 wide.
#include "EnvironmentLight.h"
#include "EnvironmentMaps.h"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace {

// Runs `body` with a device, from the run directory (the prefilter opens its shaders there).
template <typename Body>
void withDevice(Body&& body)
{
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(LUMENVALE_RUN_DIR);
    glfwInit();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(640, 480, "Lumenvale", nullptr, nullptr);
    {
        VulkanContext context(window);
        CommandManager commands(context);
        BufferManager buffers(context, commands);
        ImageManager images(context, commands, buffers);
        body(context, commands, buffers, images);
        context.getDevice().waitIdle();
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    std::filesystem::current_path(previous);
}

void prefilterBenchmark(benchmark::State& state)
{
    withDevice([&](VulkanContext& context, CommandManager& commands, BufferManager& buffers, ImageManager& images) {
        const EnvironmentImage environment = makeStudioEnvironment(2048, 1024);
        EnvironmentMapSettings settings;
        settings.sampleCount = static_cast<uint32_t>(state.range(0));
        for (auto _ : state) {
            const EnvironmentMaps maps(context, commands, buffers, images, environment, settings);
            benchmark::DoNotOptimize(&maps);
        }
        state.counters["face"] = settings.faceSize;
        state.counters["levels"] = settings.specularLevels;
    });
}

// The argument is the widest the sky is decoded (environmentFromSrgb's maxWidth).
void sceneSkyBenchmark(benchmark::State& state)
{
    TextureData sky;
    sky.width = 4096;
    sky.height = 2048;
    sky.pixels.resize(size_t{4} * sky.width * sky.height);
    for (size_t i = 0; i < sky.pixels.size(); ++i) {
        sky.pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
    }
    withDevice([&](VulkanContext& context, CommandManager& commands, BufferManager& buffers, ImageManager& images) {
        for (auto _ : state) {
            const EnvironmentImage environment = environmentFromSrgb(sky, static_cast<uint32_t>(state.range(0)));
            const EnvironmentMaps maps(context, commands, buffers, images, environment);
            benchmark::DoNotOptimize(&maps);
        }
    });
}

} // namespace

BENCHMARK(prefilterBenchmark)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(sceneSkyBenchmark)->Arg(4096)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
