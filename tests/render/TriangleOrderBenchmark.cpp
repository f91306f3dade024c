// CPU cost of the triangle order the upload gives a large mesh (rayFriendlyIndices), beside a
// plain copy of its index list: a 360 x 360 quad terrain, 259,200 triangles, row by row as
// generators write it or shuffled as some exporters leave it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "TestScenes.h"
#include "TriangleOrder.h"

namespace {

constexpr uint32_t SIDE = 360;

Scene terrain(bool shuffled)
{
    Scene scene;
    MeshPrimitive p;
    p.materialIndex = testscene::addMaterial(scene, ALPHA_MODE_OPAQUE);
    for (uint32_t z = 0; z <= SIDE; ++z) {
        for (uint32_t x = 0; x <= SIDE; ++x) {
            Vertex v{};
            v.position = {float(x), 3.0f * std::sin(float(x) * 0.07f) * std::cos(float(z) * 0.05f), float(z)};
            scene.vertices.push_back(v);
        }
    }
    std::vector<std::array<uint32_t, 3>> triangles;
    for (uint32_t z = 0; z < SIDE; ++z) {
        for (uint32_t x = 0; x < SIDE; ++x) {
            const uint32_t a = z * (SIDE + 1) + x;
            triangles.push_back({a, a + SIDE + 1, a + 1});
            triangles.push_back({a + 1, a + SIDE + 1, a + SIDE + 2});
        }
    }
    if (shuffled) {
        std::shuffle(triangles.begin(), triangles.end(), std::mt19937(7));
    }
    for (const auto& t : triangles) {
        scene.indices.insert(scene.indices.end(), t.begin(), t.end());
    }
    p.vertexCount = static_cast<uint32_t>(scene.vertices.size());
    p.indexCount = static_cast<uint32_t>(scene.indices.size());
    scene.primitives.push_back(p);
    return scene;
}

void BM_RayFriendlyIndices(benchmark::State& state)
{
    const Scene scene = terrain(state.range(0) != 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(rayFriendlyIndices(scene));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scene.indices.size() / 3));
}
BENCHMARK(BM_RayFriendlyIndices)->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_IndexCopy(benchmark::State& state)
{
    const Scene scene = terrain(false);
    for (auto _ : state) {
        std::vector<uint32_t> copy = scene.indices;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_IndexCopy)->Unit(benchmark::kMillisecond);

} // namespace
