#include "ComputeProbe.h"
#include "GpuTestEnvironment.h"
#include "QualitySettings.h"
#include "ResourceManager.h"
#include "TexturePacing.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

// Two unit squares facing +Z in one mesh: primitive 0 spans x 0..1, primitive 1 spans x 2..3
// (its vertices and indices start after primitive 0's, so offsets matter).
void addSquare(Scene& scene, float x0, int32_t material)
{
    MeshPrimitive primitive;
    primitive.vertexOffset = static_cast<int32_t>(scene.vertices.size());
    primitive.firstIndex = static_cast<uint32_t>(scene.indices.size());
    primitive.vertexCount = 4;
    primitive.indexCount = 6;
    primitive.materialIndex = material;
    primitive.boundsMin = {x0, 0, 0};
    primitive.boundsMax = {x0 + 1, 1, 0};
    for (auto [x, y] : {std::pair{x0, 0.0f}, {x0 + 1, 0.0f}, {x0 + 1, 1.0f}, {x0, 1.0f}}) {
        Vertex v;
        v.position = {x, y, 0};
        v.normal = {0, 0, 1};
        v.tangent = {1, 0, 0, 1};
        scene.vertices.push_back(v);
    }
    for (uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
        scene.indices.push_back(index);
    scene.primitives.push_back(primitive);
}

MeshInstance instanceOf(uint32_t primitive, const Mat4& model, int32_t reflective, int32_t castsShadows)
{
    MeshInstance instance;
    instance.model = model;
    instance.inverseModel = inverse(model);
    instance.primitiveIndex = primitive;
    instance.reflective = reflective;
    instance.castsShadows = castsShadows;
    return instance;
}

Mat4 translation(float x, float y, float z)
{
    Mat4 m = identityMatrix();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Rotation of +90 degrees about Y, then a translation: the squares stand in the x = tx plane.
Mat4 turnedAt(float tx)
{
    const float s = std::sqrt(0.5f);
    return composeTRS({tx, 0, 0}, {0, s, 0, s}, {1, 1, 1});
}

Scene probeScene()
{
    Scene scene;
    Material material; // flags off: only the instances decide the masks
    material.reflective = 0;
    material.castsShadows = 0;
    scene.materials.push_back(material);
    addSquare(scene, 0, 0);
    addSquare(scene, 2, 0);
    scene.instances = {
        instanceOf(0, turnedAt(10), 1, 1),          // 0: x = 10, z -1..0
        instanceOf(1, turnedAt(10), 1, 1),          // 1: x = 10, z -3..-2
        instanceOf(0, translation(0, 5, 0), 0, 0),  // 2: mask 0, never hit
        instanceOf(1, translation(0, 5, 0), 0, 0),  // 3: mask 0
        instanceOf(0, translation(0, -5, 0), 1, 0), // 4: reflective only
        instanceOf(1, translation(0, -5, 0), 0, 1), // 5: shadow caster only
    };
    scene.camera.yfov = 1.0f;
    scene.camera.aspectRatio = 16.0f / 9.0f;
    scene.camera.znear = 0.1f;
    scene.camera.zfar = 100.0f;
    scene.camera.transform = translation(0, 0, 20);
    return scene;
}

struct Ray {
    float origin[4];
    float direction[4];
    uint32_t cullMask;
    uint32_t pad[3];
};
struct Hit {
    int32_t customIndex;
    int32_t triangle;
    float t;
    int32_t pad;
};

class ResourceManagerTest : public GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        savedQuality = qualitySettings;
    }
    void TearDown() override { qualitySettings = savedQuality; }

    // Traces `rays` against slot `slot`'s top-level structure.
    std::vector<Hit> trace(ResourceManager& resources, uint32_t slot, const std::vector<Ray>& rays)
    {
        vk::raii::Buffer rayBuffer = nullptr, hitBuffer = nullptr;
        vk::raii::DeviceMemory rayMemory = nullptr, hitMemory = nullptr;
        const auto host = vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent;
        buffers.createBuffer(rays.size() * sizeof(Ray), vk::BufferUsageFlagBits::eStorageBuffer, host, rayBuffer,
                             rayMemory);
        buffers.createBuffer(rays.size() * sizeof(Hit), vk::BufferUsageFlagBits::eStorageBuffer, host, hitBuffer,
                             hitMemory);
        std::memcpy(rayMemory.mapMemory(0, VK_WHOLE_SIZE), rays.data(), rays.size() * sizeof(Ray));

        const std::array<ProbeBinding, 3> bindings = {structureBinding(*resources.getTLAS(slot)),
                                                      storageBinding(*rayBuffer), storageBinding(*hitBuffer)};
        runComputeProbe(context->getDevice(), commands, RAY_PROBE_SPV, bindings, static_cast<uint32_t>(rays.size()));
        const auto* hits = static_cast<const Hit*>(hitMemory.mapMemory(0, VK_WHOLE_SIZE));
        return std::vector<Hit>(hits, hits + rays.size());
    }

    CommandManager commands{*context};
    BufferManager buffers{*context, commands};
    ImageManager images{*context, commands, buffers};
    QualitySettings savedQuality;
};

Ray ray(float ox, float oy, float oz, float dx, float dy, float dz, uint32_t mask = 0xFF)
{
    return Ray{{ox, oy, oz, 1}, {dx, dy, dz, 0}, mask, {}};
}

TEST_F(ResourceManagerTest, RaysHitTheInstancesWhereTheirMatricesPutThem)
{
    const Scene scene = probeScene();
    ResourceManager resources(*context, commands, buffers, images);
    resources.uploadScene(scene);

    const std::vector<Ray> rays = {
        ray(5, 0.5f, -0.5f, 1, 0, 0),     // turned square of primitive 0
        ray(5, 0.5f, -2.5f, 1, 0, 0),     // turned square of primitive 1
        ray(5, 0.5f, -1.5f, 1, 0, 0),     // the gap between them
        ray(0.5f, 5.5f, 5, 0, 0, -1),     // mask 0: invisible
        ray(0.5f, -4.5f, 5, 0, 0, -1, 1), // reflective, reflection rays
        ray(0.5f, -4.5f, 5, 0, 0, -1, 2), // reflective only: shadow rays pass
        ray(2.5f, -4.5f, 5, 0, 0, -1, 2), // shadow caster, shadow rays
        ray(2.5f, -4.5f, 5, 0, 0, -1, 1), // shadow caster only: reflection rays pass
    };
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        const std::vector<Hit> hits = trace(resources, slot, rays);
        const int32_t expected[] = {0, 1, -1, -1, 4, -1, 5, -1};
        for (size_t i = 0; i < rays.size(); ++i) {
            EXPECT_EQ(hits[i].customIndex, expected[i]) << "slot " << slot << " ray " << i;
        }
        EXPECT_NEAR(hits[0].t, 5.0f, 1e-4f);
        EXPECT_NEAR(hits[4].t, 5.0f, 1e-4f);
    }
}

TEST_F(ResourceManagerTest, TheRefitMovesAnAnimatedInstance)
{
    Scene scene = probeScene();
    scene.instances[0].animated = 1;
    ResourceManager resources(*context, commands, buffers, images);
    resources.uploadScene(scene);

    scene.instances[0].model = turnedAt(20);
    const uint32_t slot = 1;
    resources.updateFrame(scene, 0.5f, slot, {0, 0});
    vk::raii::CommandBuffer& cb = commands.commandBuffers[slot];
    cb.begin(vk::CommandBufferBeginInfo(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
    resources.updateTLAS(cb, scene, slot);
    cb.end();
    context->getGraphicsQueue().submit(vk::SubmitInfo({}, {}, *cb, {}));
    context->getGraphicsQueue().waitIdle();

    const std::vector<Hit> hits =
        trace(resources, slot, {ray(5, 0.5f, -0.5f, 1, 0, 0), ray(15, 0.5f, -0.5f, -1, 0, 0)});
    EXPECT_EQ(hits[0].customIndex, 0);
    EXPECT_NEAR(hits[0].t, 15.0f, 1e-4f); // now at x = 20, not 10
    EXPECT_EQ(hits[1].customIndex, -1);   // nothing left at x = 10 looking back
    // The other slot was not refitted and keeps the old place.
    EXPECT_NEAR(trace(resources, 0, {ray(5, 0.5f, -0.5f, 1, 0, 0)})[0].t, 5.0f, 1e-4f);
}

TEST_F(ResourceManagerTest, AnEmptySceneUploadsAndUpdates)
{
    Scene scene;
    scene.camera.yfov = 1.0f;
    scene.camera.aspectRatio = 1.0f;
    scene.camera.znear = 0.1f;
    scene.camera.zfar = 10.0f;
    ResourceManager resources(*context, commands, buffers, images);
    resources.uploadScene(scene);
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        resources.updateFrame(scene, 0.0f, slot, {0, 0});
        EXPECT_EQ(resources.drawCounts(slot).total, 0u);
        EXPECT_NE(*resources.getTLAS(slot), vk::AccelerationStructureKHR{});
        EXPECT_EQ(trace(resources, slot, {ray(0, 0, 5, 0, 0, -1)})[0].customIndex, -1);
    }
}

TEST_F(ResourceManagerTest, APrimitiveWithoutTrianglesStillGetsItsStructure)
{
    Scene scene = probeScene();
    MeshPrimitive skipped; // a primitive the loader skipped: no vertices, no indices
    skipped.firstIndex = static_cast<uint32_t>(scene.indices.size());
    skipped.vertexOffset = static_cast<int32_t>(scene.vertices.size());
    skipped.materialIndex = 0;
    scene.primitives.push_back(skipped);
    scene.instances.push_back(instanceOf(2, identityMatrix(), 1, 1));
    ResourceManager resources(*context, commands, buffers, images);
    resources.uploadScene(scene);
    EXPECT_EQ(trace(resources, 0, {ray(5, 0.5f, -2.5f, 1, 0, 0)})[0].customIndex, 1);
}

TextureData tinyTexture()
{
    TextureData texture;
    texture.width = texture.height = 1;
    texture.pixels = {10, 20, 30, 255};
    return texture;
}

TEST_F(ResourceManagerTest, TextureUploadsPauseAfterEveryFullBatchAcrossRoles)
{
    struct Case {
        uint32_t batchSize, pauseMs, waits, pauses;
    };
    for (const Case& c : {Case{15, 100, 2, 2}, Case{0, 150, 0, 0}, Case{7, 0, 4, 0}}) {
        Scene scene = probeScene();
        scene.baseColorTextures.assign(12, tinyTexture());
        scene.normalTextures.assign(10, tinyTexture());
        scene.emissiveTextures.assign(8, tinyTexture());
        scene.skyTextureIndex = 0; // the sky is neither counted nor paced
        qualitySettings.textureBatchSize = c.batchSize;
        qualitySettings.textureBatchPauseMs = c.pauseMs;

        ResourceManager resources(*context, commands, buffers, images);
        uint32_t waits = 0, pauses = 0;
        resources.waitForDeviceIdle = [&] { ++waits; };
        resources.pauseUploads = [&](uint32_t ms) {
            EXPECT_EQ(ms, c.pauseMs);
            ++pauses;
        };
        resources.uploadScene(scene);
        EXPECT_EQ(waits, c.waits) << c.batchSize;
        EXPECT_EQ(pauses, c.pauses) << c.batchSize;
    }
}

TEST(TexturePacing, BatchBoundaries)
{
    EXPECT_FALSE(textureBatchComplete(9, 10));
    EXPECT_TRUE(textureBatchComplete(10, 10));
    EXPECT_TRUE(textureBatchComplete(20, 10));
    EXPECT_FALSE(textureBatchComplete(25, 10));
    EXPECT_FALSE(textureBatchComplete(15, 0));
}

TEST_F(ResourceManagerTest, RefusesScenesTheDescriptorsCannotHold)
{
    Scene tooManyTextures = probeScene();
    tooManyTextures.normalTextures.assign(MAX_TEXTURES_PER_ROLE + 1, tinyTexture());
    ResourceManager resources(*context, commands, buffers, images);
    try {
        resources.uploadScene(tooManyTextures);
        FAIL() << "accepted 1025 normal maps";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Scene has 1025 normal textures; at most 1024 fit in a role");
    }

    const uint64_t limit = context->getPhysicalDevice().getProperties().limits.maxStorageBufferRange;
    Scene tooManyVertices = probeScene();
    tooManyVertices.vertices.resize(limit / sizeof(Vertex) + 1);
    try {
        resources.uploadScene(tooManyVertices);
        FAIL() << "accepted a vertex list over the storage-buffer range";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("vertex list"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::to_string(limit)), std::string::npos) << e.what();
    }
}

} // namespace
