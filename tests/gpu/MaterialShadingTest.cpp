// The KHR_materials surface extensions in the main pass, through the whole frame, on a plate
// filling a small offscreen picture: each case changes one extension and reads the pixels
// where its lobe should show.
#include "CameraMatrices.h"
#include "GpuTestEnvironment.h"
#include "OffscreenSession.h"
#include "MaterialLobes.h"
#include "RenderTestScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr vk::Extent2D PICTURE{128, 96};

using Bytes = std::array<int, 3>;

int sum(Bytes b) { return b[0] + b[1] + b[2]; }

// Plates side by side, SPACING apart along +X, each the +Z face of a wide, thin box at
// z = 0.05, lit by the sun alone (the environment is dark). The sun mirrors the eye at
// HIGHLIGHT (on each plate), so a glossy lobe peaks there. One upload and one renderer serve
// every view: the camera and the sun move between frames.
constexpr Vec3 HIGHLIGHT{0.3f, 0.2f, 0.05f};
constexpr Vec3 EYE{0.0f, 0.0f, 3.0f};
constexpr float SPACING = 20.0f;

Vec3 onPlate(int plate, Vec3 p) { return {p.x + SPACING * plate, p.y, p.z}; }

struct PlateScene {
    Scene scene;

    PlateScene()
    {
        scene.sunIntensity = 0.6f;
        scene.sunColor = {1, 1, 1};
        scene.camera.yfov = 0.7f;
        scene.camera.aspectRatio = static_cast<float>(PICTURE.width) / PICTURE.height;
        scene.camera.znear = 0.1f;
        scene.camera.zfar = 50.0f;
    }

    int32_t addTexture(SceneTexture texture)
    {
        scene.textures.push_back(std::move(texture));
        return static_cast<int32_t>(scene.textures.size() - 1);
    }

    // Returns the plate's number.
    int addPlate(Material material)
    {
        material.reflective = 0;
        scene.materials.push_back(material);
        const int plate = static_cast<int>(scene.materials.size() - 1);
        addInstance(scene, addBoxPrimitive(scene, {3.0f, 3.0f, 0.05f}, plate), onPlate(plate, {0, 0, 0}));
        return plate;
    }
};

struct Picture {
    std::vector<uint8_t> rgba;
    Scene scene;
    int plate = 0;

    Bytes at(int x, int y) const
    {
        const size_t i = (size_t(std::clamp(y, 0, int(PICTURE.height) - 1)) * PICTURE.width +
                          size_t(std::clamp(x, 0, int(PICTURE.width) - 1))) *
                         4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }

    // The 3 x 3 mean around where `p` (in the plate's own frame) shows.
    Bytes near(Vec3 p) const
    {
        const Vec3 world = onPlate(plate, p);
        const Vec4 clip = transform(getViewProjection(scene.camera), {world.x, world.y, world.z, 1});
        const int px = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * PICTURE.width);
        const int py = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * PICTURE.height);
        Bytes total{};
        for (int y = py - 1; y <= py + 1; ++y) {
            for (int x = px - 1; x <= px + 1; ++x) {
                const Bytes b = at(x, y);
                for (int c = 0; c < 3; ++c)
                    total[c] += b[c];
            }
        }
        return {(total[0] + 4) / 9, (total[1] + 4) / 9, (total[2] + 4) / 9};
    }

    // The brightest pixel, and how many pixels along the row and the column through it stay
    // above half way from the picture's darkest to it.
    struct Spot {
        int x = 0, y = 0, alongRow = 0, alongColumn = 0;
    };
    Spot highlight() const
    {
        Spot s;
        int best = -1;
        int darkest = 3 * 255;
        for (int y = 0; y < int(PICTURE.height); ++y) {
            for (int x = 0; x < int(PICTURE.width); ++x) {
                const int v = sum(at(x, y));
                if (v > best) {
                    best = v;
                    s.x = x;
                    s.y = y;
                }
                darkest = std::min(darkest, v);
            }
        }
        const int threshold = (best + darkest) / 2;
        for (int x = 0; x < int(PICTURE.width); ++x)
            s.alongRow += sum(at(x, s.y)) > threshold;
        for (int y = 0; y < int(PICTURE.height); ++y)
            s.alongColumn += sum(at(s.x, y)) > threshold;
        return s;
    }
};

// One upload and one renderer for a scene of plates, drawn from any eye.
EnvironmentSettings darkEnvironment()
{
    EnvironmentSettings dark;
    dark.intensity = 0.0f;
    return dark;
}

struct PlateSession : OffscreenSession {
    Scene scene;

    PlateSession(VulkanContext& context_, CommandManager& commands, BufferManager& buffers, ImageManager& images,
                 const PlateScene& plates)
        : OffscreenSession(context_, commands, buffers, images, PICTURE, plates.scene, darkEnvironment()),
          scene(plates.scene)
    {
    }

    // Plate `plate` from `eye` looking at `lookAt` (both in the plate's frame); the sun mirrors
    // EYE at HIGHLIGHT unless `sunFromTarget`, which puts it behind the eye.
    Picture view(int plate, Vec3 eye = EYE, Vec3 lookAt = {0, 0, 0}, bool sunFromTarget = false)
    {
        const Vec3 toEye = EYE - HIGHLIGHT;
        return viewInSun(plate,
                         sunFromTarget ? normalizeOr(eye - lookAt, {0, 0, 1})
                                       : normalizeOr(Vec3{-toEye.x, -toEye.y, toEye.z}, {0, 0, 1}),
                         eye, lookAt);
    }

    // The same with the sun toward `sun`.
    Picture viewInSun(int plate, Vec3 sun, Vec3 eye = EYE, Vec3 lookAt = {0, 0, 0})
    {
        scene.sunDirection = sun;
        scene.camera.transform = lookAtCameraToWorld(onPlate(plate, eye), onPlate(plate, lookAt), {0, 1, 0});
        renderer.drawOffscreenFrame(scene, 0.0f);
        return {target.pixels(), scene, plate};
    }
};

class MaterialShadingTest : public GpuTest {
protected:
    std::unique_ptr<PlateSession> open(const PlateScene& plates)
    {
        return std::make_unique<PlateSession>(*context, commands, buffers, images, plates);
    }

    CommandManager commands{*context};
    BufferManager buffers{*context, commands};
    ImageManager images{*context, commands, buffers};
};

std::string describe(Bytes b)
{
    return "(" + std::to_string(b[0]) + ", " + std::to_string(b[1]) + ", " + std::to_string(b[2]) + ")";
}

Material glossyGrey() { return coloredMaterial({0.1f, 0.1f, 0.1f, 1}, 0.0f, 0.35f); }

// Carrying an extension at its defaults shades as the plain material does: the layered path
// and today's agree where the extensions add nothing.
TEST_F(MaterialShadingTest, ExtensionsAtTheirDefaultsShadeAsThePlainMaterial)
{
    const Material plainMaterial = coloredMaterial({0.6f, 0.3f, 0.1f, 1}, 0.0f, 0.35f);
    PlateScene plates;
    const int plain = plates.addPlate(plainMaterial);
    std::vector<std::pair<uint32_t, int>> carried;
    for (uint32_t bits : {MATERIAL_EXTENSION_IOR, MATERIAL_EXTENSION_SPECULAR | MATERIAL_EXTENSION_CLEARCOAT,
                          MATERIAL_EXTENSION_SHEEN | MATERIAL_EXTENSION_IRIDESCENCE | MATERIAL_EXTENSION_ANISOTROPY}) {
        Material m = plainMaterial;
        m.extensions = bits;
        carried.emplace_back(bits, plates.addPlate(m));
    }
    auto session = open(plates);
    const Picture reference = session->view(plain);
    for (const auto& [bits, plate] : carried) {
        const Picture layered = session->view(plate);
        for (Vec3 p : {HIGHLIGHT, Vec3{-1.0f, -0.5f, 0.05f}}) {
            const Bytes a = reference.near(p);
            const Bytes b = layered.near(p);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(b[c], a[c], 2) << "bits " << bits << ": " << describe(b) << " against " << describe(a);
            }
        }
    }
}

// ior 1 (F0 0) and specular 0, by factor or texture, each take the dielectric highlight away;
// a higher ior brightens it and the specular colour tints it.
TEST_F(MaterialShadingTest, IorAndSpecularSetTheDielectricHighlight)
{
    const Vec3 away{-1.2f, -0.6f, 0.05f};
    PlateScene plates;
    const int plain = plates.addPlate(glossyGrey());
    Material noIor = glossyGrey();
    noIor.extensions = MATERIAL_EXTENSION_IOR;
    noIor.ior = 1.0f;
    Material noSpecular = glossyGrey();
    noSpecular.extensions = MATERIAL_EXTENSION_SPECULAR;
    noSpecular.specularFactor = 0.0f;
    Material noSpecularTexture = glossyGrey();
    noSpecularTexture.extensions = MATERIAL_EXTENSION_SPECULAR;
    noSpecularTexture.specularTexture =
        plates.addTexture(texel({255, 255, 255, 0}, ColorSpace::Linear, TEXTURE_ROLE_SPECULAR));
    Material higherIor = glossyGrey();
    higherIor.extensions = MATERIAL_EXTENSION_IOR;
    higherIor.ior = 2.0f;
    Material tinted = glossyGrey();
    tinted.extensions = MATERIAL_EXTENSION_SPECULAR;
    tinted.specularColorFactor = {1.0f, 0.2f, 0.2f};
    const std::vector<std::pair<const char*, int>> removed = {
        {"ior 1", plates.addPlate(noIor)},
        {"specular 0", plates.addPlate(noSpecular)},
        {"specular texture alpha 0", plates.addPlate(noSpecularTexture)}};
    const int higher = plates.addPlate(higherIor);
    const int tint = plates.addPlate(tinted);
    auto session = open(plates);

    auto peak = [&](int plate) {
        const Picture picture = session->view(plate);
        return sum(picture.near(HIGHLIGHT)) - sum(picture.near(away));
    };
    const int plainPeak = peak(plain);
    ASSERT_GT(plainPeak, 60) << "the plain material shows a highlight";
    for (const auto& [what, plate] : removed) {
        EXPECT_LT(peak(plate), 6) << what;
    }
    EXPECT_GT(peak(higher), plainPeak + 30) << "ior 2 reflects more than ior 1.5's " << plainPeak;
    const Bytes seen = session->view(tint).near(HIGHLIGHT);
    EXPECT_GT(seen[0], seen[1] + 20) << describe(seen);
}

// A sharp coat over a rough red base: a white highlight where the base alone has none, and
// the base darkened by the coat's Fresnel, more at grazing view than head-on.
TEST_F(MaterialShadingTest, ClearcoatAddsASharpHighlightAndDarkensTheBaseAtGrazingAngles)
{
    const Material red = coloredMaterial({0.8f, 0.05f, 0.05f, 1}, 0.0f, 1.0f);
    Material coated = red;
    coated.extensions = MATERIAL_EXTENSION_CLEARCOAT;
    coated.clearcoatFactor = 1.0f;
    coated.clearcoatRoughnessFactor = 0.1f;
    PlateScene plates;
    Material masked = coated;
    masked.clearcoatTexture = plates.addTexture(texel({0, 255, 255, 255}, ColorSpace::Linear, TEXTURE_ROLE_CLEARCOAT));
    const int base = plates.addPlate(red);
    const int coat = plates.addPlate(coated);
    const int mask = plates.addPlate(masked);
    auto session = open(plates);

    const Picture basePicture = session->view(base);
    const Bytes baseSeen = basePicture.near(HIGHLIGHT);
    const Bytes coatSeen = session->view(coat).near(HIGHLIGHT);
    EXPECT_LT(baseSeen[1], basePicture.near({-0.3f, -0.2f, 0.05f})[1] + 10)
        << "the rough base has no highlight: " << describe(baseSeen);
    EXPECT_GT(coatSeen[1], baseSeen[1] + 80) << describe(coatSeen) << " against " << describe(baseSeen);
    // Clearcoat R of 0 leaves the base.
    const Bytes maskedSeen = session->view(mask).near(HIGHLIGHT);
    EXPECT_NEAR(maskedSeen[1], baseSeen[1], 3) << describe(maskedSeen);

    // Away from the highlight, head-on and grazing.
    const Vec3 point{-0.8f, -0.8f, 0.05f};
    const Vec3 grazingEye{-0.8f, 2.2f, 0.35f};
    const float headOnBase = float(session->view(base).near(point)[0]);
    const float headOnCoat = float(session->view(coat).near(point)[0]);
    const float grazingBase = float(session->view(base, grazingEye, point).near(point)[0]);
    const float grazingCoat = float(session->view(coat, grazingEye, point).near(point)[0]);
    EXPECT_LT(headOnCoat, headOnBase);
    EXPECT_LT(grazingCoat, grazingBase);
    EXPECT_GT((grazingBase - grazingCoat) / grazingBase, 2.0f * (headOnBase - headOnCoat) / headOnBase)
        << "head-on " << headOnBase << " -> " << headOnCoat << ", grazing " << grazingBase << " -> " << grazingCoat;
}

// Sheen brightens a black base seen at a grazing angle with the light behind the eye, and
// far less head-on; its colour texture is sRGB colour and tints it.
TEST_F(MaterialShadingTest, SheenBrightensABlackBaseAtGrazingView)
{
    const Material black = coloredMaterial({0.0f, 0.0f, 0.0f, 1}, 0.0f, 1.0f);
    Material sheen = black;
    sheen.extensions = MATERIAL_EXTENSION_SHEEN;
    sheen.sheenColorFactor = {1.0f, 1.0f, 1.0f};
    sheen.sheenRoughnessFactor = 0.5f;
    PlateScene plates;
    Material green = sheen;
    green.sheenColorTexture = plates.addTexture(texel({0, 255, 0, 255}, ColorSpace::Srgb, TEXTURE_ROLE_SHEEN_COLOR));
    const int plain = plates.addPlate(black);
    const int lustre = plates.addPlate(sheen);
    const int tinted = plates.addPlate(green);
    auto session = open(plates);

    const Vec3 point{0.0f, 0.0f, 0.05f};
    const Vec3 grazingEye{0.0f, -2.5f, 0.45f};
    auto seen = [&](int plate, Vec3 eye) { return session->view(plate, eye, point, true).near(point); };
    const int grazingGain = sum(seen(lustre, grazingEye)) - sum(seen(plain, grazingEye));
    const int headOnGain = sum(seen(lustre, EYE)) - sum(seen(plain, EYE));
    EXPECT_GT(grazingGain, 60);
    EXPECT_GT(grazingGain, 2 * headOnGain) << "head-on gain " << headOnGain;
    const Bytes greenSeen = seen(tinted, grazingEye);
    EXPECT_GT(greenSeen[1], greenSeen[0] + 30) << describe(greenSeen);
}

// The film's colour changes with its thickness; the thickness texture's G picks between the
// minimum and the maximum.
TEST_F(MaterialShadingTest, IridescenceChangesTheHighlightsHueWithThickness)
{
    auto film = [](float minimum, float maximum) {
        Material m = coloredMaterial({0.0f, 0.0f, 0.0f, 1}, 0.0f, 0.35f);
        m.extensions = MATERIAL_EXTENSION_IRIDESCENCE;
        m.iridescenceFactor = 1.0f;
        m.iridescenceIor = 1.8f;
        m.iridescenceThicknessMinimum = minimum;
        m.iridescenceThicknessMaximum = maximum;
        return m;
    };
    PlateScene plates;
    // Dim, so the tone curve leaves the hue.
    plates.scene.sunIntensity = 0.2f;
    Material ranged = film(50.0f, 450.0f);
    ranged.iridescenceThicknessTexture =
        plates.addTexture(texel({0, 128, 0, 255}, ColorSpace::Linear, TEXTURE_ROLE_IRIDESCENCE_THICKNESS));
    const int thinPlate = plates.addPlate(film(250.0f, 250.0f));
    const int thickPlate = plates.addPlate(film(450.0f, 450.0f));
    const int nonePlate = plates.addPlate(coloredMaterial({0.0f, 0.0f, 0.0f, 1}, 0.0f, 0.35f));
    const int rangedPlate = plates.addPlate(ranged);
    auto session = open(plates);

    const Bytes thin = session->view(thinPlate).near(HIGHLIGHT);
    const Bytes thick = session->view(thickPlate).near(HIGHLIGHT);
    const Bytes none = session->view(nonePlate).near(HIGHLIGHT);
    const Bytes fromTexture = session->view(rangedPlate).near(HIGHLIGHT);
    // Hue as each channel's share of the sum.
    auto shareDistance = [](Bytes a, Bytes b) {
        float d = 0.0f;
        for (int c = 0; c < 3; ++c)
            d += std::abs(float(a[c]) / float(sum(a)) - float(b[c]) / float(sum(b)));
        return d;
    };
    ASSERT_GT(sum(thin), 30) << describe(thin);
    ASSERT_GT(sum(thick), 30) << describe(thick);
    EXPECT_GT(shareDistance(thin, thick), 0.15f) << describe(thin) << " against " << describe(thick);
    EXPECT_GT(shareDistance(thin, none), 0.1f) << describe(thin) << " against plain " << describe(none);
    EXPECT_GT(shareDistance(thick, none), 0.1f) << describe(thick) << " against plain " << describe(none);
    EXPECT_LT(shareDistance(fromTexture, thin), 0.06f) << describe(fromTexture) << " against " << describe(thin);
}

// Anisotropy stretches the highlight along its direction: the tangent (+X on the plate),
// turned a quarter by the rotation or by the texture's direction.
TEST_F(MaterialShadingTest, AnisotropyStretchesTheHighlightAlongItsDirection)
{
    Material along = glossyGrey();
    along.extensions = MATERIAL_EXTENSION_ANISOTROPY;
    along.anisotropyStrength = 0.5f;
    Material turned = along;
    turned.anisotropyRotation = 1.5707963f;
    PlateScene plates;
    plates.scene.sunIntensity = 0.3f;
    Material byTexture = along;
    byTexture.anisotropyTexture =
        plates.addTexture(texel({128, 255, 255, 255}, ColorSpace::Linear, TEXTURE_ROLE_ANISOTROPY));
    const int isotropic = plates.addPlate(glossyGrey());
    const int alongPlate = plates.addPlate(along);
    const int turnedPlate = plates.addPlate(turned);
    const int texturePlate = plates.addPlate(byTexture);
    auto session = open(plates);

    const Picture::Spot round = session->view(isotropic).highlight();
    const Picture::Spot x = session->view(alongPlate).highlight();
    const Picture::Spot y = session->view(turnedPlate).highlight();
    const Picture::Spot t = session->view(texturePlate).highlight();
    auto show = [](const Picture::Spot& s) {
        return std::to_string(s.alongRow) + " x " + std::to_string(s.alongColumn);
    };
    // The picture is wider than tall, so a streak up it is cut shorter.
    EXPECT_GT(x.alongRow, 2 * x.alongColumn) << show(x) << ", isotropic " << show(round);
    EXPECT_GT(2 * y.alongColumn, 3 * y.alongRow) << show(y);
    EXPECT_GT(2 * t.alongColumn, 3 * t.alongRow) << show(t);
    EXPECT_GT(x.alongRow, round.alongRow + 4) << show(x) << ", isotropic " << show(round);
    EXPECT_GT(y.alongColumn, round.alongColumn + 4) << show(y) << ", isotropic " << show(round);
    EXPECT_LT(y.alongRow, x.alongRow) << show(y) << " against " << show(x);
}

// Light through glass: the floor in a red glass slab's shadow is lit red, where an opaque
// slab's shadow is dark; each of the glass box's two faces tints it once.
TEST_F(MaterialShadingTest, ShadowsThroughGlassAreTintedNotBlocked)
{
    const Material white = coloredMaterial({0.8f, 0.8f, 0.8f, 1}, 0.0f, 1.0f);
    Material glass = coloredMaterial({1.0f, 0.25f, 0.25f, 1}, 0.0f, 0.0f);
    glass.extensions = MATERIAL_EXTENSION_TRANSMISSION;
    glass.transmissionFactor = 1.0f;
    PlateScene plates;
    const int inTheOpen = plates.addPlate(white);
    const int underGlass = plates.addPlate(white);
    const int underStone = plates.addPlate(white);
    plates.scene.materials.push_back(glass);
    const auto glassMaterial = static_cast<int32_t>(plates.scene.materials.size() - 1);
    plates.scene.materials.push_back(white);
    const auto stoneMaterial = static_cast<int32_t>(plates.scene.materials.size() - 1);
    // Slabs above the plates' far half; the eye looks from the near side, past them.
    const Vec3 slabAt{0.0f, 0.8f, 1.0f};
    addInstance(plates.scene, addBoxPrimitive(plates.scene, {0.5f, 0.5f, 0.05f}, glassMaterial),
                onPlate(underGlass, slabAt));
    addInstance(plates.scene, addBoxPrimitive(plates.scene, {0.5f, 0.5f, 0.05f}, stoneMaterial),
                onPlate(underStone, slabAt));
    auto session = open(plates);

    const Vec3 shadow{0.0f, 0.8f, 0.05f};
    const Vec3 eye{0.0f, -2.5f, 3.0f};
    const Vec3 lookAt{0.0f, -0.3f, 0.0f};
    auto seen = [&](int plate) { return session->viewInSun(plate, {0, 0, 1}, eye, lookAt).near(shadow); };
    const Bytes lit = seen(inTheOpen);
    const Bytes tinted = seen(underGlass);
    const Bytes dark = seen(underStone);
    ASSERT_GT(lit[0], 120) << "the open floor is sunlit: " << describe(lit);
    EXPECT_LT(sum(dark), sum(lit) / 4) << "an opaque slab shadows: " << describe(dark);
    EXPECT_GT(tinted[0], lit[0] * 3 / 4) << "red passes the red glass: " << describe(tinted);
    EXPECT_LT(tinted[1], lit[1] / 3) << "green does not: " << describe(tinted);
}

// A thin plate lit from behind shows the light it lets through in its diffuse transmission
// colour; without the extension its lit side faces away and the eye sees it dark.
TEST_F(MaterialShadingTest, DiffuseTransmissionLetsLightFromBehindThrough)
{
    const Material leaf = coloredMaterial({0.2f, 0.2f, 0.2f, 1}, 0.0f, 1.0f);
    Material translucent = leaf;
    translucent.extensions = MATERIAL_EXTENSION_DIFFUSE_TRANSMISSION;
    translucent.diffuseTransmissionFactor = 1.0f;
    translucent.diffuseTransmissionColorFactor = {0.2f, 1.0f, 0.2f};
    PlateScene plates;
    // One face only: a leaf, not a box, so nothing else of it stands between the light and it.
    const auto addLeaf = [&](const Material& material) {
        const int plate = plates.addPlate(material);
        MeshPrimitive& box = plates.scene.primitives[plates.scene.instances.back().primitiveIndex];
        box.firstIndex += 24; // the +Z face
        box.indexCount = 6;
        return plate;
    };
    const int plain = addLeaf(leaf);
    const int through = addLeaf(translucent);
    auto session = open(plates);

    const Vec3 behind = normalize(Vec3{0.3f, 0.2f, -1.0f});
    const Vec3 point{-0.5f, -0.5f, 0.05f};
    const Bytes dark = session->viewInSun(plain, behind).near(point);
    const Bytes glowing = session->viewInSun(through, behind).near(point);
    EXPECT_LT(sum(dark), 15) << describe(dark);
    EXPECT_GT(glowing[1], 60) << describe(glowing);
    EXPECT_GT(glowing[1], glowing[0] + 60) << "in its transmission colour: " << describe(glowing);
}

} // namespace
