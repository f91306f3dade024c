/*
 * Uploads small hand-built scenes to the GPU and checks the outcome by firing rays at the
 * acceleration structures, reading vertices back, or matching a refusal message. The scene
 * builders produce flat squares and strips whose hit distances can be worked out by hand, and a
 * compute probe reports which instance a ray met and how far away. State is kept per frame slot,
 * so some tests change one slot and check that another still holds its old state. A frame runs in
 * a fixed order: updateFrame, recording with deformation ahead of the refit, submit, a queue wait,
 * and then the trace or read-back.
 */
#include "ComputeProbe.h"
#include "GpuTestEnvironment.h"
#include "QualitySettings.h"
#include "RenderTestScene.h"
#include "ResourceManager.h"
#include "SceneDeformer.h"
#include "TexturePacing.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Two unit squares facing +Z in one mesh: primitive 0 spans x 0..1, primitive 1 spans x 2..3
// (its vertices and indices start after primitive 0's, so offsets matter).
void addSquare(Scene& scene, float x0, int32_t material)
{
    // The offsets are taken before anything is appended, so they mark where this primitive's data
    // begins. In probeScene the second square gets vertexOffset 4 and firstIndex 6.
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
    // Indices count from the primitive's own first vertex, not from the start of scene.vertices;
    // vertexOffset supplies the difference. Both triangles wind counter-clockwise seen from +Z and
    // share the diagonal from corner 0 to corner 2.
    for (uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
        scene.indices.push_back(index);
    scene.primitives.push_back(primitive);
}

// The flags are passed per instance because they decide which rays can see it: the tests expect
// mask bit 1 for reflective and bit 2 for castsShadows. The model must be invertible, since its
// inverse is stored beside it.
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
    // The matrix is column-major, so elements 12 to 14 are the top three entries of the last
    // column, which holds the translation.
    Mat4 m = identityMatrix();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Rotation of +90 degrees about Y, then a translation: the squares stand in the x = tx plane.
Mat4 turnedAt(float tx)
{
    // Sine and cosine of the half angle, 45 degrees, are both sqrt(0.5), which gives the
    // quaternion (0, s, 0, s). It sends a local point (x, y, 0) to (tx, y, -x), so primitive 1 at
    // x 2..3 ends up at z -3..-2.
    const float s = std::sqrt(0.5f);
    return composeTRS({tx, 0, 0}, {0, s, 0, s}, {1, 1, 1});
}

// The order of the instances is part of the contract: the ray tests compare customIndex with
// positions in this list. Both primitives appear in every placement, so a wrong vertex or index
// offset would move a hit to the wrong square.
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

// Input record of the ray probe, copied byte for byte into a storage buffer. The pad rounds the
// struct up from 36 to 48 bytes, so consecutive rays start on 16-byte boundaries. Any change here
// has to be matched in the probe shader.
struct Ray {
    float origin[4];
    float direction[4];
    uint32_t cullMask;
    uint32_t pad[3];
};
// Output record of the ray probe, 16 bytes per ray. A customIndex of -1 means the ray hit nothing.
// Many test rays pass through a square's centre, which lies on the diagonal its two triangles
// share, so the tests compare customIndex and t rather than the triangle.
struct Hit {
    int32_t customIndex;
    int32_t triangle;
    float t;
    int32_t pad;
};

// Fixture that owns the managers a ResourceManager is built from and the ray probe the tests
// measure with. Each test creates its own ResourceManager, which is a local and so is destroyed
// before these members.
class ResourceManagerTest : public GpuTest {
protected:
    // Every upload prefilters an environment.
    RunDirectory runDirectory;

    // Traces `rays` against slot `slot`'s top-level structure.
    std::vector<Hit> trace(ResourceManager& resources, uint32_t slot, const std::vector<Ray>& rays)
    {
        vk::raii::Buffer rayBuffer = nullptr, hitBuffer = nullptr;
        vk::raii::DeviceMemory rayMemory = nullptr, hitMemory = nullptr;
        const auto host = vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent;
        // One Hit is reserved per Ray, so result i belongs to ray i. The list must not be empty,
        // because Vulkan does not allow a buffer of size zero.
        buffers.createBuffer(rays.size() * sizeof(Ray), vk::BufferUsageFlagBits::eStorageBuffer, host, rayBuffer,
                             rayMemory);
        buffers.createBuffer(rays.size() * sizeof(Hit), vk::BufferUsageFlagBits::eStorageBuffer, host, hitBuffer,
                             hitMemory);
        // The memory is host-coherent, so the write needs no explicit flush. The mapping ends when
        // the memory object is freed on return.
        std::memcpy(rayMemory.mapMemory(0, VK_WHOLE_SIZE), rays.data(), rays.size() * sizeof(Ray));

        // The order of the bindings is fixed by the probe shader: structure, rays, hits. The slot
        // picks which frame's top-level structure is traced.
        const std::array<ProbeBinding, 3> bindings = {structureBinding(*resources.getTLAS(slot)),
                                                      storageBinding(*rayBuffer), storageBinding(*hitBuffer)};
        // The last argument is the ray count. The hits are read right after this call, so the GPU
        // work has to be finished when it returns.
        runComputeProbe(context->getDevice(), commands, RAY_PROBE_SPV, bindings, static_cast<uint32_t>(rays.size()));
        const auto* hits = static_cast<const Hit*>(hitMemory.mapMemory(0, VK_WHOLE_SIZE));
        // The hits are copied out because the mapped memory is released when this function
        // returns.
        return std::vector<Hit>(hits, hits + rays.size());
    }

    // Declaration order is construction order: buffers takes commands, and images takes both, so
    // these three must stay in this sequence.
    CommandManager commands{*context};
    BufferManager buffers{*context, commands};
    ImageManager images{*context, commands, buffers};
};

// Origins carry w = 1 and directions w = 0, as points and vectors do. The tests pass unit
// directions, so t reads as a distance. The mask is ANDed with the instance's mask and a zero
// result skips the instance; the default 0xFF therefore sees any instance whose mask is not 0.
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
    // No frame has been run yet, so this also checks that the upload alone leaves a usable
    // top-level structure in every slot.
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        const std::vector<Hit> hits = trace(resources, slot, rays);
        // The values are indices into scene.instances, with -1 for a miss. Rays 4 and 5 are the
        // same ray with masks 1 and 2, so only the mask can turn the hit on instance 4 into a
        // miss; rays 6 and 7 do the same for instance 5.
        const int32_t expected[] = {0, 1, -1, -1, 4, -1, 5, -1};
        for (size_t i = 0; i < rays.size(); ++i) {
            EXPECT_EQ(hits[i].customIndex, expected[i]) << "slot " << slot << " ray " << i;
        }
        // Ray 0 travels from x = 5 to the plane x = 10, and ray 4 from z = 5 to z = 0, so both
        // distances are 5.
        EXPECT_NEAR(hits[0].t, 5.0f, 1e-4f);
        EXPECT_NEAR(hits[4].t, 5.0f, 1e-4f);
    }
}

TEST_F(ResourceManagerTest, TheRefitMovesAnAnimatedInstance)
{
    Scene scene = probeScene();
    // The flag is set before the upload so that the upload already sees the instance as animated.
    scene.instances[0].animated = 1;
    ResourceManager resources(*context, commands, buffers, images);
    resources.uploadScene(scene);

    scene.instances[0].model = turnedAt(20);
    const uint32_t slot = 1;
    // The new matrix has to reach the slot's data before the refit is recorded and submitted, so
    // updateFrame comes first.
    resources.updateFrame(scene, 0.5f, slot, {0, 0});
    vk::raii::CommandBuffer& cb = commands.commandBuffers[slot];
    cb.begin(vk::CommandBufferBeginInfo(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
    resources.updateTLAS(cb, scene, slot);
    cb.end();
    context->getGraphicsQueue().submit(vk::SubmitInfo({}, {}, *cb, {}));
    // The trace below reads the refitted structure, so the refit must have finished on the GPU.
    context->getGraphicsQueue().waitIdle();

    // The first ray should now travel from x = 5 to x = 20. The second starts between the two
    // places and looks back toward x = 10; instance 1 still stands there, but at z -3..-2, away
    // from this ray at z = -0.5.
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
        // Even with no instances a real structure must exist, because the trace on the next line
        // binds it to a descriptor.
        EXPECT_NE(*resources.getTLAS(slot), vk::AccelerationStructureKHR{});
        EXPECT_EQ(trace(resources, slot, {ray(0, 0, 5, 0, 0, -1)})[0].customIndex, -1);
    }
}

TEST_F(ResourceManagerTest, APrimitiveWithoutTrianglesStillGetsItsStructure)
{
    Scene scene = probeScene();
    MeshPrimitive skipped; // a primitive the loader skipped: no vertices, no indices
    // Both offsets point one past the existing data, which is valid only because the counts are
    // zero.
    skipped.firstIndex = static_cast<uint32_t>(scene.indices.size());
    skipped.vertexOffset = static_cast<int32_t>(scene.vertices.size());
    skipped.materialIndex = 0;
    scene.primitives.push_back(skipped);
    // probeScene already has primitives 0 and 1, so index 2 is the empty one.
    scene.instances.push_back(instanceOf(2, identityMatrix(), 1, 1));
    ResourceManager resources(*context, commands, buffers, images);
    resources.uploadScene(scene);
    // The ray aims at instance 1, not at the empty one: the empty primitive must not disturb the
    // structures of the others or shift the instance indices.
    EXPECT_EQ(trace(resources, 0, {ray(5, 0.5f, -2.5f, 1, 0, 0)})[0].customIndex, 1);
}

TextureData tinyTexture()
{
    // One RGBA texel, four bytes, keeps uploads cheap when a test needs thousands of textures.
    TextureData texture;
    texture.width = texture.height = 1;
    texture.pixels = {10, 20, 30, 255};
    return texture;
}

TEST_F(ResourceManagerTest, TextureUploadsPauseAfterEveryFullBatch)
{
    struct Case {
        uint32_t batchSize, pauseMs, waits, pauses;
    };
    // A batch size of 0 turns pacing off, even with a pause length set. A pause of 0 ms still
    // waits for the device after each full batch but skips the pause: with batches of 7 the waits
    // fall after textures 7, 14, 21 and 28, which makes four.
    for (const Case& c : {Case{15, 100, 2, 2}, Case{0, 150, 0, 0}, Case{7, 0, 4, 0}}) {
        Scene scene = probeScene();
        scene.textures.assign(30, SceneTexture{tinyTexture()});
        scene.skyTextureIndex = 0; // the sky is neither counted nor paced
        QualitySettings pacing;
        pacing.textureBatchSize = c.batchSize;
        pacing.textureBatchPauseMs = c.pauseMs;

        ResourceManager resources(*context, commands, buffers, images, pacing);
        uint32_t waits = 0, pauses = 0;
        // The hooks are replaced before uploadScene so that the test counts the calls instead of
        // really sleeping.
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
    // A batch is complete when the count is a multiple of the batch size: 10 and 20 are for
    // batches of 10, while 9 and 25 are not. Size 0 has to be handled apart, since it cannot be a
    // divisor.
    EXPECT_FALSE(textureBatchComplete(9, 10));
    EXPECT_TRUE(textureBatchComplete(10, 10));
    EXPECT_TRUE(textureBatchComplete(20, 10));
    EXPECT_FALSE(textureBatchComplete(25, 10));
    EXPECT_FALSE(textureBatchComplete(15, 0));
}

TEST_F(ResourceManagerTest, RefusesScenesTheDescriptorsCannotHold)
{
    Scene tooManyTextures = probeScene();
    tooManyTextures.textures.assign(MAX_SCENE_TEXTURES + 1, SceneTexture{tinyTexture()});
    // The same manager takes all three refused scenes, so a refusal must leave it able to accept
    // another upload call.
    ResourceManager resources(*context, commands, buffers, images);
    // FAIL returns from the test, so the later cases run only if this upload throws. An exception
    // of another type is not caught here and fails the test as well.
    try {
        resources.uploadScene(tooManyTextures);
        FAIL() << "accepted 4097 textures";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Scene has 4097 textures; at most 4096 fit");
    }

    // The room for samplers depends on the device's limits, so both the oversized scene and the
    // expected message are built from it at run time.
    const uint32_t room = sceneSamplerRoom(context->getPhysicalDevice().getProperties().limits);
    Scene tooManySamplers = probeScene();
    tooManySamplers.samplers.assign(room + 1, SamplerSetting{});
    try {
        resources.uploadScene(tooManySamplers);
        FAIL() << "accepted " << room + 1 << " samplers";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Scene has " + std::to_string(room + 1) + " samplers; at most " +
                                             std::to_string(room) + " fit on this device");
    }

    const uint64_t limit = context->getPhysicalDevice().getProperties().limits.maxStorageBufferRange;
    Scene tooManyVertices = probeScene();
    // Integer division gives the most whole vertices that fit, and one more is the smallest list
    // that exceeds the range. With a limit of 1000 bytes and 48-byte vertices, 1000 / 48 is 20,
    // and 21 vertices take 1008 bytes. The list really is allocated in host memory, so a device
    // with a large limit makes this case costly.
    tooManyVertices.vertices.resize(limit / sizeof(Vertex) + 1);
    try {
        resources.uploadScene(tooManyVertices);
        FAIL() << "accepted a vertex list over the storage-buffer range";
    } catch (const std::runtime_error& e) {
        // The message is searched rather than compared whole: it must name the vertex list and the
        // limit in bytes.
        EXPECT_NE(std::string(e.what()).find("vertex list"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::to_string(limit)), std::string::npos) << e.what();
    }
}

// Two deformed instances: a strip from (-0.5, 0) to (0.5, 2), rows at y = 0, 1, 2, on a skin
// of two joints (the second one's elbow at (0, 1); the middle row is shared half and half),
// and a unit square at x 2..3 whose top edge a morph target lifts by 1 along +Z and whose
// normals it tips toward +X.
Scene deformedScene()
{
    Scene scene = probeScene();
    // The material and camera of probeScene are kept; the geometry and instances are replaced.
    scene.instances.clear();
    scene.primitives.clear();
    scene.vertices.clear();
    scene.indices.clear();
    // Appends a grid two vertices wide and `rows` high, with its own primitive and an instance at
    // the identity, so local and world positions agree. Vertices go row by row, left then right,
    // so row r holds vertices 2r and 2r + 1; the influences and morph deltas below rely on that
    // order.
    auto addGrid = [&](float x0, float y0, int rows) {
        MeshPrimitive primitive;
        primitive.vertexOffset = static_cast<int32_t>(scene.vertices.size());
        primitive.firstIndex = static_cast<uint32_t>(scene.indices.size());
        primitive.materialIndex = 0;
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < 2; ++column) {
                Vertex v;
                v.position = {x0 + static_cast<float>(column), y0 + static_cast<float>(row), 0};
                v.normal = {0, 0, 1};
                v.tangent = {1, 0, 0, 1};
                scene.vertices.push_back(v);
            }
        }
        for (uint32_t row = 0; row + 1 < static_cast<uint32_t>(rows); ++row) {
            // These are the two triangles between one row and the next. For row 1 they become 2,
            // 3, 5 and 2, 5, 4, again relative to the primitive's first vertex.
            for (uint32_t index : {0u, 1u, 3u, 0u, 3u, 2u}) {
                scene.indices.push_back(row * 2 + index);
            }
        }
        primitive.vertexCount = static_cast<uint32_t>(rows * 2);
        primitive.indexCount = static_cast<uint32_t>((rows - 1) * 6);
        primitive.boundsMin = {x0, y0, 0};
        primitive.boundsMax = {x0 + 1, y0 + static_cast<float>(rows - 1), 0};
        scene.primitives.push_back(primitive);
        scene.instances.push_back(
            instanceOf(static_cast<uint32_t>(scene.primitives.size() - 1), identityMatrix(), 1, 1));
    };
    addGrid(-0.5f, 0, 3);
    addGrid(2, 0, 2);

    scene.primitiveDeformations.resize(2);
    PrimitiveDeformation& arm = scene.primitiveDeformations[0];
    arm.influences.resize(6);
    for (size_t i = 0; i < 6; ++i) {
        const size_t row = i / 2;
        arm.influences[i].joints = {0, 1, 0, 0};
        // The weights by row are (1, 0), (0.5, 0.5) and (0, 1). They sum to 1, so a vertex keeps
        // its scale under the blend.
        arm.influences[i].weights = {1.0f - 0.5f * static_cast<float>(row), 0.5f * static_cast<float>(row), 0, 0};
    }
    MorphTarget lift;
    // There is one delta per vertex of the square, in grid order: the bottom edge stays and the
    // top edge, vertices 2 and 3, rises.
    lift.positions = {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 1}};
    lift.normals.assign(4, Vec3{1, 0, 0});
    scene.primitiveDeformations[1].targets.push_back(lift);
    // The measurement takes the primitive's rest vertices together with its influences and
    // targets, so it has to follow the code that fills them.
    for (size_t p = 0; p < 2; ++p) {
        measureDeformationReach(scene.vertices.data() + scene.primitives[p].vertexOffset,
                                scene.primitiveDeformations[p]);
    }
    Skin skin;
    skin.joints = {0, 1};
    // The second inverse bind matrix moves the elbow at (0, 1) to the origin, so that joint's
    // rotation turns the strip about the elbow.
    skin.inverseBindMatrices = {identityMatrix(), translation(0, -1, 0)};
    skin.jointMatrices = {identityMatrix(), identityMatrix()};
    scene.skins.push_back(skin);
    // Each entry names its scene instance first and ends with its morph weights, one per target:
    // none for the strip and one for the square.
    scene.deformedInstances.push_back(DeformedInstance{0, 0, 0, 0, identityMatrix(), {}});
    scene.deformedInstances.push_back(DeformedInstance{1, 1, -1, 0, identityMatrix(), {0.0f}});
    attachDeformedInstances(scene);
    return scene;
}

// The elbow bent by `degrees` about +Z and the morph at `weight`, as the animator leaves them.
void pose(Scene& scene, float degrees, float weight)
{
    // The whole weight list is replaced, so it must hold one value per morph target. The index
    // relies on deformedScene adding the square second.
    scene.deformedInstances[1].weights = {weight};
    bendElbow(scene, degrees);
}

} // namespace

// Adds the steps for deformed scenes: running a whole frame for one slot and reading that slot's
// vertices back to the CPU.
class DeformationTest : public ResourceManagerTest {
protected:
    // Records and runs slot `slot`'s frame: the deformation pass and the refits.
    void runFrame(ResourceManager& resources, const Scene& scene, uint32_t slot)
    {
        resources.updateFrame(scene, 0.0f, slot, {0, 0});
        vk::raii::CommandBuffer& cb = commands.commandBuffers[slot];
        cb.begin(vk::CommandBufferBeginInfo(vk::CommandBufferUsageFlagBits::eOneTimeSubmit));
        // The deformation is recorded before the refits because they read the vertices it writes;
        // the other way round, rays would meet the previous pose.
        resources.recordDeformation(cb, slot);
        resources.updateTLAS(cb, scene, slot);
        cb.end();
        context->getGraphicsQueue().submit(vk::SubmitInfo({}, {}, *cb, {}));
        // Callers read vertices or trace immediately afterwards, so the frame must be complete by
        // the time this returns.
        context->getGraphicsQueue().waitIdle();
    }

    // Copies the first `count` vertices of the slot's buffer into host-visible memory and returns
    // them by value, because the mapping does not outlive the call.
    std::vector<Vertex> slotVertices(ResourceManager& resources, uint32_t slot, size_t count)
    {
        vk::raii::Buffer copy = nullptr;
        vk::raii::DeviceMemory memory = nullptr;
        buffers.createBuffer(count * sizeof(Vertex), vk::BufferUsageFlagBits::eTransferDst,
                             vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent, copy,
                             memory);
        buffers.copyBuffer(resources.getVertexBuffer(slot), copy, count * sizeof(Vertex));
        const auto* vertices = static_cast<const Vertex*>(memory.mapMemory(0, VK_WHOLE_SIZE));
        return std::vector<Vertex>(vertices, vertices + count);
    }

    RunDirectory runDirectory;
};

namespace {

TEST_F(DeformationTest, DeformedVerticesMatchTheCpuDeformerInBothSlots)
{
    Scene scene = deformedScene();
    ResourceManager resources(*context, commands, buffers, images);
    resources.uploadScene(scene);
    // The four poses are 0, 30, 60 and 90 degrees with morph weights 0, 0.3, 0.6 and 0.9. With two
    // slots each slot is deformed twice, so a pass that built on its earlier output instead of the
    // rest vertices would drift from the CPU result.
    for (int frame = 0; frame < 4; ++frame) {
        pose(scene, 30.0f * static_cast<float>(frame), 0.3f * static_cast<float>(frame));
        const uint32_t slot = static_cast<uint32_t>(frame) % MAX_FRAMES_IN_FLIGHT;
        runFrame(resources, scene, slot);
        const std::vector<Vertex> gpu = slotVertices(resources, slot, scene.vertices.size());
        for (const DeformedInstance& deformed : scene.deformedInstances) {
            const std::vector<Vertex> cpu = deformInstance(scene, deformed);
            // The offset is looked up through the instance's current primitive rather than
            // assumed, so it follows whatever primitive the instance uses after
            // attachDeformedInstances.
            const size_t first =
                static_cast<size_t>(scene.primitives[scene.instances[deformed.instance].primitiveIndex].vertexOffset);
            for (size_t i = 0; i < cpu.size(); ++i) {
                SCOPED_TRACE("frame " + std::to_string(frame) + " instance " + std::to_string(deformed.instance) +
                             " vertex " + std::to_string(i));
                const Vertex& g = gpu[first + i];
                for (int c = 0; c < 3; ++c) {
                    // Components are reached by indexing from x, which relies on the members being
                    // consecutive floats.
                    EXPECT_NEAR((&g.position.x)[c], (&cpu[i].position.x)[c], 1e-5f);
                    EXPECT_NEAR((&g.normal.x)[c], (&cpu[i].normal.x)[c], 1e-5f);
                }
                // The fourth tangent component is compared as well: it is the handedness sign and
                // must survive the deformation.
                for (int c = 0; c < 4; ++c) {
                    EXPECT_NEAR((&g.tangent.x)[c], (&cpu[i].tangent.x)[c], 1e-5f);
                }
                // Texture coordinates are not deformed, so they must match exactly.
                EXPECT_EQ(g.texCoord.x, cpu[i].texCoord.x);
            }
        }
        // The rest vertices stay as uploaded.
        EXPECT_EQ(gpu[1].position.x, scene.vertices[1].position.x);
    }
    // Spot checks against the hand-worked pose of frame 3: the elbow at 90 degrees puts the
    // strip's top corners at (-1, 0.5) and (-1, 1.5); the morph at 0.9 lifts the square's top.
    const std::vector<Vertex> last = slotVertices(resources, 1, scene.vertices.size());
    const int32_t arm = scene.primitives[scene.instances[0].primitiveIndex].vertexOffset;
    const int32_t square = scene.primitives[scene.instances[1].primitiveIndex].vertexOffset;
    // Vertex 4 is the left end of the top row, at rest at (-0.5, 2). Relative to the elbow at (0,
    // 1) that is (-0.5, 1); a quarter turn about +Z makes it (-1, -0.5), which is (-1, 0.5) in the
    // scene. Vertex 5 goes the same way from (0.5, 2) to (-1, 1.5).
    EXPECT_NEAR(last[static_cast<size_t>(arm) + 4].position.x, -1.0f, 1e-5f);
    EXPECT_NEAR(last[static_cast<size_t>(arm) + 4].position.y, 0.5f, 1e-5f);
    EXPECT_NEAR(last[static_cast<size_t>(arm) + 5].position.y, 1.5f, 1e-5f);
    // Vertex 3 is on the square's top edge, so the full delta of 1 times the weight 0.9 gives z =
    // 0.9.
    EXPECT_NEAR(last[static_cast<size_t>(square) + 3].position.z, 0.9f, 1e-5f);
}

TEST_F(DeformationTest, RaysHitTheDeformedSurfaceOfTheSlotTheyTrace)
{
    Scene scene = deformedScene();
    ResourceManager resources(*context, commands, buffers, images);
    resources.uploadScene(scene);
    pose(scene, 90.0f, 1.0f);
    // Only slot 1 is run, which leaves slot 0 as the untouched reference for the second half of
    // the test.
    runFrame(resources, scene, 1);

    // (-0.8, 1): on the bent upper half, outside the straight strip; (0, 1.8): on the
    // straight strip's upper half, which has swung away; (2.5, 0.9): the lifted square.
    const std::vector<Ray> rays = {ray(-0.8f, 1.0f, 5, 0, 0, -1), ray(0, 1.8f, 5, 0, 0, -1),
                                   ray(2.5f, 0.9f, 5, 0, 0, -1)};
    // The bend turns about Z and keeps the strip in the plane z = 0, so the first ray still
    // travels 5. At y = 0.9 the lifted square stands at z = 0.9, so the third ray travels 5 - 0.9
    // = 4.1.
    const std::vector<Hit> bent = trace(resources, 1, rays);
    EXPECT_EQ(bent[0].customIndex, 0);
    EXPECT_NEAR(bent[0].t, 5.0f, 1e-4f);
    EXPECT_EQ(bent[1].customIndex, -1);
    EXPECT_EQ(bent[2].customIndex, 1);
    EXPECT_NEAR(bent[2].t, 4.1f, 1e-4f); // the top edge at z = 1, 0.9 of the way up

    // Slot 0 has not drawn since the upload: its structures keep the rest pose.
    const std::vector<Hit> straight = trace(resources, 0, rays);
    // The results swap in the rest pose: x = -0.8 lies outside the strip, which ends at -0.5,
    // while (0, 1.8) is inside it. The square is flat again, so the third distance returns to 5.
    EXPECT_EQ(straight[0].customIndex, -1);
    EXPECT_EQ(straight[1].customIndex, 0);
    EXPECT_NEAR(straight[2].t, 5.0f, 1e-4f);
}

} // namespace
