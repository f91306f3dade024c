// Load and animation costs on a generated scene of 1 million vertices, 10,000 nodes and 64
// textures of 1024 x 1024. Loading is split into the library's parse/decode and our own
// conversion; the conversion of vertex data is set beside a plain memcpy of the same bytes.
#include <cstring>

#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include "GltfFixtures.h"
#include "SceneAnimator.h"

namespace {

constexpr int MESHES = 100;
constexpr int VERTICES_PER_MESH = 10000; // 1,000,000 in all
constexpr int NODES = 10000;
constexpr int TEXTURES = 64;
constexpr int TEXTURE_SIZE = 1024;
constexpr int ANIMATED_CHANNELS = 1000;

std::vector<uint8_t> pngBytes()
{
    std::vector<uint8_t> pixels(size_t(TEXTURE_SIZE) * TEXTURE_SIZE * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint8_t((i * 7) ^ (i >> 12));
    }
    std::vector<uint8_t> png;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &png, TEXTURE_SIZE, TEXTURE_SIZE, 4, pixels.data(), TEXTURE_SIZE * 4);
    return png;
}

GltfBuilder buildScene(bool withTextures, bool withAnimations)
{
    GltfBuilder b;
    std::vector<Vec3> positions(VERTICES_PER_MESH);
    std::vector<uint16_t> indices;
    for (int i = 0; i < VERTICES_PER_MESH; ++i) {
        positions[size_t(i)] = {float(i % 100), float(i / 100), float(i % 7)};
    }
    for (int i = 0; i + 2 < VERTICES_PER_MESH; i += 3) {
        indices.insert(indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    }
    if (withTextures) {
        std::vector<uint8_t> png = pngBytes();
        for (int t = 0; t < TEXTURES; ++t) {
            tinygltf::Image image;
            image.bufferView = b.addView(png.data(), png.size());
            image.mimeType = "image/png";
            b.model.images.push_back(image);
            b.addTexture(t);
        }
    }
    for (int m = 0; m < MESHES; ++m) {
        int material = b.addMaterial();
        if (withTextures) {
            b.model.materials[size_t(material)].pbrMetallicRoughness.baseColorTexture.index = m % TEXTURES;
        }
        b.addMesh(positions, indices, material);
    }
    for (int n = 0; n < NODES; ++n) {
        int node = b.addNode(n % MESHES);
        b.model.nodes[size_t(node)].translation = {double(n % 13), 0, double(n / 13)};
        if (n > 0) {
            b.addChild((n - 1) / 16, node);
        }
    }
    if (withAnimations) {
        std::vector<float> times, values;
        for (int k = 0; k < 10; ++k) {
            times.push_back(float(k));
            values.insert(values.end(), {float(k), 0, 0});
        }
        for (int c = 0; c < ANIMATED_CHANNELS; ++c) {
            b.addAnimation(c * (NODES / ANIMATED_CHANNELS), "translation", times, values);
        }
    }
    return b;
}

struct Fixture {
    std::vector<uint8_t> glb;
    tinygltf::Model parsed;
};

const Fixture& fixture(bool withTextures)
{
    static Fixture full, geometry;
    Fixture& f = withTextures ? full : geometry;
    if (f.glb.empty()) {
        f.glb = buildScene(withTextures, false).glb();
        tinygltf::TinyGLTF gltf;
        std::string err, warn;
        gltf.LoadBinaryFromMemory(&f.parsed, &err, &warn, f.glb.data(), unsigned(f.glb.size()));
    }
    return f;
}

constexpr int64_t VERTEX_BYTES = int64_t(MESHES) * VERTICES_PER_MESH * int64_t(sizeof(Vertex));

void ParseAndDecode(benchmark::State& state)
{
    const Fixture& f = fixture(true);
    for (auto _ : state) {
        tinygltf::Model model;
        tinygltf::TinyGLTF gltf;
        std::string err, warn;
        benchmark::DoNotOptimize(gltf.LoadBinaryFromMemory(&model, &err, &warn, f.glb.data(), unsigned(f.glb.size())));
    }
}
BENCHMARK(ParseAndDecode)->Unit(benchmark::kMillisecond);

// Our conversion of the parsed model: validation, materials and textures, geometry, nodes.
void ConvertWithTextures(benchmark::State& state)
{
    const Fixture& f = fixture(true);
    for (auto _ : state) {
        state.PauseTiming();
        tinygltf::Model copy = f.parsed;
        state.ResumeTiming();
        benchmark::DoNotOptimize(SceneLoader().fromModel(std::move(copy)));
    }
}
BENCHMARK(ConvertWithTextures)->Unit(benchmark::kMillisecond);

// The same without textures: the throughput shown is of vertex data produced.
void ConvertGeometry(benchmark::State& state)
{
    const Fixture& f = fixture(false);
    for (auto _ : state) {
        state.PauseTiming();
        tinygltf::Model copy = f.parsed;
        state.ResumeTiming();
        benchmark::DoNotOptimize(SceneLoader().fromModel(std::move(copy)));
    }
    state.SetBytesProcessed(state.iterations() * VERTEX_BYTES);
}
BENCHMARK(ConvertGeometry)->Unit(benchmark::kMillisecond);

void MemcpyVertexBytes(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(VERTEX_BYTES), 1);
    for (auto _ : state) {
        std::vector<uint8_t> destination(source.size());
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(state.iterations() * VERTEX_BYTES);
}
BENCHMARK(MemcpyVertexBytes)->Unit(benchmark::kMillisecond);

void LoadEndToEnd(benchmark::State& state)
{
    const Fixture& f = fixture(true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(SceneLoader().loadFromMemory(f.glb.data(), f.glb.size(), "bench.glb"));
    }
}
BENCHMARK(LoadEndToEnd)->Unit(benchmark::kMillisecond);

void AnimatorUpdate(benchmark::State& state)
{
    std::unique_ptr<Scene> scene = loadGlb(buildScene(false, true).model);
    SceneAnimator animator;
    float time = 0.0f;
    for (auto _ : state) {
        animator.update(scene->gltfModel, *scene, time);
        time += 1.0f / 60.0f;
    }
    state.counters["nodes"] = double(scene->gltfModel.nodes.size());
}
BENCHMARK(AnimatorUpdate)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
