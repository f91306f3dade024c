// Load and animation costs on a generated scene of 1 million vertices, 10,000 nodes and 64
// textures of 1024 x 1024. Loading is split into the library's parse/decode and our own
// conversion; the conversion of vertex data (with and without the optional COLOR_0 and
// TEXCOORD_1) is set beside a plain memcpy of the same bytes.
// Also the CPU deformer's cost per 10,000 skinned vertices.
#include <cstring>

#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include "GltfFixtures.h"
#include "SceneAnimator.h"
#include "SceneDeformer.h"

namespace {

constexpr int MESHES = 100;
// Must not exceed 65,536, since buildScene stores the indices as uint16_t.
constexpr int VERTICES_PER_MESH = 10000; // 1,000,000 in all
constexpr int NODES = 10000;
constexpr int TEXTURES = 64;
constexpr int TEXTURE_SIZE = 1024;
constexpr int ANIMATED_CHANNELS = 1000;

std::vector<uint8_t> pngBytes()
{
    std::vector<uint8_t> pixels(size_t(TEXTURE_SIZE) * TEXTURE_SIZE * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        // A row is 1024 * 4 = 4096 bytes, so i >> 12 is the row number. Without it the rows would
        // all be the same, because the low byte of i * 7 repeats after 256 bytes.
        pixels[i] = uint8_t((i * 7) ^ (i >> 12));
    }
    std::vector<uint8_t> png;
    // The encoded bytes arrive through the callback, with &png as its context; it appends, so the
    // result is right however many calls deliver it.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &png, TEXTURE_SIZE, TEXTURE_SIZE, 4, pixels.data(), TEXTURE_SIZE * 4);
    return png;
}

// The index arithmetic below relies on b starting empty: image t is the t-th image pushed, node n
// the n-th node added. The flags let a benchmark leave out costs it does not measure.
GltfBuilder buildScene(bool withTextures, bool withAnimations, bool withColours = false)
{
    GltfBuilder b;
    std::vector<Vec3> positions(VERTICES_PER_MESH);
    std::vector<uint16_t> indices;
    for (int i = 0; i < VERTICES_PER_MESH; ++i) {
        positions[size_t(i)] = {float(i % 100), float(i / 100), float(i % 7)};
    }
    // Triangles share no vertices. The bound keeps i + 2 in range, so the last triangle is (9996,
    // 9997, 9998) and vertex 9999 goes unindexed.
    for (int i = 0; i + 2 < VERTICES_PER_MESH; i += 3) {
        indices.insert(indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    }
    if (withTextures) {
        std::vector<uint8_t> png = pngBytes();
        // Each image gets a view with its own copy of the PNG, so the parser has 64 encoded images
        // to decode.
        for (int t = 0; t < TEXTURES; ++t) {
            tinygltf::Image image;
            image.bufferView = b.addView(png.data(), png.size());
            image.mimeType = "image/png";
            b.model.images.push_back(image);
            b.addTexture(t);
        }
    }
    // Unorm8 colours, as exporters write them most often, and a float second UV set.
    int colours = -1, texCoords1 = -1;
    if (withColours) {
        std::vector<uint8_t> rgba(size_t(VERTICES_PER_MESH) * 4);
        std::vector<float> uv(size_t(VERTICES_PER_MESH) * 2);
        for (size_t i = 0; i < rgba.size(); ++i) {
            rgba[i] = uint8_t(i * 13);
        }
        for (size_t i = 0; i < uv.size(); ++i) {
            uv[i] = float(i % 97) / 97.0f;
        }
        // One accessor of each kind serves all the meshes, so the file grows by a single mesh's
        // worth of data while the conversion still fills 1,000,000 vertices.
        colours = b.addAccessor(rgba, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, true);
        texCoords1 = b.addFloats(uv, TINYGLTF_TYPE_VEC2);
    }
    for (int m = 0; m < MESHES; ++m) {
        int material = b.addMaterial();
        if (withTextures) {
            b.model.materials[size_t(material)].pbrMetallicRoughness.baseColorTexture.index = m % TEXTURES;
        }
        const int mesh = b.addMesh(positions, indices, material);
        if (withColours) {
            b.model.meshes[size_t(mesh)].primitives[0].attributes["COLOR_0"] = colours;
            b.model.meshes[size_t(mesh)].primitives[0].attributes["TEXCOORD_1"] = texCoords1;
        }
    }
    for (int n = 0; n < NODES; ++n) {
        int node = b.addNode(n % MESHES);
        b.model.nodes[size_t(node)].translation = {double(n % 13), 0, double(n / 13)};
        if (n > 0) {
            // A tree with 16 children per node: nodes 1 to 16 hang from node 0, 17 to 32 from node
            // 1. The parent's index is below n, so it already exists; 10,000 nodes give five
            // levels.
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
            // The step of 10,000 / 1000 = 10 animates nodes 0, 10, 20 up to 9990. Node 0 is the
            // root, so its channel moves every other node too.
            b.addAnimation(c * (NODES / ANIMATED_CHANNELS), "translation", times, values);
        }
    }
    return b;
}

struct Fixture {
    std::vector<uint8_t> glb;
    tinygltf::Model parsed;
};

enum class Content { Full, Geometry, GeometryWithColours };

// Builds and parses a scene on the first request and keeps it; callers ask before their timed
// loop, so the cost stays out of the results. An empty glb marks an entry as not built. The enum
// value indexes the array, so a new Content value needs a larger array.
const Fixture& fixture(Content content)
{
    static Fixture fixtures[3];
    Fixture& f = fixtures[static_cast<int>(content)];
    if (f.glb.empty()) {
        f.glb = buildScene(content == Content::Full, false, content == Content::GeometryWithColours).glb();
        tinygltf::TinyGLTF gltf;
        std::string err, warn;
        gltf.LoadBinaryFromMemory(&f.parsed, &err, &warn, f.glb.data(), unsigned(f.glb.size()));
    }
    return f;
}

constexpr int64_t VERTEX_BYTES = int64_t(MESHES) * VERTICES_PER_MESH * int64_t(sizeof(Vertex));

void ParseAndDecode(benchmark::State& state)
{
    const Fixture& f = fixture(Content::Full);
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
    const Fixture& f = fixture(Content::Full);
    for (auto _ : state) {
        state.PauseTiming();
        // The model is moved into fromModel, so each iteration needs a new copy. Copying with the
        // clock stopped keeps the decoded images out of the measurement.
        tinygltf::Model copy = f.parsed;
        state.ResumeTiming();
        benchmark::DoNotOptimize(SceneLoader().fromModel(std::move(copy)));
    }
}
BENCHMARK(ConvertWithTextures)->Unit(benchmark::kMillisecond);

// The same without textures: the throughput shown is of vertex data produced.
void convertGeometry(benchmark::State& state, Content content)
{
    const Fixture& f = fixture(content);
    for (auto _ : state) {
        state.PauseTiming();
        tinygltf::Model copy = f.parsed;
        state.ResumeTiming();
        benchmark::DoNotOptimize(SceneLoader().fromModel(std::move(copy)));
    }
    // Counts the vertices produced, not the glTF bytes read, so the rate compares directly with
    // MemcpyVertexBytes.
    state.SetBytesProcessed(state.iterations() * VERTEX_BYTES);
}
void ConvertGeometry(benchmark::State& state) { convertGeometry(state, Content::Geometry); }
BENCHMARK(ConvertGeometry)->Unit(benchmark::kMillisecond);

void ConvertGeometryWithColours(benchmark::State& state) { convertGeometry(state, Content::GeometryWithColours); }
BENCHMARK(ConvertGeometryWithColours)->Unit(benchmark::kMillisecond);

void MemcpyVertexBytes(benchmark::State& state)
{
    std::vector<uint8_t> source(size_t(VERTEX_BYTES), 1);
    for (auto _ : state) {
        // The destination is allocated and zero-filled inside the timed loop, so the rate includes
        // that work as well as the copy.
        std::vector<uint8_t> destination(source.size());
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(state.iterations() * VERTEX_BYTES);
}
BENCHMARK(MemcpyVertexBytes)->Unit(benchmark::kMillisecond);

void LoadEndToEnd(benchmark::State& state)
{
    const Fixture& f = fixture(Content::Full);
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
        animator.update(*scene, time);
        // A 60 Hz step, so successive updates land at different points of the keys. These end at 9
        // seconds, where the animator wraps the time, about every 540 iterations.
        time += 1.0f / 60.0f;
    }
    state.counters["nodes"] = double(scene->nodes.size());
}
BENCHMARK(AnimatorUpdate)->Unit(benchmark::kMillisecond);

// 10,000 vertices on a 64-joint skin, four influences each, with `state.range(0)` morph
// targets moving positions and normals: the CPU deformer's cost per frame.
void DeformSkinned10k(benchmark::State& state)
{
    constexpr uint32_t VERTICES = 10000;
    constexpr uint16_t JOINTS = 64;
    const size_t targets = static_cast<size_t>(state.range(0));
    Scene scene;
    MeshPrimitive primitive;
    primitive.vertexCount = VERTICES;
    scene.primitives.push_back(primitive);
    scene.instances.push_back(MeshInstance{identityMatrix(), identityMatrix()});
    scene.vertices.resize(VERTICES);
    PrimitiveDeformation deformation;
    deformation.influences.resize(VERTICES);
    for (uint32_t i = 0; i < VERTICES; ++i) {
        const float f = static_cast<float>(i);
        Vertex& v = scene.vertices[i];
        v.position = {f * 0.001f, 1.0f, 0.0f};
        v.normal = {0, 0, 1};
        v.tangent = {1, 0, 0, 1};
        for (uint16_t k = 0; k < 4; ++k) {
            // The four joints are 7 apart modulo 64, so they differ from one another: vertex 60
            // uses 60, 3, 10 and 17. The weights add up to 1.
            deformation.influences[i].joints[k] = static_cast<uint16_t>((i + k * 7) % JOINTS);
            deformation.influences[i].weights[k] = 0.25f;
        }
    }
    deformation.targets.resize(targets);
    for (MorphTarget& target : deformation.targets) {
        target.positions.assign(VERTICES, Vec3{0.01f, 0.0f, 0.0f});
        target.normals.assign(VERTICES, Vec3{0.0f, 0.01f, 0.0f});
    }
    scene.primitiveDeformations.push_back(std::move(deformation));
    Skin skin;
    for (uint16_t j = 0; j < JOINTS; ++j) {
        skin.joints.push_back(j);
        skin.inverseBindMatrices.push_back(identityMatrix());
        // Set directly, because this scene has no nodes to derive joint matrices from. The
        // translations differ per joint, so the blend has four distinct matrices to combine.
        skin.jointMatrices.push_back(
            composeTRS({0, static_cast<float>(j), 0}, normalizeQuat({0, 0, 0.1f, 1}), {1, 1, 1}));
    }
    scene.skins.push_back(skin);
    // Holds one weight per morph target, from the same count; with no targets both lists are
    // empty.
    scene.deformedInstances.push_back(
        DeformedInstance{0, 0, 0, 0, identityMatrix(), std::vector<float>(targets, 0.5f)});
    for (auto _ : state) {
        benchmark::DoNotOptimize(deformInstance(scene, scene.deformedInstances[0]));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * VERTICES);
}
// No targets gives the cost of skinning alone; the rise at 8 targets is the cost of morphing.
BENCHMARK(DeformSkinned10k)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
