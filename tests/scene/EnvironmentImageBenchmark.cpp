// Costs of the environments a viewer starts with: the generated studio at the size the
// prefilter takes, and reading the shared 1024 x 512 Radiance and DWAB-compressed OpenEXR files.
#include <benchmark/benchmark.h>

#include "EnvironmentImage.h"

namespace {

void BM_StudioEnvironment(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(makeStudioEnvironment(2048, 1024));
    }
}
BENCHMARK(BM_StudioEnvironment)->Unit(benchmark::kMillisecond);

void BM_LoadEnvironment(benchmark::State& state, const char* name)
{
    const std::filesystem::path file = std::filesystem::path(LUMENVALE_ENVIRONMENTS) / name;
    for (auto _ : state) {
        benchmark::DoNotOptimize(loadEnvironmentImage(file));
    }
}
BENCHMARK_CAPTURE(BM_LoadEnvironment, radiance, "chinese_garden_1k.hdr")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadEnvironment, openexr_dwab, "studio.exr")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
