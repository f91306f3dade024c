// CPU cost of a frame slot's per-frame update (uniform block, record copies, culled draw
// list) for 1,000 to 100,000 instances, beside a plain memcpy of the bytes it writes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "CameraUniforms.h"
#include "DrawLists.h"
#include "RecordCopies.h"
#include "TestScenes.h"

namespace {

// Instances on a square grid around the camera's view, about half of them in view; one
// primitive in ten is blended. `animated` marks every instance animated.
Scene gridScene(int count, bool animated)
{
    Scene scene;
    scene.camera = testscene::originCamera();
    scene.camera.zfar = 1000.0f;
    int32_t opaque = testscene::addMaterial(scene, ALPHA_MODE_OPAQUE);
    int32_t blend = testscene::addMaterial(scene, ALPHA_MODE_BLEND);
    for (int p = 0; p < 10; ++p) {
        testscene::addPrimitive(scene, p == 9 ? blend : opaque, 0.5f);
    }
    int side = 1;
    while (side * side < count) {
        ++side;
    }
    for (int i = 0; i < count; ++i) {
        float x = static_cast<float>(i % side) - side * 0.5f;
        float z = -static_cast<float>(i / side) * 0.5f;
        testscene::addInstance(scene, static_cast<uint32_t>(i % 10), {x * 2.0f, 0.0f, z}, animated ? 1 : 0);
    }
    return scene;
}

// The slot's mapped buffers, as the resource manager holds them.
struct SlotBuffers {
    explicit SlotBuffers(size_t instances) : instanceRecords(instances), commands(instances) {}
    std::vector<MeshInstance> instanceRecords;
    std::vector<DrawIndexedIndirectCommand> commands;
    CameraUniforms uniforms{};
};

// args: instance count, animated (0/1), camera moving every frame (0/1).
void BM_FrameUpdate(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool animated = state.range(1) != 0;
    const bool cameraMoves = state.range(2) != 0;
    Scene scene = gridScene(count, animated);
    CameraHistory history;
    RecordCopies copies;
    DrawLists lists;
    lists.reset(static_cast<uint32_t>(count));
    SlotBuffers slots[MAX_FRAMES_IN_FLIGHT] = {SlotBuffers(count), SlotBuffers(count)};
    uint32_t slot = 0;
    uint32_t frame = 0;
    float time = 0.0f;
    for (auto _ : state) {
        if (cameraMoves) {
            // Three places 0.05 apart: each slot sees a new one every frame, and the view
            // never drifts away from the grid.
            scene.camera.transform[12] = 0.05f * static_cast<float>(frame % 3);
        }
        SlotBuffers& s = slots[slot];
        s.uniforms = history.update(scene, time, slot, {0.0f, 0.0f});
        copies.updateInstances(scene, slot, s.instanceRecords.data());
        copies.updateLights(scene, slot, nullptr, nullptr);
        lists.buildDrawCommands(scene, slot, s.commands.data());
        benchmark::DoNotOptimize(s.commands.data());
        benchmark::ClobberMemory();
        slot = (slot + 1) % MAX_FRAMES_IN_FLIGHT;
        ++frame;
        time += 1.0f / 60.0f;
    }
    state.counters["drawn"] = lists.counts(0).total;
    state.SetItemsProcessed(state.iterations() * count);
}

// The bytes a full update writes (instance records, commands, the uniform block), copied
// with memcpy alone: the floor under BM_FrameUpdate.
void BM_MemcpySameBytes(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    const size_t bytes = count * (sizeof(MeshInstance) + sizeof(DrawIndexedIndirectCommand)) + sizeof(CameraUniforms);
    std::vector<unsigned char> src(bytes, 1), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void frameArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"instances", "animated", "cameraMoves"});
    for (int count : {1000, 10000, 100000}) {
        b->Args({count, 0, 0}); // static scene, still camera: nothing but the uniform block
        b->Args({count, 0, 1}); // static scene, moving camera: a culled rebuild every frame
        b->Args({count, 1, 0}); // every instance animated: copies and a rebuild every frame
    }
}

BENCHMARK(BM_FrameUpdate)->Apply(frameArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpySameBytes)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
