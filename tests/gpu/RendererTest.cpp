#include "CameraMatrices.h"
#include "GpuTestEnvironment.h"
#include "PostProcessor.h"
#include "RenderTestScene.h"
#include "Renderer.h"
#include "ResourceManager.h"
#include "SceneDeformer.h"
#include "Swapchain.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// A lit test room: a floor, a red cube and a sun from the upper right.
struct TestScene {
    Scene scene;
    uint32_t floor = 0;
    uint32_t cube = 0;

    TestScene()
    {
        scene.materials.push_back(coloredMaterial({0.6f, 0.6f, 0.6f, 1}, 0.0f, 0.8f));
        scene.materials.push_back(coloredMaterial({0.9f, 0.1f, 0.1f, 1}, 0.0f, 0.5f));
        scene.materials[0].reflective = 0;
        scene.materials[1].reflective = 0;
        const uint32_t floorPrimitive = addBoxPrimitive(scene, {6, 0.05f, 6}, 0);
        const uint32_t cubePrimitive = addBoxPrimitive(scene, {0.5f, 0.5f, 0.5f}, 1);
        floor = addInstance(scene, floorPrimitive, {0, -0.05f, 0});
        cube = addInstance(scene, cubePrimitive, {0, 0.5f, 0});
        scene.sunDirection = normalizeOr(Vec3{0.8f, 0.6f, -0.2f}, {0, 1, 0});
        scene.sunIntensity = 2.0f;
        scene.sunColor = {1, 1, 1};
        scene.camera.yfov = 0.8f;
        scene.camera.aspectRatio = 16.0f / 9.0f;
        scene.camera.znear = 0.1f;
        scene.camera.zfar = 100.0f;
        scene.camera.transform = lookAtCameraToWorld({3.5f, 2.5f, 3.5f}, {0, 0.4f, 0}, {0, 1, 0});
    }
};

// One upload and one renderer kept across frames, so the per-frame updates (instance copies,
// the refit) run as they do in the viewer. The working directory is the run directory
// throughout, since the renderer and post chain open their shaders relative to it.
struct FrameSession {
    VulkanContext& context;
    RunDirectory runDirectory;
    ResourceManager resources;
    PostProcessor post;
    Renderer renderer;

    FrameSession(VulkanContext& context_, CommandManager& commands, BufferManager& buffers, ImageManager& images,
                 Swapchain& swapchain, const Scene& scene, const EnvironmentSettings& environment)
        : context(context_),
          resources(context_, commands, buffers, images),
          post(context_, swapchain, images, buffers),
          renderer(context_, resources, commands, swapchain, images, buffers, post)
    {
        resources.uploadScene(scene, environment); // after the renderer, as the viewer does
    }

    // Frames may still be in flight when a failed assertion leaves a test early.
    ~FrameSession() { context.getDevice().waitIdle(); }
};

struct Rgb {
    float r = 0, g = 0, b = 0;
    float sum() const { return r + g + b; }
    float greenShare() const { return sum() > 0 ? g / sum() : 0.0f; }
};

class RendererTest : public GpuTest {
protected:
    // The default studio lights a model on its own, about as strongly as these scenes' sun:
    // at a tenth, as the old ambient was, the sun's shadows and reflections stand out.
    static EnvironmentSettings dimStudio()
    {
        EnvironmentSettings settings;
        settings.intensity = 0.1f;
        return settings;
    }

    std::unique_ptr<FrameSession> open(const Scene& scene, const EnvironmentSettings& environment = dimStudio())
    {
        return std::make_unique<FrameSession>(*context, commands, buffers, images, swapchain, scene, environment);
    }

    // Draws `frames` frames; each must really run (a skipped frame would leave the slot we
    // read holding an older picture).
    void draw(FrameSession& session, const Scene& scene, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            const uint32_t before = session.renderer.getCurrentFrame();
            session.renderer.drawFrame(scene, static_cast<float>(i) / 60.0f);
            ASSERT_NE(session.renderer.getCurrentFrame(), before) << "frame " << i << " was skipped";
        }
        context->getDevice().waitIdle();
    }

    // The slot that drew the latest frame: drawFrame advances the slot after submitting.
    static uint32_t latestSlot(const FrameSession& session)
    {
        return (session.renderer.getCurrentFrame() + MAX_FRAMES_IN_FLIGHT - 1) % MAX_FRAMES_IN_FLIGHT;
    }

    std::vector<uint8_t> readSlot(FrameSession& session, uint32_t slot, const std::string& dumpName = "")
    {
        extent = swapchain.getExtent();
        return readBack(session.renderer.getSceneColorImage(slot), dumpName);
    }

    // Draws `frames` frames of a fresh upload and returns the scene colour of the last one, BGRA bytes.
    std::vector<uint8_t> render(const Scene& scene, int frames = 2, const std::string& dumpName = "",
                                const EnvironmentSettings& environment = dimStudio())
    {
        std::unique_ptr<FrameSession> session = open(scene, environment);
        draw(*session, scene, frames);
        return readSlot(*session, latestSlot(*session), dumpName);
    }

    std::vector<uint8_t> readBack(const vk::raii::Image& image, const std::string& dumpName)
    {
        const vk::DeviceSize size = vk::DeviceSize{extent.width} * extent.height * 4;
        vk::raii::Buffer buffer = nullptr;
        vk::raii::DeviceMemory memory = nullptr;
        buffers.createBuffer(size, vk::BufferUsageFlagBits::eTransferDst,
                             vk::MemoryPropertyFlagBits::eHostVisible | vk::MemoryPropertyFlagBits::eHostCoherent,
                             buffer, memory);
        commands.executeSingleTimeCommands([&](vk::CommandBuffer cb) {
            const auto range = vk::ImageSubresourceRange(vk::ImageAspectFlagBits::eColor, 0, 1, 0, 1);
            const vk::ImageMemoryBarrier toSource(vk::AccessFlagBits::eShaderRead, vk::AccessFlagBits::eTransferRead,
                                                  vk::ImageLayout::eShaderReadOnlyOptimal,
                                                  vk::ImageLayout::eTransferSrcOptimal, VK_QUEUE_FAMILY_IGNORED,
                                                  VK_QUEUE_FAMILY_IGNORED, *image, range);
            cb.pipelineBarrier(vk::PipelineStageFlagBits::eFragmentShader, vk::PipelineStageFlagBits::eTransfer, {}, {},
                               {}, toSource);
            cb.copyImageToBuffer(
                *image, vk::ImageLayout::eTransferSrcOptimal, *buffer,
                vk::BufferImageCopy(0, 0, 0, vk::ImageSubresourceLayers(vk::ImageAspectFlagBits::eColor, 0, 0, 1), {},
                                    vk::Extent3D(extent.width, extent.height, 1)));
            // Back to the layout the renderer expects the slot's target to be in.
            const vk::ImageMemoryBarrier back(vk::AccessFlagBits::eTransferRead, vk::AccessFlagBits::eShaderRead,
                                              vk::ImageLayout::eTransferSrcOptimal,
                                              vk::ImageLayout::eShaderReadOnlyOptimal, VK_QUEUE_FAMILY_IGNORED,
                                              VK_QUEUE_FAMILY_IGNORED, *image, range);
            cb.pipelineBarrier(vk::PipelineStageFlagBits::eTransfer, vk::PipelineStageFlagBits::eFragmentShader, {}, {},
                               {}, back);
        });
        const auto* bytes = static_cast<const uint8_t*>(memory.mapMemory(0, size));
        std::vector<uint8_t> pixels(bytes, bytes + size);
        memory.unmapMemory();
        if (const char* dir = std::getenv("LUMENVALE_RENDER_DUMP_DIR")) dumpPpm(pixels, dir, dumpName);
        return pixels;
    }

    // Writes the picture as a PPM named after the test, for a person to look at.
    void dumpPpm(const std::vector<uint8_t>& bgra, const std::string& dir, const std::string& suffix) const
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(info->name()) + (suffix.empty() ? "" : "_" + suffix);
        std::ofstream out(dir + "/" + name + ".ppm", std::ios::binary);
        out << "P6\n" << extent.width << " " << extent.height << "\n255\n";
        for (size_t i = 0; i < bgra.size(); i += 4) {
            const char rgb[3] = {char(bgra[i + 2]), char(bgra[i + 1]), char(bgra[i])};
            out.write(rgb, 3);
        }
    }

    // Mean colour of a 5x5 block around the pixel where `world` projects.
    Rgb colorAt(const std::vector<uint8_t>& pixels, const Scene& scene, Vec3 world) const
    {
        const Vec4 clip = transform(getViewProjection(scene.camera), {world.x, world.y, world.z, 1});
        const int px = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * extent.width);
        const int py = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * extent.height);
        Rgb sum;
        int count = 0;
        for (int y = py - 2; y <= py + 2; ++y) {
            for (int x = px - 2; x <= px + 2; ++x) {
                if (x < 0 || y < 0 || x >= int(extent.width) || y >= int(extent.height)) continue;
                const uint8_t* p = &pixels[(size_t(y) * extent.width + x) * 4];
                sum.b += p[0];
                sum.g += p[1];
                sum.r += p[2];
                ++count;
            }
        }
        if (count == 0) return {-1, -1, -1};
        return {sum.r / count, sum.g / count, sum.b / count};
    }

    // Mean brightness (R+G+B) of a 5x5 block around the pixel where `world` projects.
    float brightnessAt(const std::vector<uint8_t>& pixels, const Scene& scene, Vec3 world) const
    {
        return colorAt(pixels, scene, world).sum();
    }

    CommandManager commands{*context};
    BufferManager buffers{*context, commands};
    ImageManager images{*context, commands, buffers};
    Swapchain swapchain{*context, window};
    vk::Extent2D extent{};
};

TEST_F(RendererTest, TheSunlitSideOfACubeIsBrighterThanItsShadedSide)
{
    TestScene test;
    const std::vector<uint8_t> pixels = render(test.scene);
    const float lit = brightnessAt(pixels, test.scene, {0.5f, 0.5f, 0.0f});    // +X face, toward the sun
    const float shaded = brightnessAt(pixels, test.scene, {0.0f, 0.5f, 0.5f}); // +Z face, away from it
    EXPECT_GT(lit, 30.0f);
    EXPECT_GT(lit, shaded * 1.5f) << "lit " << lit << " shaded " << shaded;
}

TEST_F(RendererTest, FromInsideTheCubeItsFacesShowOnlyWhenItsMaterialIsDoubleSided)
{
    // The faces seen from inside are back faces: a single-sided cube lets the grey floor beyond
    // show, a double-sided one shows its red inside (lit by the sky alone: the cube shadows it).
    float redShare[2] = {};
    for (const int doubleSided : {0, 1}) {
        TestScene test;
        test.scene.materials[1].doubleSided = doubleSided;
        const Vec3 target{0.0f, 0.2f, -3.0f};
        test.scene.camera.transform = lookAtCameraToWorld({0.0f, 0.5f, 0.3f}, target, {0, 1, 0});
        const Rgb seen = colorAt(render(test.scene), test.scene, target);
        EXPECT_GT(seen.sum(), 30.0f) << doubleSided;
        redShare[doubleSided] = seen.sum() > 0 ? seen.r / seen.sum() : 0.0f;
    }
    EXPECT_LT(redShare[0], 0.4f);
    EXPECT_GT(redShare[1], redShare[0] + 0.1f) << "single-sided " << redShare[0] << ", double-sided " << redShare[1];
}

TEST_F(RendererTest, AnUnlitCubeShowsItsVertexColourAlikeOnItsSunlitAndShadedSides)
{
    TestScene test;
    test.scene.materials[1].unlit = 1;
    test.scene.materials[1].baseColorFactor = {1, 1, 1, 1};
    const MeshPrimitive& cube = test.scene.primitives[test.scene.instances[test.cube].primitiveIndex];
    for (uint32_t i = 0; i < cube.vertexCount; ++i) {
        // Green and alpha at full, red and blue at 0 (unorm16 pairs, red and blue in the low halves).
        test.scene.vertices[cube.vertexOffset + i].color[0] = 0xffff0000u;
        test.scene.vertices[cube.vertexOffset + i].color[1] = 0xffff0000u;
    }
    const std::vector<uint8_t> pixels = render(test.scene);
    const Rgb lit = colorAt(pixels, test.scene, {0.5f, 0.5f, 0.0f});    // +X face, toward the sun
    const Rgb shaded = colorAt(pixels, test.scene, {0.0f, 0.5f, 0.5f}); // +Z face, away from it
    EXPECT_GT(lit.greenShare(), 0.7f);
    EXPECT_GT(shaded.greenShare(), 0.7f);
    EXPECT_NEAR(lit.sum(), shaded.sum(), 0.05f * lit.sum()) << "lit " << lit.sum() << " shaded " << shaded.sum();
}

// Floor points inside the cube's shadow when the cube sits at the origin (the sun comes from
// +X, up and a little -Z, so the shadow falls toward -X), and the same point relative to the
// cube once it has moved to MOVED_CUBE. Both are in view whichever position the cube has.
constexpr Vec3 SHADOW_AT_ORIGIN{-0.9f, 0.0f, 0.3f};
constexpr Vec3 MOVED_CUBE{1.5f, 0.5f, 1.5f};
constexpr Vec3 SHADOW_WHEN_MOVED{0.6f, 0.0f, 1.8f};

// Shadowed floor measures about half the brightness of lit floor (ambient light remains).
constexpr float SHADOWED_FRACTION = 0.7f;

TEST_F(RendererTest, ACastersShadowGoesWhenItsInstanceAndMaterialBothStopCastingShadows)
{
    TestScene casting;
    const float shadowed = brightnessAt(render(casting.scene, 2, "casting"), casting.scene, SHADOW_AT_ORIGIN);

    // The flags are or-ed: the material alone still makes the cube a shadow caster.
    TestScene materialOnly;
    materialOnly.scene.instances[materialOnly.cube].castsShadows = 0;
    const float materialShadow =
        brightnessAt(render(materialOnly.scene, 2, "material_only"), materialOnly.scene, SHADOW_AT_ORIGIN);

    TestScene neither;
    neither.scene.instances[neither.cube].castsShadows = 0;
    neither.scene.materials[1].castsShadows = 0;
    const float unshadowed = brightnessAt(render(neither.scene, 2, "neither"), neither.scene, SHADOW_AT_ORIGIN);

    EXPECT_GT(unshadowed, 150.0f) << "the floor should be sunlit without a caster";
    EXPECT_LT(shadowed, unshadowed * SHADOWED_FRACTION) << "shadowed " << shadowed << " unshadowed " << unshadowed;
    EXPECT_LT(materialShadow, unshadowed * SHADOWED_FRACTION)
        << "material still casting " << materialShadow << " unshadowed " << unshadowed;
}

TEST_F(RendererTest, AnAnimatedCastersShadowFollowsItAcrossFramesInBothSlots)
{
    TestScene test;
    test.scene.instances[test.cube].animated = 1;
    std::unique_ptr<FrameSession> session = open(test.scene);

    draw(*session, test.scene, MAX_FRAMES_IN_FLIGHT);
    const std::vector<uint8_t> before = readSlot(*session, latestSlot(*session), "before");
    const float oldSpotBefore = brightnessAt(before, test.scene, SHADOW_AT_ORIGIN);
    const float newSpotBefore = brightnessAt(before, test.scene, SHADOW_WHEN_MOVED);
    EXPECT_LT(oldSpotBefore, newSpotBefore * SHADOWED_FRACTION)
        << "before the move: under the cube " << oldSpotBefore << ", where it will go " << newSpotBefore;

    // Only the refit of each slot's top-level structure can move the shadow rays' caster;
    // every slot draws at least once after the move, and each is checked.
    placeInstance(test.scene, test.cube, MOVED_CUBE);
    draw(*session, test.scene, MAX_FRAMES_IN_FLIGHT + 1);
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot) + (slot == latestSlot(*session) ? " (latest frame)" : ""));
        const std::vector<uint8_t> after = readSlot(*session, slot, "after_slot" + std::to_string(slot));
        const float oldSpotAfter = brightnessAt(after, test.scene, SHADOW_AT_ORIGIN);
        const float newSpotAfter = brightnessAt(after, test.scene, SHADOW_WHEN_MOVED);
        EXPECT_LT(newSpotAfter, oldSpotAfter * SHADOWED_FRACTION)
            << "after the move: where the cube was " << oldSpotAfter << ", under it now " << newSpotAfter;
        EXPECT_GT(oldSpotAfter, oldSpotBefore / SHADOWED_FRACTION) << "the old shadow stayed";
        EXPECT_LT(newSpotAfter, newSpotBefore * SHADOWED_FRACTION) << "no shadow arrived";
    }
}

// The test room with an arm in place of the cube: a column of two boxes 0.2 thick, the lower
// one (y 0..1) on joint 0, the upper one (y 1..2) on joint 1, which bends it at the elbow
// (0, 1, 0) about -Z, toward +X.
struct ArmScene {
    Scene scene;
    static constexpr float BENT = -90.0f;

    ArmScene()
    {
        const TestScene room;
        scene = room.scene;
        scene.instances.resize(1); // the floor
        // Both boxes in one primitive: the second box's vertices follow the first's.
        Scene boxes;
        addBoxPrimitive(boxes, {0.1f, 0.5f, 0.1f}, 1);
        MeshPrimitive arm = boxes.primitives[0];
        arm.vertexOffset = static_cast<int32_t>(scene.vertices.size());
        arm.firstIndex = static_cast<uint32_t>(scene.indices.size());
        arm.vertexCount = 48;
        arm.indexCount = 72;
        arm.boundsMin = {-0.1f, 0, -0.1f};
        arm.boundsMax = {0.1f, 2, 0.1f};
        for (float lift : {0.5f, 1.5f}) {
            const uint32_t base =
                static_cast<uint32_t>(scene.vertices.size()) - static_cast<uint32_t>(arm.vertexOffset);
            for (Vertex v : boxes.vertices) {
                v.position.y += lift;
                scene.vertices.push_back(v);
            }
            for (uint32_t index : boxes.indices) {
                scene.indices.push_back(base + index);
            }
        }
        scene.primitives.push_back(arm);
        scene.primitiveInstances.emplace_back();
        addInstance(scene, static_cast<uint32_t>(scene.primitives.size() - 1), {0, 0, 0});

        scene.primitiveDeformations.resize(scene.primitives.size());
        PrimitiveDeformation& deformation = scene.primitiveDeformations.back();
        deformation.influences.resize(48);
        for (size_t i = 0; i < 48; ++i) {
            deformation.influences[i].joints = {static_cast<uint16_t>(i / 24), 0, 0, 0};
            deformation.influences[i].weights = {1, 0, 0, 0};
        }
        measureDeformationReach(scene.vertices.data() + arm.vertexOffset, deformation);
        Skin skin;
        skin.joints = {0, 1};
        skin.inverseBindMatrices = {identityMatrix(), identityMatrix()};
        skin.jointMatrices = {identityMatrix(), identityMatrix()};
        scene.skins.push_back(skin);
        scene.deformedInstances.push_back(DeformedInstance{1, 0, 0, 0, identityMatrix(), {}});
        attachDeformedInstances(scene);
        scene.primitiveInstances.assign(scene.primitives.size(), {});
        for (uint32_t i = 0; i < scene.instances.size(); ++i) {
            scene.primitiveInstances[scene.instances[i].primitiveIndex].push_back(i);
        }
    }
};

// Floor points in the shadow of the straight arm's upper half, and of the bent arm's
// forearm (the sun's rays drop 1 in y for 1.33 toward -X and 0.33 toward +Z), each outside
// the other pose's shadow.
constexpr Vec3 SHADOW_OF_STRAIGHT_ARM{-2.0f, 0.0f, 0.5f};
constexpr Vec3 SHADOW_OF_BENT_ARM{-0.6f, 0.0f, 0.38f};

TEST_F(RendererTest, ABendingArmsShadowMovesWithItInBothSlots)
{
    ArmScene arm;
    std::unique_ptr<FrameSession> session = open(arm.scene);
    draw(*session, arm.scene, MAX_FRAMES_IN_FLIGHT);
    const std::vector<uint8_t> straight = readSlot(*session, latestSlot(*session), "straight");
    const float straightShadowBefore = brightnessAt(straight, arm.scene, SHADOW_OF_STRAIGHT_ARM);
    const float bentShadowBefore = brightnessAt(straight, arm.scene, SHADOW_OF_BENT_ARM);
    EXPECT_LT(straightShadowBefore, bentShadowBefore * SHADOWED_FRACTION)
        << "straight: under the upper arm " << straightShadowBefore << ", where the forearm will throw its shadow "
        << bentShadowBefore;

    // Only the deformation pass and the refits move the vertices the shadow rays meet.
    bendElbow(arm.scene, ArmScene::BENT);
    draw(*session, arm.scene, MAX_FRAMES_IN_FLIGHT + 1);
    for (uint32_t slot = 0; slot < MAX_FRAMES_IN_FLIGHT; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const std::vector<uint8_t> bent = readSlot(*session, slot, "bent_slot" + std::to_string(slot));
        const float straightShadowAfter = brightnessAt(bent, arm.scene, SHADOW_OF_STRAIGHT_ARM);
        const float bentShadowAfter = brightnessAt(bent, arm.scene, SHADOW_OF_BENT_ARM);
        EXPECT_LT(bentShadowAfter, straightShadowAfter * SHADOWED_FRACTION)
            << "bent: under the forearm " << bentShadowAfter << ", where the upper arm stood " << straightShadowAfter;
    }
}

// A mirror-like metal floor under a bright green cube floating above it.
struct MirrorScene {
    Scene scene;
    static constexpr Vec3 CUBE_CENTRE{0.0f, 0.9f, 0.0f};

    explicit MirrorScene(bool floorReflective)
    {
        scene.materials.push_back(coloredMaterial({0.9f, 0.9f, 0.9f, 1}, 1.0f, 0.05f));
        scene.materials.push_back(coloredMaterial({0.0f, 1.0f, 0.0f, 1}, 0.0f, 0.5f));
        scene.materials[0].reflective = floorReflective ? 1 : 0;
        scene.materials[1].emissiveFactor = {0.0f, 1.0f, 0.0f};
        const uint32_t floorPrimitive = addBoxPrimitive(scene, {6, 0.05f, 6}, 0);
        const uint32_t cubePrimitive = addBoxPrimitive(scene, {0.3f, 0.3f, 0.3f}, 1);
        addInstance(scene, floorPrimitive, {0, -0.05f, 0}, 1, floorReflective ? 1 : 0);
        addInstance(scene, cubePrimitive, CUBE_CENTRE);
        const TestScene lighting;
        scene.sunDirection = lighting.scene.sunDirection;
        scene.sunIntensity = lighting.scene.sunIntensity;
        scene.sunColor = lighting.scene.sunColor;
        scene.camera = lighting.scene.camera;
    }
};

TEST_F(RendererTest, AReflectiveFloorShowsTheGreenCubeAboveItWhereItsMirrorImageProjects)
{
    // The floor's top is the plane y = 0: the cube's mirror image is its centre with y negated,
    // and the camera sees it through the floor point on the line to that image.
    const Vec3 mirrorImage{MirrorScene::CUBE_CENTRE.x, -MirrorScene::CUBE_CENTRE.y, MirrorScene::CUBE_CENTRE.z};

    MirrorScene mirror(true);
    const Rgb reflecting = colorAt(render(mirror.scene, 2, "mirror"), mirror.scene, mirrorImage);
    MirrorScene plain(false);
    const Rgb notReflecting = colorAt(render(plain.scene, 2, "plain"), plain.scene, mirrorImage);

    EXPECT_GT(reflecting.greenShare(), 0.6f) << "rgb " << reflecting.r << " " << reflecting.g << " " << reflecting.b;
    EXPECT_GT(reflecting.greenShare(), notReflecting.greenShare() + 0.25f)
        << "reflecting " << reflecting.greenShare() << " not reflecting " << notReflecting.greenShare();
}

TEST_F(RendererTest, ASceneWithoutInstancesShowsOnlyTheBackground)
{
    const TestScene lighting;
    Scene empty;
    empty.sunDirection = lighting.scene.sunDirection;
    empty.sunIntensity = lighting.scene.sunIntensity;
    empty.camera = lighting.scene.camera;
    EnvironmentSettings blackBackground = dimStudio();
    blackBackground.background = EnvironmentBackground::Color;

    std::vector<uint8_t> pixels;
    ASSERT_NO_THROW(pixels = render(empty, MAX_FRAMES_IN_FLIGHT + 1, "", blackBackground));
    // A black background; a drawn floor or sky would put colour somewhere.
    int brightest = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        brightest = std::max({brightest, int(pixels[i]), int(pixels[i + 1]), int(pixels[i + 2])});
    }
    EXPECT_LE(brightest, 1);
}

// Two frames can be in flight; the targets both slots share must not be moved out of
// UNDEFINED (a write) while the other frame may still be writing them. The validation
// layer does not see this hazard, so the scopes are checked here.
TEST(AttachmentEntryScope, SharedTargetsWaitForTheOtherFramesWritesAndSlotTargetsDoNot)
{
    const vk::AccessFlags2 writes =
        vk::AccessFlagBits2::eColorAttachmentWrite | vk::AccessFlagBits2::eDepthStencilAttachmentWrite;
    for (bool depth : {false, true}) {
        const AttachmentEntryScope shared = attachmentEntryScope(depth, true);
        EXPECT_EQ(shared.srcStage & shared.dstStage, shared.dstStage) << "depth " << depth;
        EXPECT_EQ(shared.srcAccess & (shared.dstAccess & writes), shared.dstAccess & writes) << "depth " << depth;
        EXPECT_TRUE(shared.dstAccess & writes) << "depth " << depth;

        const AttachmentEntryScope slot = attachmentEntryScope(depth, false);
        EXPECT_EQ(slot.dstStage, shared.dstStage);
        EXPECT_EQ(slot.dstAccess, shared.dstAccess);
        EXPECT_FALSE(slot.srcAccess) << "a slot's targets are free once its fence is waited for";
    }
}

} // namespace
