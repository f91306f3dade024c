// The debug views through the whole frame (main pass, post chain, picture) on small scenes
// built here, read back from an offscreen target as 8-bit sRGB bytes.
#include "CameraMatrices.h"
#include "DebugView.h"
#include "GpuTestEnvironment.h"
#include "OffscreenSession.h"
#include "RenderTestScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Fills small box scenes on the CPU, draws them in chosen debug views and compares picture bytes
// with values worked out from the scene's own numbers. A test completes its DebugScene first,
// because opening a DebugSession uploads it; one session then draws several views of that upload.
// bytesAt finds the pixels to read by projecting a world point with the same camera the frame
// used. Expected bytes come from srgbByte for linear colours and from dataByte for values shown as
// they are. The camera's aspect ratio, the offscreen target and the pixel lookup share this size,
// so they change together.
constexpr vk::Extent2D PICTURE{128, 96};

// The bytes an on-screen value in [0, 1] becomes in the picture, through the sRGB encoding
// of the final image: what a linear colour shows as.
int srgbByte(float linear)
{
    const float c = std::clamp(linear, 0.0f, 1.0f);
    // The sRGB curve is a straight line near black and a power above it. Linear 0.5 takes the
    // power branch: 1.055 * 0.749 - 0.055 is about 0.735, which becomes byte 188.
    const float encoded = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return static_cast<int>(std::lround(encoded * 255.0f));
}

// For views that put a number on screen directly, such as roughness or a normal component, with no
// sRGB curve in the expectation: 0.5 gives 128 here, where srgbByte gives 188.
int dataByte(float value) { return static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

using Bytes = std::array<int, 3>;

// Packs two values in [0, 1] into one word, `low` in the lower 16 bits. There is no clamp, so a
// `low` above 1 would spill into the upper half. packUnorm16(0.5, 1.0) gives 0x8000 below 0xFFFF,
// so 0xFFFF8000.
uint32_t packUnorm16(float low, float high)
{
    return static_cast<uint32_t>(std::lround(low * 65535.0f)) | static_cast<uint32_t>(std::lround(high * 65535.0f))
                                                                    << 16;
}

// Boxes in front of a camera on +Z looking down -Z, lit by a sun from the upper right under a
// dim studio; each test adds its materials and boxes.
struct DebugScene {
    Scene scene;

    DebugScene()
    {
        // The vector points from the scene toward the sun: positive x, y and z put it to the
        // right, above and on the camera's side, so the +Z faces are lit.
        scene.sunDirection = normalizeOr(Vec3{0.5f, 0.8f, 0.4f}, {0, 1, 0});
        scene.sunIntensity = 2.0f;
        scene.sunColor = {1, 1, 1};
        scene.camera.yfov = 0.7f;
        // 128 / 96 is about 1.33. It has to match the target's shape, since the same camera drives
        // both the picture and the projection in bytesAt.
        scene.camera.aspectRatio = static_cast<float>(PICTURE.width) / PICTURE.height;
        scene.camera.znear = 0.1f;
        scene.camera.zfar = 50.0f;
        lookFrom({0, 0, 6}, {0, 0, 0});
    }

    // Replaces the camera's placement and leaves its lens alone. With +Y as the up vector, the
    // view must not run straight up or down. Call it before drawing and before bytesAt, so both
    // see the same camera.
    void lookFrom(Vec3 eye, Vec3 target) { scene.camera.transform = lookAtCameraToWorld(eye, target, {0, 1, 0}); }

    int32_t addMaterial(Material material)
    {
        // Overrides whatever the caller set, so no material added through here is reflective.
        material.reflective = 0;
        scene.materials.push_back(material);
        // The index of the entry just appended, which is what materials and boxes refer to; it
        // stays right as long as entries are only added at the end.
        return static_cast<int32_t>(scene.materials.size() - 1);
    }

    int32_t addTexture(SceneTexture texture)
    {
        scene.textures.push_back(std::move(texture));
        return static_cast<int32_t>(scene.textures.size() - 1);
    }

    // A box of half extent `half` centred at `centre`; returns its instance.
    uint32_t addBox(int32_t material, Vec3 centre, Vec3 half = {0.5f, 0.5f, 0.5f})
    {
        return addInstance(scene, addBoxPrimitive(scene, half, material), centre);
    }
};

// One upload, one offscreen target and one renderer for a scene, drawn in any view.
EnvironmentSettings dimStudio()
{
    EnvironmentSettings dim;
    dim.intensity = 0.1f;
    return dim;
}

struct DebugSession : OffscreenSession {
    DebugSession(VulkanContext& context_, CommandManager& commands, BufferManager& buffers, ImageManager& images,
                 const Scene& scene)
        : OffscreenSession(context_, commands, buffers, images, PICTURE, scene, dimStudio())
    {
    }

    // Draws one frame of the uploaded scene in `view` and returns its RGBA rows. `scene` should be
    // the one the session was opened with. The view is set on every call, so nothing is left over
    // from the previous draw.
    std::vector<uint8_t> draw(const Scene& scene, DebugView view)
    {
        resources.setDebugView(view);
        // The post chain holds the exposure and tone curve, so it has to know the view as well as
        // the main pass; both are set before the frame is drawn.
        post.setDebugView(view);
        renderer.drawOffscreenFrame(scene, 0.0f);
        return target.pixels();
    }
};

class DebugViewTest : public GpuTest {
protected:
    // The session is built on references to the fixture's managers, so it must go before they do.
    // Holding the result in a local of the test body ensures that.
    std::unique_ptr<DebugSession> open(const Scene& scene)
    {
        return std::make_unique<DebugSession>(*context, commands, buffers, images, scene);
    }

    // The rounded mean of the 3 x 3 block around the pixel where `world` projects (RGBA rows).
    static Bytes bytesAt(const std::vector<uint8_t>& rgba, const Scene& scene, Vec3 world)
    {
        // Nothing checks visibility: `world` has to be on a surface the camera sees, or the bytes
        // belong to whatever covers it. y needs no flip, as clip y already grows down the rows.
        // With the default camera, {0, 0, 0.5} lands on pixel (64, 48).
        const Vec4 clip = transform(getViewProjection(scene.camera), {world.x, world.y, world.z, 1});
        const int px = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * PICTURE.width);
        const int py = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * PICTURE.height);
        std::array<int, 3> sum{};
        int count = 0;
        for (int y = py - 1; y <= py + 1; ++y) {
            for (int x = px - 1; x <= px + 1; ++x) {
                // At the picture's edge the block shrinks to the pixels that exist, and `count`
                // follows it.
                if (x < 0 || y < 0 || x >= int(PICTURE.width) || y >= int(PICTURE.height)) continue;
                for (int c = 0; c < 3; ++c) {
                    sum[c] += rgba[(size_t(y) * PICTURE.width + x) * 4 + c];
                }
                ++count;
            }
        }
        // The whole block lies outside the picture; -1 is no byte value, and returning here avoids
        // a division by zero.
        if (count == 0) return {-1, -1, -1};
        // Adding half the count rounds to nearest in integer arithmetic: with 9 pixels a sum of
        // 1148 gives 1152 / 9 = 128, where plain division would give 127.
        return {(sum[0] + count / 2) / count, (sum[1] + count / 2) / count, (sum[2] + count / 2) / count};
    }

    // Reads the picture's first pixel, which stands for the background only while no box reaches
    // that corner.
    static Bytes cornerBytes(const std::vector<uint8_t>& rgba) { return {rgba[0], rgba[1], rgba[2]}; }

    static void expectNear(Bytes seen, Bytes expected, int tolerance, const std::string& what)
    {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(seen[c], expected[c], tolerance)
                << what << " channel " << c << ": saw (" << seen[0] << ", " << seen[1] << ", " << seen[2]
                << "), expected (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
        }
    }

    // Declaration order matters: each manager is built from the ones above it, and they are
    // destroyed in reverse.
    CommandManager commands{*context};
    BufferManager buffers{*context, commands};
    ImageManager images{*context, commands, buffers};
};

// The background every debug view shows: on-screen 0.25.
const Bytes BACKGROUND = {64, 64, 64};

TEST(DebugViewNames, EveryViewHasItsOwnLabelAndANameThatReadsBack)
{
    std::set<std::string_view> labels;
    std::set<std::string_view> names;
    for (DebugView view : DEBUG_VIEWS) {
        EXPECT_FALSE(debugViewLabel(view).empty());
        labels.insert(debugViewLabel(view));
        names.insert(debugViewName(view));
        EXPECT_EQ(parseDebugView(debugViewName(view)), view) << debugViewName(view);
    }
    // A set merges equal entries, so two views sharing a label or a name would leave it smaller
    // than the list of views.
    EXPECT_EQ(labels.size(), DEBUG_VIEWS.size());
    EXPECT_EQ(names.size(), DEBUG_VIEWS.size());
    EXPECT_EQ(DEBUG_VIEWS.front(), DebugView::Off);
    EXPECT_EQ(debugViewLabel(DebugView::Off), "Lit");
    EXPECT_EQ(parseDebugView("Base colour"), std::nullopt) << "labels are not names";
    EXPECT_EQ(parseDebugView(""), std::nullopt);
}

TEST(DebugViewNames, TheShadowRayRampRunsFromBlackThroughItsStopsAndHoldsRedFromEightRays)
{
    using Rgb = std::array<float, 3>;
    // Most rows are the ramp's stops. 6 lies halfway between yellow at 4 and red at 8, so green
    // has fallen from 1 to 0.5; 200 checks that the last stop holds.
    const std::vector<std::pair<uint32_t, Rgb>> cases = {
        {0, {0, 0, 0}}, {1, {0, 0, 1}},    {2, {0, 1, 1}}, {3, {0, 1, 0}},
        {4, {1, 1, 0}}, {6, {1, 0.5f, 0}}, {8, {1, 0, 0}}, {200, {1, 0, 0}},
    };
    for (const auto& [rays, rgb] : cases) {
        const Rgb heat = shadowRayHeat(rays);
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(heat[c], rgb[c]) << rays << " rays, channel " << c;
        }
    }
}

TEST_F(DebugViewTest, ColourChannelsShowAsAuthoredWhateverTheExposureAndToneCurve)
{
    DebugScene s;
    Material plain;
    plain.baseColorFactor = {0.5f, 0.2f, 0.05f, 1.0f};
    const int32_t factorOnly = s.addMaterial(plain);
    Material textured;
    // A white factor leaves the texel unchanged, so the texel's own sRGB bytes should come back on
    // screen.
    textured.baseColorFactor = {1, 1, 1, 1};
    textured.baseColorTexture = s.addTexture(texel({200, 120, 40, 255}, ColorSpace::Srgb, TEXTURE_ROLE_BASE_COLOR));
    const int32_t texturedMaterial = s.addMaterial(textured);
    Material glowing;
    glowing.baseColorFactor = {0.8f, 0.8f, 0.8f, 1.0f};
    glowing.emissiveFactor = {1.0f, 0.5f, 0.25f};
    glowing.emissiveStrength = 0.5f;
    const int32_t glowingMaterial = s.addMaterial(glowing);

    s.addBox(factorOnly, {-1.5f, 0, 0});
    s.addBox(texturedMaterial, {0, 0, 0});
    s.addBox(glowingMaterial, {1.5f, 0, 0});
    // The glowing box's vertex colour multiplies its base colour, as in the lit picture.
    const MeshPrimitive& glowingBox = s.scene.primitives.back();
    // The primitive owns a slice of the shared vertex array starting at vertexOffset. The slice is
    // the glowing box's because that box was added last, and the edit must come before the session
    // uploads the vertices.
    for (uint32_t i = 0; i < glowingBox.vertexCount; ++i) {
        Vertex& v = s.scene.vertices[glowingBox.vertexOffset + i];
        // Red and green share the first word, blue and alpha the second. The colour (0.5, 1, 0.25)
        // times the factor 0.8 gives the (0.4, 0.8, 0.2) expected below.
        v.color[0] = packUnorm16(0.5f, 1.0f);
        v.color[1] = packUnorm16(0.25f, 1.0f);
    }

    std::unique_ptr<DebugSession> session = open(s.scene);
    // Exposure and curve would move every lit value; a debug view must not see them.
    session->post.setToneMapping(ToneCurve::Agx, 3.0f);
    const std::vector<uint8_t> base = session->draw(s.scene, DebugView::BaseColor);
    expectNear(bytesAt(base, s.scene, {-1.5f, 0, 0.5f}), {srgbByte(0.5f), srgbByte(0.2f), srgbByte(0.05f)}, 1,
               "base colour factor");
    expectNear(bytesAt(base, s.scene, {0, 0, 0.5f}), {200, 120, 40}, 1, "sRGB base colour texel");
    expectNear(bytesAt(base, s.scene, {1.5f, 0, 0.5f}), {srgbByte(0.4f), srgbByte(0.8f), srgbByte(0.2f)}, 1,
               "factor times vertex colour");
    expectNear(cornerBytes(base), BACKGROUND, 1, "background");

    const std::vector<uint8_t> emissive = session->draw(s.scene, DebugView::Emissive);
    expectNear(bytesAt(emissive, s.scene, {1.5f, 0, 0.5f}), {srgbByte(0.5f), srgbByte(0.25f), srgbByte(0.125f)}, 1,
               "emissive factor times strength");
    // Tolerance 0: without emission the surface is exactly black, which also tells it from the
    // grey background.
    expectNear(bytesAt(emissive, s.scene, {-1.5f, 0, 0.5f}), {0, 0, 0}, 0, "no emission");
}

TEST_F(DebugViewTest, WorldNormalsShowEachFaceAndTheNormalMapTurnsThem)
{
    DebugScene s;
    const int32_t plain = s.addMaterial(coloredMaterial({0.6f, 0.6f, 0.6f, 1}, 0.0f, 0.5f));
    Material mapped = coloredMaterial({0.6f, 0.6f, 0.6f, 1}, 0.0f, 0.5f);
    // Tangent space (0.6, 0, 0.8): toward the tangent, which is +X on the +Z face.
    mapped.normalTexture = s.addTexture(texel({204, 128, 230, 255}, ColorSpace::Linear, TEXTURE_ROLE_NORMAL));
    const int32_t mappedMaterial = s.addMaterial(mapped);
    s.addBox(plain, {0, 0, 0});
    s.addBox(mappedMaterial, {-1.6f, 0, 0});
    // Seen from the right, above and in front, so the +X, +Y and +Z faces of the plain box are all
    // in view.
    s.lookFrom({3.0f, 2.5f, 4.0f}, {-0.4f, 0, 0});

    std::unique_ptr<DebugSession> session = open(s.scene);
    const std::vector<uint8_t> normals = session->draw(s.scene, DebugView::Normals);
    // Each component n shows as n * 0.5 + 0.5: the normal (1, 0, 0) becomes (1, 0.5, 0.5), hence
    // 255, 128, 128.
    expectNear(bytesAt(normals, s.scene, {0.5f, 0, 0}), {255, 128, 128}, 1, "+X face");
    expectNear(bytesAt(normals, s.scene, {0, 0.5f, 0}), {128, 255, 128}, 1, "+Y face");
    expectNear(bytesAt(normals, s.scene, {0, 0, 0.5f}), {128, 128, 255}, 1, "+Z face");
    // The world normal (0.6, 0, 0.8) shows as (0.8, 0.5, 0.9). The texel holds it only to 8 bits,
    // 230 reading back as 0.804, so the tolerance is 2.
    expectNear(bytesAt(normals, s.scene, {-1.6f, 0, 0.5f}), {dataByte(0.8f), 128, dataByte(0.9f)}, 2,
               "normal-mapped +Z face");
}

TEST_F(DebugViewTest, MetallicRoughnessAndOcclusionShowAsGreyAndCutOutsStillCut)
{
    DebugScene s;
    const int32_t factors = s.addMaterial(coloredMaterial({0.6f, 0.6f, 0.6f, 1}, 0.25f, 0.75f));
    Material textured = coloredMaterial({0.6f, 0.6f, 0.6f, 1}, 0.5f, 0.5f);
    // glTF reads roughness from green and metallic from blue; occlusion from red, at half strength.
    textured.metallicRoughnessTexture =
        s.addTexture(texel({0, 128, 255, 255}, ColorSpace::Linear, TEXTURE_ROLE_METALLIC_ROUGHNESS));
    textured.occlusionTexture = s.addTexture(texel({64, 0, 0, 255}, ColorSpace::Linear, TEXTURE_ROLE_OCCLUSION));
    textured.occlusionStrength = 0.5f;
    const int32_t texturedMaterial = s.addMaterial(textured);
    // Alpha 0.2 is under the cutoff of 0.5, so the whole box is cut away. Were it drawn, its
    // metallic and roughness of 1 would show white instead of the background.
    Material cutOut = coloredMaterial({0.6f, 0.6f, 0.6f, 0.2f}, 1.0f, 1.0f);
    cutOut.alphaMode = ALPHA_MODE_MASK;
    cutOut.alphaCutoff = 0.5f;
    const int32_t cutOutMaterial = s.addMaterial(cutOut);
    s.addBox(factors, {-1.5f, 0, 0});
    s.addBox(texturedMaterial, {0, 0, 0});
    s.addBox(cutOutMaterial, {1.5f, 0, 0});

    // Strength blends from 1, no occlusion, toward the texel: red 64 is about 0.25, so half
    // strength gives about 0.625.
    const float occlusion = 1.0f + 0.5f * (64.0f / 255.0f - 1.0f);
    struct Case {
        DebugView view;
        int factors, textured;
    };
    // Textures multiply the factors: metallic is 0.5 * 1, roughness 0.5 * 128 / 255. The first box
    // has no occlusion texture and so shows full white, 255.
    const Case cases[] = {
        {DebugView::Metallic, dataByte(0.25f), dataByte(0.5f)},
        {DebugView::Roughness, dataByte(0.75f), dataByte(0.5f * 128.0f / 255.0f)},
        {DebugView::Occlusion, 255, dataByte(occlusion)},
    };
    std::unique_ptr<DebugSession> session = open(s.scene);
    for (const Case& c : cases) {
        const std::string name(debugViewName(c.view));
        const std::vector<uint8_t> picture = session->draw(s.scene, c.view);
        expectNear(bytesAt(picture, s.scene, {-1.5f, 0, 0.5f}), {c.factors, c.factors, c.factors}, 1,
                   name + " from factors");
        expectNear(bytesAt(picture, s.scene, {0, 0, 0.5f}), {c.textured, c.textured, c.textured}, 1,
                   name + " from textures");
        expectNear(bytesAt(picture, s.scene, {1.5f, 0, 0.5f}), BACKGROUND, 1, name + " through the cut-out");
    }
}

TEST_F(DebugViewTest, TheUvCheckerAlternatesAcrossTheQuadAndTintsEachQuarter)
{
    DebugScene s;
    const float half = 1.6f;
    // A thin slab whose front face is at z = 0.05, the depth `cell` samples. A checker square is
    // 0.4 wide, nearly 9 pixels here, so the 3 x 3 block stays inside it.
    s.addBox(s.addMaterial(coloredMaterial({0.6f, 0.6f, 0.6f, 1}, 0.0f, 0.5f)), {0, 0, 0}, {half, half, 0.05f});
    std::unique_ptr<DebugSession> session = open(s.scene);
    const std::vector<uint8_t> picture = session->draw(s.scene, DebugView::UvChecker);

    // The box's front face runs u along +X and v along +Y over [0, 1].
    auto cell = [&](int i, int j) {
        // The centre of square i out of 8: i = 2 gives u = 0.3125, which maps to x = (0.625 - 1) *
        // 1.6 = -0.6.
        const float u = (i + 0.5f) / 8.0f;
        const float v = (j + 0.5f) / 8.0f;
        return bytesAt(picture, s.scene, {(2 * u - 1) * half, (2 * v - 1) * half, 0.05f});
    };
    auto sum = [](Bytes b) { return b[0] + b[1] + b[2]; };
    struct Quarter {
        int i, j;
        const char* tint;
        bool red, green, blue; // the channels the tint keeps high
    };
    const Quarter quarters[] = {
        {1, 1, "red", true, false, false},
        {5, 1, "green", false, true, false},
        {1, 5, "blue", false, false, true},
        {5, 5, "yellow", true, true, false},
    };
    for (const Quarter& q : quarters) {
        // (i, j) with i + j even is a light square; its right and upper neighbours are dark.
        const Bytes light = cell(q.i + 1, q.j + 1);
        // The neighbours stay in the same quarter, so only the checker changes and not the tint:
        // for the red quarter the squares are (2, 2), (3, 2) and (2, 3), all below the split at 4.
        const Bytes right = cell(q.i + 2, q.j + 1);
        const Bytes up = cell(q.i + 1, q.j + 2);
        EXPECT_GT(sum(light), 2 * sum(right)) << q.tint << " quarter, across";
        EXPECT_GT(sum(light), 2 * sum(up)) << q.tint << " quarter, up";
        const bool high[3] = {q.red, q.green, q.blue};
        for (int c = 0; c < 3; ++c) {
            if (high[c]) {
                EXPECT_GT(light[c], 200) << q.tint << " channel " << c;
            } else {
                EXPECT_LT(light[c], 160) << q.tint << " channel " << c;
            }
        }
    }
}

TEST_F(DebugViewTest, ShadowRaysCountTheSunAndEachShadowingLampAndNoneWhereNothingIsLit)
{
    DebugScene s;
    const int32_t grey = s.addMaterial(coloredMaterial({0.6f, 0.6f, 0.6f, 1}, 0.0f, 0.8f));
    // The floor's top is at y = 0, centre -0.05 plus half height 0.05, which is the height of the
    // floor points sampled below.
    s.addBox(grey, {0, -0.05f, 0}, {3.0f, 0.05f, 3.0f});
    const uint32_t emitter = s.addBox(grey, {1.5f, 0.5f, 0});
    // The box stays in the scene but takes no light, so no shadow rays should be counted on it.
    s.scene.instances[emitter].receivesLighting = 0;
    PointLight lamp;
    lamp.position = {-1.5f, 1.0f, 0};
    lamp.intensity = 5.0f;
    lamp.color = {1, 1, 1};
    lamp.range = 1.5f; // the far side of the floor sees the sun alone
    lamp.castsShadows = 1;
    s.scene.pointLights.push_back(lamp);
    s.lookFrom({0, 4.0f, 5.0f}, {0, 0, 0});

    auto heat = [](uint32_t rays) {
        const std::array<float, 3> c = shadowRayHeat(rays);
        return Bytes{dataByte(c[0]), dataByte(c[1]), dataByte(c[2])};
    };
    std::unique_ptr<DebugSession> session = open(s.scene);
    const std::vector<uint8_t> picture = session->draw(s.scene, DebugView::ShadowRays);
    // This point is 1 below the lamp, within its range of 1.5, so two rays are counted: cyan on
    // the ramp.
    expectNear(bytesAt(picture, s.scene, {-1.5f, 0, 0}), heat(2), 1, "under the lamp: sun and lamp");
    // About 3.6 from the lamp, well past its range, so only the sun's ray is left: blue.
    expectNear(bytesAt(picture, s.scene, {1.5f, 0, 1.8f}), heat(1), 1, "out of the lamp's range: the sun");
    // The top of the unlit box, 0.5 plus half height 0.5; zero rays show as black, not as the
    // background grey.
    expectNear(bytesAt(picture, s.scene, {1.5f, 1.0f, 0}), heat(0), 1, "a surface that receives no light");
}

TEST_F(DebugViewTest, TurningTheViewOffGivesTheLitPictureBack)
{
    DebugScene s;
    s.addBox(s.addMaterial(coloredMaterial({0.9f, 0.1f, 0.1f, 1}, 0.0f, 0.5f)), {0, 0, 0});
    std::unique_ptr<DebugSession> session = open(s.scene);
    // The three draws share one session, so a setting left behind by the Normals frame would show
    // in the last picture.
    const std::vector<uint8_t> before = session->draw(s.scene, DebugView::Off);
    const std::vector<uint8_t> debug = session->draw(s.scene, DebugView::Normals);
    const std::vector<uint8_t> after = session->draw(s.scene, DebugView::Off);
    EXPECT_NE(debug, before);
    // Every byte must match, not just a few samples, so drawing the same view of the same scene
    // has to be repeatable.
    EXPECT_EQ(after, before);
    // Lit, the background is the studio, not the debug views' grey.
    EXPECT_NE(cornerBytes(before), BACKGROUND);
}

} // namespace
