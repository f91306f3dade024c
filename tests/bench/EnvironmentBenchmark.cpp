// What prefiltering an environment costs at load on this machine: the studio environment at
// 2048 x 1024, uploaded, mip-mapped and turned into the specular cube, the SH irradiance and
// the BRDF table, pipeline creation included, for a few GGX sample counts a texel.
#include "EnvironmentMaps.h"

#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace {

void prefilterBenchmark(benchmark::State& state)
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
        const EnvironmentImage environment = makeStudioEnvironment(2048, 1024);
        EnvironmentMapSettings settings;
        settings.sampleCount = static_cast<uint32_t>(state.range(0));
        for (auto _ : state) {
            const EnvironmentMaps maps(context, commands, buffers, images, environment, settings);
            benchmark::DoNotOptimize(&maps);
        }
        state.counters["face"] = settings.faceSize;
        state.counters["levels"] = settings.specularLevels;
        context.getDevice().waitIdle();
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    std::filesystem::current_path(previous);
}

} // namespace

BENCHMARK(prefilterBenchmark)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
