// Cost of ResourceManager::uploadScene for a generated scene of 2,000 boxes and 5,000
// instances, split into its parts from outside, and the CPU work of updateFrame through the
// real mapped buffers for 1,000 to 100,000 instances beside a memcpy of the same bytes, and
// the frame cost of deforming and refitting 10,000 skinned vertices.
// Runs on the device (lavapipe) and needs a display: run under xvfb-run.
#include <benchmark/benchmark.h>

#include "BufferManager.h"
#include "CommandManager.h"
#include "DrawLists.h"
#include "ImageManager.h"
#include "RenderTestScene.h"
#include "ResourceManager.h"
#include "Scene.h"
#include "SceneDeformer.h"
#include "VulkanContext.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

namespace {

// One window, context and manager set for the whole run: device creation is slow.
struct Gpu {
    GLFWwindow* window = nullptr;
    std::unique_ptr<VulkanContext> context;
    std::unique_ptr<CommandManager> commands;
    std::unique_ptr<BufferManager> buffers;
    std::unique_ptr<ImageManager> images;
};
Gpu* gpu = nullptr;

constexpr uint32_t FULL_PRIMITIVES = 2000;
constexpr uint32_t FULL_INSTANCES = 5000;
constexpr uint32_t TEXTURES_PER_ROLE = 16; // base colour, metallic-roughness, normal
constexpr uint32_t TEXTURE_SIZE = 128;

TextureData checkerTexture(uint32_t seed)
{
    TextureData texture;
    texture.width = texture.height = TEXTURE_SIZE;
    texture.mipLevels = 8; // 128 down to 1
    texture.pixels.resize(size_t{TEXTURE_SIZE} * TEXTURE_SIZE * 4);
    for (uint32_t y = 0; y < TEXTURE_SIZE; ++y) {
        for (uint32_t x = 0; x < TEXTURE_SIZE; ++x) {
            uint8_t* p = &texture.pixels[(size_t{y} * TEXTURE_SIZE + x) * 4];
            const bool on = ((x / 8) ^ (y / 8) ^ seed) & 1;
            p[0] = static_cast<uint8_t>(on ? 200 : 40 + seed);
            p[1] = static_cast<uint8_t>(x * 2);
            p[2] = static_cast<uint8_t>(y * 2);
            p[3] = 255;
        }
    }
    return texture;
}

Mat4 translation(Vec3 t)
{
    Mat4 m = identityMatrix();
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    return m;
}

SceneCamera benchCamera()
{
    SceneCamera camera;
    camera.yfov = 1.0f;
    camera.aspectRatio = 16.0f / 9.0f;
    camera.znear = 0.1f;
    camera.zfar = 1000.0f;
    camera.transform = translation({0, 2, 10});
    return camera;
}

// Instances on a square grid in front of the camera, each placed on the ground plane so
// about half of the grid is in view; instance i shows primitive i % primitiveCount.
void addGrid(Scene& scene, uint32_t instanceCount, uint32_t primitiveCount, bool animated)
{
    uint32_t side = 1;
    while (side * side < instanceCount)
        ++side;
    scene.instances.reserve(instanceCount);
    for (uint32_t i = 0; i < instanceCount; ++i) {
        const float x = (static_cast<float>(i % side) - side * 0.5f) * 0.6f;
        const float z = -static_cast<float>(i / side) * 0.6f;
        MeshInstance instance;
        instance.model = translation({x, 0, z});
        instance.inverseModel = translation({-x, 0, -z});
        instance.primitiveIndex = i % primitiveCount;
        instance.reflective = 1;
        instance.castsShadows = 1;
        instance.animated = animated ? 1 : 0;
        scene.instances.push_back(instance);
    }
}

// What a variant of the upload scene keeps: the full scene has textures, 2,000 primitives
// and 5,000 instances. The vertices and indices of all 2,000 boxes are kept in every variant.
struct Variant {
    bool textures;
    uint32_t primitives;
    uint32_t instances;
};

// Materials 0..15 opaque, textured when `textures`; every 10th box is blended (material 16).
Scene generatedScene(const Variant& variant)
{
    Scene scene;
    scene.camera = benchCamera();
    const bool textures = variant.textures;
    for (uint32_t m = 0; m <= TEXTURES_PER_ROLE; ++m) {
        Material material;
        material.baseColorFactor = {1, 1, 1, m == TEXTURES_PER_ROLE ? 0.5f : 1.0f};
        material.alphaMode = m == TEXTURES_PER_ROLE ? ALPHA_MODE_BLEND : ALPHA_MODE_OPAQUE;
        if (textures && m < TEXTURES_PER_ROLE) {
            material.baseColorTexture = static_cast<int32_t>(3 * m);
            material.metallicRoughnessTexture = static_cast<int32_t>(3 * m + 1);
            material.normalTexture = static_cast<int32_t>(3 * m + 2);
        }
        scene.materials.push_back(material);
    }
    if (textures) {
        for (uint32_t t = 0; t < TEXTURES_PER_ROLE; ++t) {
            TextureData data = checkerTexture(t + 1);
            data.format = FORMAT_R8G8B8A8_UNORM;
            TextureData normal = checkerTexture(t + 2);
            normal.format = FORMAT_R8G8B8A8_UNORM;
            scene.textures.push_back({checkerTexture(t), ColorSpace::Srgb, 1u << TEXTURE_ROLE_BASE_COLOR, -1});
            scene.textures.push_back({data, ColorSpace::Linear, 1u << TEXTURE_ROLE_METALLIC_ROUGHNESS, -1});
            scene.textures.push_back({normal, ColorSpace::Linear, 1u << TEXTURE_ROLE_NORMAL, -1});
        }
    }
    // Geometry is the same in every variant; only the primitive list shrinks, so the
    // difference is the bottom-level builds alone.
    for (uint32_t p = 0; p < FULL_PRIMITIVES; ++p) {
        const int32_t material =
            p % 10 == 9 ? static_cast<int32_t>(TEXTURES_PER_ROLE) : static_cast<int32_t>(p % TEXTURES_PER_ROLE);
        addBoxPrimitive(scene, {0.2f, 0.2f, 0.2f}, material);
    }
    scene.primitives.resize(variant.primitives);
    scene.primitiveInstances.resize(variant.primitives);
    addGrid(scene, variant.instances, variant.primitives, false);
    return scene;
}

double uploadMilliseconds(const Scene& scene)
{
    ResourceManager resources(*gpu->context, *gpu->commands, *gpu->buffers, *gpu->images);
    const auto start = std::chrono::steady_clock::now();
    resources.uploadScene(scene);
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

// The buffers uploadScene creates for the full scene, made with the same BufferManager
// calls: device-local lists through staging, per-slot host-visible lists mapped and filled.
double bufferMilliseconds(const Scene& scene)
{
    BufferManager& buffers = *gpu->buffers;
    std::vector<vk::raii::Buffer> made;
    std::vector<vk::raii::DeviceMemory> memories;
    const auto start = std::chrono::steady_clock::now();
    auto deviceList = [&](const void* data, size_t bytes, vk::BufferUsageFlags usage) {
        made.emplace_back(nullptr);
        memories.emplace_back(nullptr);
        buffers.createBuffer(bytes, usage, vk::MemoryPropertyFlagBits::eDeviceLocal, made.back(), memories.back(),
                             data);
    };
    auto slotList = [&](const void* data, size_t bytes, vk::BufferUsageFlags usage) {
        for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
            made.emplace_back(nullptr);
            memories.emplace_back(nullptr);
            buffers.createBuffer(bytes, usage,
                                 vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent,
                                 made.back(), memories.back());
            void* mapped = memories.back().mapMemory(0, bytes);
            if (data) std::memcpy(mapped, data, bytes);
        }
    };
    using U = vk::BufferUsageFlagBits;
    const auto geometry = U::eStorageBuffer | U::eShaderDeviceAddress | U::eAccelerationStructureBuildInputReadOnlyKHR;
    deviceList(scene.vertices.data(), scene.vertices.size() * sizeof(Vertex), geometry | U::eVertexBuffer);
    deviceList(scene.indices.data(), scene.indices.size() * sizeof(uint32_t), geometry | U::eIndexBuffer);
    deviceList(scene.primitives.data(), scene.primitives.size() * sizeof(MeshPrimitive), U::eStorageBuffer);
    deviceList(nullptr, sizeof(ExtraRecord), U::eStorageBuffer);
    slotList(nullptr, sizeof(CameraUniforms), U::eUniformBuffer);
    slotList(scene.instances.data(), scene.instances.size() * sizeof(MeshInstance), U::eStorageBuffer);
    slotList(scene.materials.data(), scene.materials.size() * sizeof(Material), U::eStorageBuffer);
    slotList(nullptr, sizeof(PointLight), U::eStorageBuffer);
    slotList(nullptr, sizeof(SpotLight), U::eStorageBuffer);
    slotList(nullptr, scene.instances.size() * sizeof(DrawIndexedIndirectCommand), U::eIndirectBuffer);
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

// The parts are differences between variants that differ in one list, chained so that they
// add up to the full upload:
//   textures_ms   full - no textures (48 textures of 128 x 128, mips made on the GPU)
//   blas_ms       no textures: 2,000 primitives - 1 primitive (1,999 bottom-level builds);
//                 blas_ms_per_build
//   tlas_ms       no textures, 1 primitive: 5,000 instances - 1 instance (both slots'
//                 top-level builds, with the instance records, copies and first draw lists)
//   rest_ms       no textures, 1 primitive, 1 instance: buffers, descriptor sets, one
//                 bottom-level and two top-level builds of one instance
//   buffers_ms    the full scene's buffer creations and fills, made directly
// The device is shared with other work, so each variant is uploaded SAMPLES times,
// interleaved, and its fastest time is kept. The reported time is the full upload.
constexpr int SAMPLES = 5;

void BM_UploadScene(benchmark::State& state)
{
    const Scene full = generatedScene({true, FULL_PRIMITIVES, FULL_INSTANCES});
    const Scene noTextures = generatedScene({false, FULL_PRIMITIVES, FULL_INSTANCES});
    const Scene onePrimitive = generatedScene({false, 1, FULL_INSTANCES});
    const Scene oneInstance = generatedScene({false, 1, 1});
    const double none = std::numeric_limits<double>::infinity();
    double fullMs = none, noTexturesMs = none, onePrimitiveMs = none, oneInstanceMs = none, buffersMs = none;
    for (auto _ : state) {
        for (int sample = 0; sample < SAMPLES; ++sample) {
            fullMs = std::min(fullMs, uploadMilliseconds(full));
            noTexturesMs = std::min(noTexturesMs, uploadMilliseconds(noTextures));
            onePrimitiveMs = std::min(onePrimitiveMs, uploadMilliseconds(onePrimitive));
            oneInstanceMs = std::min(oneInstanceMs, uploadMilliseconds(oneInstance));
            buffersMs = std::min(buffersMs, bufferMilliseconds(full));
        }
        state.SetIterationTime(fullMs / 1000.0);
    }
    state.counters["full_ms"] = fullMs;
    state.counters["textures_ms"] = fullMs - noTexturesMs;
    state.counters["blas_ms"] = noTexturesMs - onePrimitiveMs;
    state.counters["blas_ms_per_build"] = (noTexturesMs - onePrimitiveMs) / (FULL_PRIMITIVES - 1);
    state.counters["tlas_ms"] = onePrimitiveMs - oneInstanceMs;
    state.counters["rest_ms"] = oneInstanceMs;
    state.counters["buffers_ms"] = buffersMs;
}
BENCHMARK(BM_UploadScene)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Ten boxes, `count` instances on the grid, one box in ten blended.
Scene frameScene(uint32_t count, bool animated)
{
    Scene scene;
    scene.camera = benchCamera();
    Material opaque;
    scene.materials.push_back(opaque);
    Material blend;
    blend.alphaMode = ALPHA_MODE_BLEND;
    scene.materials.push_back(blend);
    for (uint32_t p = 0; p < 10; ++p)
        addBoxPrimitive(scene, {0.2f, 0.2f, 0.2f}, p == 9 ? 1 : 0);
    addGrid(scene, count, 10, animated);
    return scene;
}

// args: instances, animated (0/1), camera moving every frame (0/1). A moving camera culls
// every frame; an animated scene rewrites its records and rebuilds the list every frame.
void BM_UpdateFrame(benchmark::State& state)
{
    const auto count = static_cast<uint32_t>(state.range(0));
    const bool animated = state.range(1) != 0;
    const bool cameraMoves = state.range(2) != 0;
    Scene scene = frameScene(count, animated);
    ResourceManager resources(*gpu->context, *gpu->commands, *gpu->buffers, *gpu->images);
    resources.uploadScene(scene);
    uint32_t frame = 0;
    for (auto _ : state) {
        if (cameraMoves) {
            // Three places 0.05 apart: each slot sees a new one every frame, beyond the
            // rebuild tolerance, and the view never drifts off the grid.
            scene.camera.transform[12] = 0.05f * static_cast<float>(frame % 3);
        }
        resources.updateFrame(scene, static_cast<float>(frame) / 60.0f, frame % MAX_FRAMES_IN_FLIGHT, {0, 0});
        benchmark::ClobberMemory();
        ++frame;
    }
    state.counters["drawn"] = resources.drawCounts(0).total;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// The bytes a full update writes (instance records, draw commands, the uniform block),
// copied with one memcpy into a mapped host-visible buffer: the floor under BM_UpdateFrame.
void BM_MemcpySameBytes(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    const size_t bytes = count * (sizeof(MeshInstance) + sizeof(DrawIndexedIndirectCommand)) + sizeof(CameraUniforms);
    std::vector<unsigned char> source(bytes, 1);
    vk::raii::Buffer buffer = nullptr;
    vk::raii::DeviceMemory memory = nullptr;
    gpu->buffers->createBuffer(bytes, vk::BufferUsageFlagBits::eStorageBuffer,
                               vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent,
                               buffer, memory);
    void* mapped = memory.mapMemory(0, bytes);
    for (auto _ : state) {
        std::memcpy(mapped, source.data(), bytes);
        benchmark::DoNotOptimize(mapped);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// A 100 x 100 grid (10,000 vertices) skinned to 64 joints, four influences a vertex, with
// `targets` morph targets on top.
Scene skinnedGrid(uint32_t targets)
{
    constexpr uint32_t SIDE = 100;
    constexpr uint16_t JOINTS = 64;
    Scene scene = frameScene(0, false);
    scene.materials.push_back(coloredMaterial({0.8f, 0.8f, 0.8f, 1}, 0.0f, 0.5f));
    MeshPrimitive grid;
    grid.vertexOffset = static_cast<int32_t>(scene.vertices.size());
    grid.firstIndex = static_cast<uint32_t>(scene.indices.size());
    grid.materialIndex = static_cast<int32_t>(scene.materials.size() - 1);
    for (uint32_t y = 0; y < SIDE; ++y) {
        for (uint32_t x = 0; x < SIDE; ++x) {
            Vertex v;
            v.position = {static_cast<float>(x) * 0.01f, static_cast<float>(y) * 0.01f, 0};
            v.normal = {0, 0, 1};
            v.tangent = {1, 0, 0, 1};
            scene.vertices.push_back(v);
            if (x + 1 < SIDE && y + 1 < SIDE) {
                const uint32_t i = y * SIDE + x;
                for (uint32_t index : {i, i + 1, i + SIDE + 1, i, i + SIDE + 1, i + SIDE}) {
                    scene.indices.push_back(index);
                }
            }
        }
    }
    grid.vertexCount = SIDE * SIDE;
    grid.indexCount = static_cast<uint32_t>(scene.indices.size()) - grid.firstIndex;
    grid.boundsMin = {0, 0, 0};
    grid.boundsMax = {0.99f, 0.99f, 0};
    scene.primitives.push_back(grid);
    scene.primitiveInstances.emplace_back();
    addInstance(scene, static_cast<uint32_t>(scene.primitives.size() - 1), {0, 0, 0});

    scene.primitiveDeformations.resize(scene.primitives.size());
    PrimitiveDeformation& deformation = scene.primitiveDeformations.back();
    deformation.influences.resize(grid.vertexCount);
    for (uint32_t i = 0; i < grid.vertexCount; ++i) {
        for (uint16_t k = 0; k < 4; ++k) {
            deformation.influences[i].joints[k] = static_cast<uint16_t>((i / SIDE + k * 7) % JOINTS);
            deformation.influences[i].weights[k] = 0.25f;
        }
    }
    deformation.targets.resize(targets);
    for (MorphTarget& target : deformation.targets) {
        target.positions.assign(grid.vertexCount, Vec3{0, 0, 0.01f});
        target.normals.assign(grid.vertexCount, Vec3{0.01f, 0, 0});
    }
    measureDeformationReach(scene.vertices.data() + grid.vertexOffset, deformation);
    Skin skin;
    for (uint16_t j = 0; j < JOINTS; ++j) {
        skin.joints.push_back(j);
        skin.inverseBindMatrices.push_back(identityMatrix());
        skin.jointMatrices.push_back(composeTRS({0, 0, 0.001f * j}, normalizeQuat({0, 0, 0.01f * j, 1}), {1, 1, 1}));
    }
    scene.skins.push_back(skin);
    scene.deformedInstances.push_back(DeformedInstance{static_cast<uint32_t>(scene.instances.size() - 1), 0, 0, 0,
                                                       identityMatrix(), std::vector<float>(targets, 0.5f)});
    attachDeformedInstances(scene);
    return scene;
}

// The device's cost of one frame's deformation of 10,000 skinned vertices: the compute pass,
// the refit of the instance's bottom-level structure and of the top-level one, submitted and
// waited for (wall time). args: morph targets.
void BM_DeformAndRefit10k(benchmark::State& state)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(LUMENVALE_RUN_DIR); // the pass opens its shader from there
    Scene scene = skinnedGrid(static_cast<uint32_t>(state.range(0)));
    ResourceManager resources(*gpu->context, *gpu->commands, *gpu->buffers, *gpu->images);
    resources.uploadScene(scene);
    std::filesystem::current_path(previous);
    uint32_t frame = 0;
    for (auto _ : state) {
        const uint32_t slot = frame % MAX_FRAMES_IN_FLIGHT;
        resources.updateFrame(scene, 0.0f, slot, {0, 0});
        vk::raii::CommandBuffer& cb = gpu->commands->commandBuffers[slot];
        const auto start = std::chrono::steady_clock::now();
        cb.begin(vk::CommandBufferBeginInfo(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
        resources.recordDeformation(cb, slot);
        resources.updateTLAS(cb, scene, slot);
        cb.end();
        gpu->context->getGraphicsQueue().submit(vk::SubmitInfo({}, {}, *cb, {}));
        gpu->context->getGraphicsQueue().waitIdle();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++frame;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_DeformAndRefit10k)->ArgName("targets")->Arg(0)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

void frameArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"instances", "animated", "cameraMoves"});
    for (int count : {1000, 10000, 100000}) {
        b->Args({count, 0, 0}); // static, still camera: the uniform block only
        b->Args({count, 0, 1}); // static, moving camera: a culled rebuild every frame
        b->Args({count, 1, 0}); // animated: record copies and a culled rebuild every frame
        b->Args({count, 1, 1});
    }
}
BENCHMARK(BM_UpdateFrame)->Apply(frameArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpySameBytes)->ArgName("instances")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!glfwInit()) {
        std::fprintf(stderr, "no display; run under xvfb-run\n");
        return 1;
    }
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    {
        Gpu devices;
        devices.window = glfwCreateWindow(640, 360, "Lumenvale benchmark", nullptr, nullptr);
        if (!devices.window) {
            std::fprintf(stderr, "cannot create a window\n");
            glfwTerminate();
            return 1;
        }
        devices.context = std::make_unique<VulkanContext>(devices.window);
        devices.commands = std::make_unique<CommandManager>(*devices.context);
        devices.buffers = std::make_unique<BufferManager>(*devices.context, *devices.commands);
        devices.images = std::make_unique<ImageManager>(*devices.context, *devices.commands, *devices.buffers);
        gpu = &devices;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        devices.context->getDevice().waitIdle();
        // Managers before the context they use.
        devices.images.reset();
        devices.buffers.reset();
        devices.commands.reset();
        devices.context.reset();
        glfwDestroyWindow(devices.window);
        gpu = nullptr;
    }
    glfwTerminate();
    return 0;
}
