#include "DrawLists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "CameraMatrices.h"
#include "TestScenes.h"

namespace {

using testscene::addInstance;
using testscene::addMaterial;
using testscene::addPrimitive;

// A slot's indirect buffer, pre-filled with a pattern that no command has.
struct IndirectBuffer {
    explicit IndirectBuffer(size_t count) : commands(count, {0xDEAD, 0xDEAD, 0xDEAD, -1, 0xDEAD}) {}
    DrawIndexedIndirectCommand* data() { return commands.data(); }
    std::vector<uint32_t> firstInstances(uint32_t from, uint32_t count) const
    {
        std::vector<uint32_t> out;
        for (uint32_t i = from; i < from + count; ++i) {
            out.push_back(commands[i].firstInstance);
        }
        return out;
    }
    std::vector<DrawIndexedIndirectCommand> commands;
};

// Opaque, blended and masked materials, one primitive of each, and instances in front of
// the origin camera or off to its left.
struct MixedScene {
    MixedScene()
    {
        scene.camera = testscene::originCamera();
        opaquePrimitive = addPrimitive(scene, addMaterial(scene, ALPHA_MODE_OPAQUE));
        blendPrimitive = addPrimitive(scene, addMaterial(scene, ALPHA_MODE_BLEND));
        maskPrimitive = addPrimitive(scene, addMaterial(scene, ALPHA_MODE_MASK));
    }
    Scene scene;
    uint32_t opaquePrimitive, blendPrimitive, maskPrimitive;
};

constexpr Vec3 IN_VIEW{0, 0, -10};
constexpr Vec3 OUT_OF_VIEW{-30, 0, -10};

bool commandsEqual(const DrawIndexedIndirectCommand& a, const DrawIndexedIndirectCommand& b)
{
    return a.indexCount == b.indexCount && a.instanceCount == b.instanceCount && a.firstIndex == b.firstIndex &&
           a.vertexOffset == b.vertexOffset && a.firstInstance == b.firstInstance;
}

TEST(DrawCommands, OpaqueAndMaskedFirstThenBlendedEachInInstanceOrder)
{
    MixedScene m;
    addInstance(m.scene, m.blendPrimitive, IN_VIEW);      // 0
    addInstance(m.scene, m.opaquePrimitive, IN_VIEW);     // 1
    addInstance(m.scene, m.maskPrimitive, IN_VIEW);       // 2
    addInstance(m.scene, m.opaquePrimitive, OUT_OF_VIEW); // 3, culled
    addInstance(m.scene, m.blendPrimitive, IN_VIEW);      // 4
    addInstance(m.scene, m.opaquePrimitive, IN_VIEW);     // 5

    DrawLists lists;
    IndirectBuffer buffer(m.scene.instances.size());
    ASSERT_TRUE(lists.buildDrawCommands(m.scene, 0, buffer.data()));
    const DrawCounts& counts = lists.counts(0);
    EXPECT_EQ(counts.opaque, 3u);
    EXPECT_EQ(counts.blended, 2u);
    EXPECT_EQ(counts.total, 5u);
    EXPECT_EQ(buffer.firstInstances(0, 5), (std::vector<uint32_t>{1, 2, 5, 0, 4}));

    // Each command draws its instance's primitive once.
    const MeshPrimitive& mask = m.scene.primitives[m.maskPrimitive];
    DrawIndexedIndirectCommand want{mask.indexCount, 1, mask.firstIndex, mask.vertexOffset, 2};
    EXPECT_TRUE(commandsEqual(buffer.commands[1], want));
    EXPECT_EQ(buffer.commands[5].indexCount, 0xDEADu) << "nothing written past the list";
}

// Materials with extension layers close the opaque run, for the layered shader; surfaces that
// transmit light join the blended list, those not alpha blended at its front. Each run keeps
// its order.
TEST(DrawCommands, LayeredMaterialsCloseTheOpaqueRunAndTransmissiveOnesOpenTheBlendedRun)
{
    MixedScene m;
    const auto withExtension = [&](int32_t alphaMode, uint32_t bits, float transmission) {
        const int32_t material = addMaterial(m.scene, alphaMode);
        m.scene.materials[material].extensions = bits;
        m.scene.materials[material].transmissionFactor = transmission;
        return addPrimitive(m.scene, material);
    };
    const uint32_t coated = withExtension(ALPHA_MODE_OPAQUE, MATERIAL_EXTENSION_CLEARCOAT, 0.0f);
    const uint32_t glass = withExtension(ALPHA_MODE_MASK, MATERIAL_EXTENSION_TRANSMISSION, 1.0f);
    const uint32_t blendedGlass = withExtension(ALPHA_MODE_BLEND, MATERIAL_EXTENSION_TRANSMISSION, 1.0f);
    const uint32_t noTransmission = withExtension(ALPHA_MODE_OPAQUE, MATERIAL_EXTENSION_TRANSMISSION, 0.0f);
    const std::vector<uint32_t> primitives = {
        m.blendPrimitive, coated, m.opaquePrimitive, blendedGlass, glass, m.maskPrimitive, noTransmission, glass};
    for (uint32_t primitive : primitives) {
        addInstance(m.scene, primitive, IN_VIEW);
    }

    DrawLists lists;
    IndirectBuffer buffer(m.scene.instances.size());
    ASSERT_TRUE(lists.buildDrawCommands(m.scene, 0, buffer.data()));
    const DrawCounts& counts = lists.counts(0);
    EXPECT_EQ(counts.opaque, 4u);
    EXPECT_EQ(counts.layered, 2u) << "the coated one, and the one whose transmission is 0";
    EXPECT_EQ(counts.blended, 4u);
    EXPECT_EQ(counts.transmissive, 2u);
    EXPECT_EQ(buffer.firstInstances(0, 8), (std::vector<uint32_t>{2, 5, 1, 6, 4, 7, 0, 3}));
}

// Nearer opaque surfaces first, so that depth testing rejects what they hide before it is
// shaded; a sphere around the eye (a sky, a floor) last; blended draws keep instance order.
TEST(DrawCommands, OpaqueDrawsRunFrontToBackWithEnclosingOnesLast)
{
    MixedScene m;
    const uint32_t sky = addPrimitive(m.scene, 0, 500.0f);
    const uint32_t floor = addPrimitive(m.scene, 0, 50.0f);
    addInstance(m.scene, m.opaquePrimitive, {0, 0, -40}); // 0: far
    addInstance(m.scene, sky, {0, 0, 0});                 // 1: encloses the eye, larger
    addInstance(m.scene, m.blendPrimitive, {0, 0, -30});  // 2
    addInstance(m.scene, m.maskPrimitive, {0, 0, -5});    // 3: near
    addInstance(m.scene, floor, {0, -2, 0});              // 4: encloses the eye, smaller
    addInstance(m.scene, m.blendPrimitive, {0, 0, -3});   // 5
    addInstance(m.scene, m.opaquePrimitive, {2, 0, -20}); // 6: middle

    DrawLists lists;
    IndirectBuffer buffer(m.scene.instances.size());
    ASSERT_TRUE(lists.buildDrawCommands(m.scene, 0, buffer.data()));
    EXPECT_EQ(lists.counts(0).opaque, 5u);
    EXPECT_EQ(buffer.firstInstances(0, 7), (std::vector<uint32_t>{3, 6, 0, 4, 1, 2, 5}));
}

TEST(DrawCommands, InstancesWithoutADrawableMaterialOrPrimitiveAreSkipped)
{
    MixedScene m;
    uint32_t noMaterial = addPrimitive(m.scene, -1);
    uint32_t badMaterial = addPrimitive(m.scene, 7);
    addInstance(m.scene, noMaterial, IN_VIEW);
    addInstance(m.scene, badMaterial, IN_VIEW);
    addInstance(m.scene, 99, IN_VIEW);
    addInstance(m.scene, m.opaquePrimitive, IN_VIEW);

    DrawLists lists;
    IndirectBuffer buffer(m.scene.instances.size());
    lists.buildDrawCommands(m.scene, 0, buffer.data());
    EXPECT_EQ(lists.counts(0).total, 1u);
    EXPECT_EQ(buffer.commands[0].firstInstance, 3u);
}

TEST(DrawCommands, BlendedDrawsStopAtFiveHundred)
{
    MixedScene m;
    addInstance(m.scene, m.opaquePrimitive, IN_VIEW);
    for (int i = 0; i < 600; ++i) {
        addInstance(m.scene, m.blendPrimitive, IN_VIEW);
    }
    addInstance(m.scene, m.opaquePrimitive, IN_VIEW);

    DrawLists lists;
    IndirectBuffer buffer(m.scene.instances.size());
    lists.buildDrawCommands(m.scene, 0, buffer.data());
    EXPECT_EQ(lists.counts(0).opaque, 2u);
    EXPECT_EQ(lists.counts(0).blended, static_cast<uint32_t>(MAX_BLENDED_DRAWS));
    EXPECT_EQ(lists.counts(0).total, 502u);
    // The first 500 blended instances (1..500) are drawn; 501..600 are not.
    EXPECT_EQ(buffer.commands[2].firstInstance, 1u);
    EXPECT_EQ(buffer.commands[501].firstInstance, 500u);
    EXPECT_EQ(buffer.commands[502].indexCount, 0xDEADu);
}

TEST(DrawCommands, ScaleGrowsTheSphere)
{
    // Centre 3 units beyond the left plane at depth 10: dropped at radius 1, kept once the
    // model scales X by 3 (distance -2.12 against radius 3).
    MixedScene m;
    addInstance(m.scene, m.opaquePrimitive, {-13, 0, -10});
    uint32_t scaled = addInstance(m.scene, m.opaquePrimitive, {-13, 0, -10});
    m.scene.instances[scaled].model[0] = 3.0f;

    DrawLists lists;
    IndirectBuffer buffer(m.scene.instances.size());
    lists.buildDrawCommands(m.scene, 0, buffer.data());
    ASSERT_EQ(lists.counts(0).total, 1u);
    EXPECT_EQ(buffer.commands[0].firstInstance, scaled);
}

TEST(DrawLists, NothingHappensWithoutABufferOrInstances)
{
    MixedScene m;
    DrawLists lists;
    lists.reset(0);
    IndirectBuffer buffer(1);
    EXPECT_FALSE(lists.buildDrawCommands(m.scene, 0, buffer.data()));

    addInstance(m.scene, m.opaquePrimitive, IN_VIEW);
    lists.reset(1);
    EXPECT_FALSE(lists.buildDrawCommands(m.scene, 0, nullptr));
    EXPECT_EQ(lists.counts(0).total, 1u) << "the count set when the buffers were made";
    EXPECT_EQ(lists.counts(0).opaque, 0u);
}

// Moves the camera along X: the view-projection element [3][0] changes by -dx (the
// projection's [0][0] is 1 here), every other element is unchanged.
void moveCameraX(Scene& scene, float dx) { scene.camera.transform[12] += dx; }

TEST(DrawLists, CameraMovesWithinTheToleranceKeepTheList)
{
    MixedScene m;
    addInstance(m.scene, m.opaquePrimitive, IN_VIEW);
    DrawLists lists;
    IndirectBuffer buffer(1);
    ASSERT_TRUE(lists.buildDrawCommands(m.scene, 0, buffer.data()));

    struct Step {
        float dx;
        bool rebuilt;
    };
    // The stored matrix moves only with a rebuild, so small steps add up: 0.006 + 0.006
    // passes the tolerance against the last build.
    const Step steps[] = {{0.0f, false},  {0.009f, false}, {0.003f, true},   {0.006f, false},
                          {0.006f, true}, {-0.011f, true}, {-0.0095f, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.dx);
        moveCameraX(m.scene, s.dx);
        buffer.commands[0].firstInstance = 77; // a rebuild overwrites it
        EXPECT_EQ(lists.buildDrawCommands(m.scene, 0, buffer.data()), s.rebuilt);
        EXPECT_EQ(buffer.commands[0].firstInstance, s.rebuilt ? 0u : 77u);
    }
}

TEST(DrawLists, AnimatedInstancesRebuildEveryFrameWithoutRefreshingTheStoredView)
{
    MixedScene m;
    addInstance(m.scene, m.opaquePrimitive, IN_VIEW, 1);
    Scene still = m.scene;
    still.instances[0].animated = 0;

    DrawLists lists;
    IndirectBuffer buffer(1);
    ASSERT_TRUE(lists.buildDrawCommands(m.scene, 0, buffer.data()));

    // The animated instance moves out of view: rebuilt although the camera is still.
    m.scene.instances[0].model = testscene::translation(OUT_OF_VIEW);
    EXPECT_TRUE(lists.buildDrawCommands(m.scene, 0, buffer.data()));
    EXPECT_EQ(lists.counts(0).total, 0u);

    // Camera steps of 0.006: rebuilt for the animation, the stored view stays at the first.
    moveCameraX(m.scene, 0.006f);
    EXPECT_TRUE(lists.buildDrawCommands(m.scene, 0, buffer.data()));
    moveCameraX(still, 0.012f);
    EXPECT_TRUE(lists.buildDrawCommands(still, 0, buffer.data()))
        << "0.012 from the stored view, which the animated rebuild did not refresh";
    EXPECT_FALSE(lists.buildDrawCommands(still, 0, buffer.data()));
}

TEST(DrawLists, EmptyViewDrawsNothingUntilTheCameraTurnsBack)
{
    MixedScene m;
    addInstance(m.scene, m.opaquePrimitive, IN_VIEW);
    addInstance(m.scene, m.blendPrimitive, IN_VIEW);
    DrawLists lists;
    IndirectBuffer buffer(2);
    lists.buildDrawCommands(m.scene, 0, buffer.data());
    EXPECT_EQ(lists.counts(0).total, 2u);

    // Turned half a circle about Y: everything is behind the camera.
    m.scene.camera.transform = composeTRS({0, 0, 0}, {0, 1, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(lists.buildDrawCommands(m.scene, 0, buffer.data()));
    EXPECT_EQ(lists.counts(0).opaque, 0u);
    EXPECT_EQ(lists.counts(0).blended, 0u);
    EXPECT_EQ(lists.counts(0).total, 0u);

    m.scene.camera.transform = identityMatrix();
    EXPECT_TRUE(lists.buildDrawCommands(m.scene, 0, buffer.data()));
    EXPECT_EQ(lists.counts(0).opaque, 1u);
    EXPECT_EQ(lists.counts(0).blended, 1u);
}

TEST(DrawLists, EachSlotKeepsItsOwnCounts)
{
    // Slot 0 builds looking at both instances, slot 1 after a turn that hides the blended
    // one; slot 0's next frame moves within the tolerance and keeps its list, so it must
    // still be drawn with its own counts, not with slot 1's.
    MixedScene m;
    addInstance(m.scene, m.opaquePrimitive, {0, 0, -10});
    addInstance(m.scene, m.blendPrimitive, {9, 0, -10});
    DrawLists lists;
    lists.reset(2);
    EXPECT_EQ(lists.counts(0).total, 2u);
    EXPECT_EQ(lists.counts(1).total, 2u);
    IndirectBuffer slot0(2), slot1(2);

    ASSERT_TRUE(lists.buildDrawCommands(m.scene, 0, slot0.data()));
    moveCameraX(m.scene, -5.0f);
    ASSERT_TRUE(lists.buildDrawCommands(m.scene, 1, slot1.data()));
    EXPECT_EQ(lists.counts(1).opaque, 1u);
    EXPECT_EQ(lists.counts(1).blended, 0u);

    moveCameraX(m.scene, 5.005f); // 0.005 from slot 0's build
    EXPECT_FALSE(lists.buildDrawCommands(m.scene, 0, slot0.data()));
    EXPECT_EQ(lists.counts(0).opaque, 1u);
    EXPECT_EQ(lists.counts(0).blended, 1u);
    EXPECT_EQ(lists.counts(0).total, 2u);
    EXPECT_EQ(slot0.firstInstances(0, 2), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(lists.counts(1).total, 1u);
}

// A scene of `count` instances scattered around a turned camera: boxes of any shape, turned
// and unevenly scaled, some around the eye, some skipped or undrawable, one instance in
// `tieEvery` a copy of the one before (the same sort key), and one in `nanEvery` with a NaN
// in its matrix when nanEvery > 0.
Scene randomScene(uint32_t seed, int count, int tieEvery, int nanEvery, int32_t mostlyAlphaMode)
{
    std::mt19937 rng(seed);
    auto uniform = [&rng](float low, float high) { return std::uniform_real_distribution<float>(low, high)(rng); };
    auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto rotation = [&] { return normalizeQuat(Vec4{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)}); };

    Scene scene;
    scene.camera = testscene::originCamera();
    scene.camera.zfar = 1000.0f;
    scene.camera.transform = composeTRS({uniform(-5, 5), uniform(-5, 5), uniform(-5, 5)}, rotation(), {1, 1, 1});
    const int32_t modes[] = {ALPHA_MODE_OPAQUE, ALPHA_MODE_BLEND,  ALPHA_MODE_MASK, mostlyAlphaMode,
                             mostlyAlphaMode,   ALPHA_MODE_OPAQUE, ALPHA_MODE_MASK};
    for (int32_t mode : modes) {
        addMaterial(scene, mode);
    }
    scene.materials[5].extensions = MATERIAL_EXTENSION_SHEEN; // layered
    scene.materials[6].extensions = MATERIAL_EXTENSION_TRANSMISSION;
    scene.materials[6].transmissionFactor = 0.5f;
    const int32_t materialChoices[] = {0, 1, 2, 3, 4, 3, 4, -1, 9, 5, 6};
    for (int p = 0; p < 14; ++p) {
        uint32_t index = addPrimitive(scene, materialChoices[pick(11)]);
        MeshPrimitive& primitive = scene.primitives[index];
        primitive.boundsMin = {uniform(-3, 1), uniform(-3, 1), uniform(-3, 1)};
        primitive.boundsMax = primitive.boundsMin + Vec3{uniform(0, 4), uniform(0, 4), uniform(0, 4)};
    }
    scene.primitives[0].boundsMin = {-300, -300, -300}; // around the eye wherever it is
    scene.primitives[0].boundsMax = {300, 300, 300};
    scene.primitives[1].boundsMin = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f}; // skipped
    scene.primitives[1].boundsMax = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    scene.primitives[2].boundsMin = scene.primitives[2].boundsMax; // a point

    for (int i = 0; i < count; ++i) {
        if (tieEvery > 0 && i > 0 && i % tieEvery == 0) {
            scene.instances.push_back(scene.instances.back());
            continue;
        }
        // Primitive indices past the end are never drawn.
        auto primitive = static_cast<uint32_t>(pick(static_cast<int>(scene.primitives.size()) + 2));
        uint32_t index = addInstance(scene, primitive, {}, 1);
        Vec3 scale{uniform(0.2f, 3), uniform(0.2f, 3), uniform(0.2f, 3)};
        if (pick(20) == 0 && primitive != 1) {
            scale = {0, 0, 0}; // not for the skipped box: infinity times 0 is a NaN radius
        }
        scene.instances[index].model =
            composeTRS({uniform(-60, 60), uniform(-60, 60), uniform(-60, 60)}, rotation(), scale);
        if (nanEvery > 0 && i % nanEvery == nanEvery / 2) {
            scene.instances[index].model[pick(16)] = std::numeric_limits<float>::quiet_NaN();
        }
    }
    return scene;
}

// DrawLists builds its list its own faster way; it must be cullDrawCommands' list to the
// byte: the same commands, order and counts.
TEST(DrawLists, BuildTheListCullDrawCommandsWrites)
{
    struct Case {
        const char* name;
        uint32_t seed;
        int count;
        int tieEvery;
        int nanEvery;
        int32_t mostlyAlphaMode;
    };
    const Case cases[] = {
        {"fewer than one block", 1, 3, 0, 0, ALPHA_MODE_OPAQUE},
        {"blocks and a tail", 2, 203, 0, 0, ALPHA_MODE_OPAQUE},
        {"many", 3, 5000, 0, 0, ALPHA_MODE_MASK},
        {"ties kept in instance order", 4, 2001, 2, 0, ALPHA_MODE_OPAQUE},
        {"blended past the limit", 5, 12000, 0, 0, ALPHA_MODE_BLEND},
        {"NaN matrices", 6, 999, 0, 97, ALPHA_MODE_OPAQUE},
        {"a NaN in a tail", 7, 5, 0, 5, ALPHA_MODE_OPAQUE},
    };
    DrawLists lists; // one for every case: its working memory grows and shrinks between them
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene scene = randomScene(c.seed, c.count, c.tieEvery, c.nanEvery, c.mostlyAlphaMode);
        const Mat4& eye = scene.camera.transform;
        IndirectBuffer want(scene.instances.size()), got(scene.instances.size());
        std::vector<SortedDraw> opaqueScratch;
        std::vector<DrawIndexedIndirectCommand> blendedScratch;
        const DrawCounts wantCounts =
            cullDrawCommands(scene, extractFrustumPlanes(getViewProjection(scene.camera)), {eye[12], eye[13], eye[14]},
                             want.data(), opaqueScratch, blendedScratch);
        if (c.count > 100) {
            ASSERT_GT(wantCounts.opaque, 0u);
            ASSERT_LT(wantCounts.total, scene.instances.size()) << "some instances culled";
        }
        if (c.mostlyAlphaMode == ALPHA_MODE_BLEND) {
            ASSERT_EQ(wantCounts.blended, static_cast<uint32_t>(MAX_BLENDED_DRAWS));
        }

        ASSERT_TRUE(lists.buildDrawCommands(scene, 0, got.data()));
        EXPECT_EQ(lists.counts(0).opaque, wantCounts.opaque);
        EXPECT_EQ(lists.counts(0).blended, wantCounts.blended);
        EXPECT_EQ(lists.counts(0).total, wantCounts.total);
        EXPECT_EQ(lists.counts(0).layered, wantCounts.layered);
        EXPECT_EQ(lists.counts(0).transmissive, wantCounts.transmissive);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.commands.size() * sizeof(DrawIndexedIndirectCommand)), 0);
    }
}

} // namespace
