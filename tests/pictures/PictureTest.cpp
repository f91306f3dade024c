// Whole pictures of the viewer at fixed scene times, rendered offscreen without a display
// through the window's own renderer and post chain, against stored references.
//
// To take new references after an intended change of the picture:
//   LUMENVALE_UPDATE_PICTURES=1 ctest --test-dir build -L picture
// and look at every changed file before committing it.
#include "GltfBuilder.h"
#include "MaterialVariants.h"
#include "OffscreenRenderer.h"
#include "PictureCompare.h"
#include "PngWriter.h"
#include "RunCommand.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path REFERENCES = LUMENVALE_PICTURE_REFERENCES;
const fs::path OUTPUT = LUMENVALE_PICTURE_OUTPUT;
const fs::path SAMPLES = LUMENVALE_SAMPLES_DIR;

// The renderer opens its shaders relative to the working directory, as the viewer does.
struct RunDirectory {
    fs::path previous = fs::current_path();
    RunDirectory() { fs::current_path(LUMENVALE_RUN_DIR); }
    ~RunDirectory() { fs::current_path(previous); }
};

void writePng(const fs::path& path, const Picture& picture)
{
    fs::create_directories(path.parent_path());
    const auto bytes = encodePng({picture.width, picture.height, 4, picture.rgba});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

Picture readPng(const fs::path& path)
{
    int width = 0, height = 0, channels = 0;
    uint8_t* pixels = stbi_load(path.string().c_str(), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        return {};
    }
    Picture picture{uint32_t(width), uint32_t(height), {pixels, pixels + size_t(width) * size_t(height) * 4}};
    stbi_image_free(pixels);
    return picture;
}

// A sample made viewable by the importer, as the end-to-end tests make it.
// Each case imports into a file of its own, so cases of one sample can run side by side.
std::string imported(const std::string& sample, const std::string& caseName)
{
    const fs::path out = OUTPUT / "imported" / (caseName + ".glb");
    fs::create_directories(out.parent_path());
    const CommandResult run =
        runCommand({LUMENVALE_IMPORT, (SAMPLES / sample).string(), out.string()}, StandardError::InOutput);
    if (run.status != 0) {
        throw std::runtime_error("import of " + sample + " failed: " + run.output);
    }
    return out.string();
}

std::string timeName(float time)
{
    const int tenths = static_cast<int>(std::lround(time * 10.0f));
    return std::to_string(tenths / 10) + "_" + std::to_string(tenths % 10) + "s";
}

struct PictureCase {
    const char* name;
    const char* sample; // nullptr: the showcase
    std::vector<float> times;
    // Test boards are seen head-on from where they are meant to be read, not from the file's
    // own camera, and at a smaller size: their marks are large.
    std::optional<OffscreenRenderer::FixedView> view = std::nullopt;
    // Material boards are looked at as their authors meant them: under an outdoor HDR with the
    // neutral curve, from in front, at the boards' size.
    bool garden = false;
    const char* variant = nullptr; // one of the file's KHR_materials_variants
};

constexpr vk::Extent2D BOARD_SIZE{1280, 720};

PictureCase board(const char* name, const char* sample, Vec3 eye, Vec3 target)
{
    return {
        name, sample, {0.0f}, OffscreenRenderer::FixedView{eye, target, 45.0f * std::numbers::pi_v<float> / 180.0f}};
}

PictureCase materialBoard(const char* name, const char* sample, Vec3 eye, Vec3 target, const char* variant = nullptr)
{
    PictureCase c = board(name, sample, eye, target);
    c.garden = true;
    c.variant = variant;
    return c;
}

void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }

class Pictures : public ::testing::TestWithParam<PictureCase> {};

TEST_P(Pictures, MatchTheirReferences)
{
    const PictureCase& c = GetParam();
    const std::string scene = c.sample != nullptr ? imported(c.sample, c.name) : LUMENVALE_SHOWCASE_SCENE;
    const bool update = std::getenv("LUMENVALE_UPDATE_PICTURES") != nullptr;
    RunDirectory runDirectory;
    EnvironmentSettings environment;
    if (c.garden) environment.file = LUMENVALE_GARDEN_ENVIRONMENT;
    const auto applyVariant = [&c](Scene& loaded) {
        if (!c.variant) return;
        const std::optional<int32_t> variant = materialVariantNamed(loaded, c.variant);
        ASSERT_TRUE(variant) << "no variant " << c.variant;
        applyMaterialVariant(loaded, *variant);
    };
    OffscreenRenderer renderer(scene, c.view || c.garden ? BOARD_SIZE : OffscreenRenderer::DEFAULT_SIZE, environment,
                               applyVariant);
    renderer.setFixedView(c.view);
    if (c.garden) renderer.setToneMapping(ToneCurve::Neutral, 0.0f);
    const vk::Extent2D size = renderer.getSize();
    for (const float time : c.times) {
        const std::string name = std::string(c.name) + "_" + timeName(time);
        SCOPED_TRACE(name);
        const Picture rendered = halve({size.width, size.height, renderer.render(time)});
        const fs::path reference = REFERENCES / (name + ".png");
        if (update) {
            writePng(reference, rendered);
            continue;
        }
        const Picture expected = readPng(reference);
        ASSERT_EQ(expected.width, rendered.width) << "no reference of the right size at " << reference;
        ASSERT_EQ(expected.height, rendered.height);
        const PictureDifference difference = compare(rendered, expected);
        std::cout << name << ": " << describe(difference) << "\n";
        if (!withinThreshold(difference)) {
            writePng(OUTPUT / (name + "_actual.png"), rendered);
            writePng(OUTPUT / (name + "_difference.png"), differenceImage(rendered, expected));
        }
        EXPECT_TRUE(withinThreshold(difference))
            << describe(difference) << "\n  picture and difference image written to " << OUTPUT.string() << "/" << name
            << "_{actual,difference}.png";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, Pictures,
    ::testing::Values(
        PictureCase{"showcase", nullptr, {0.0f, 12.5f, 37.0f}},
        PictureCase{"alpha_blend", "AlphaBlendModeTest.glb", {0.0f, 2.0f}},
        PictureCase{"lamp", "LightsPunctualLamp/LightsPunctualLamp.gltf", {0.0f, 2.0f}},
        PictureCase{"cesium_man", "CesiumMan.glb", {0.5f, 1.0f}},
        PictureCase{"rigged_figure", "RiggedFigure.glb", {0.0f, 1.5f}},
        PictureCase{"morph_cube", "AnimatedMorphCube.glb", {0.5f, 1.0f}},
        board("board_alpha_blend", "AlphaBlendModeTest.glb", {0, 1.1f, 7}, {0, 1.1f, 0}),
        board("board_vertex_colors", "BoxVertexColors.glb", {2.0f, 1.8f, 2.6f}, {0.5f, 0.5f, 0.5f}),
        board("board_emissive_strength", "EmissiveStrengthTest.glb", {0, 2, 12.5f}, {0, 0.3f, 0}),
        board("board_texture_coordinates", "TextureCoordinateTest.glb", {0, 0, 3.6f}, {0, 0, 0}),
        board("board_texture_encoding", "TextureEncodingTest.glb", {0, 0, 17}, {0, 0, 0}),
        board("board_texture_interpolation", "TextureLinearInterpolationTest.glb", {0, 0.5f, 8}, {0, 0.5f, 0}),
        board("board_texture_transform", "TextureTransformTest/TextureTransformTest.gltf", {0, -0.05f, 3.3f},
              {0, -0.05f, 0}),
        board("board_unlit", "UnlitTest.glb", {0, 0, 5}, {0, 0, 0}),
        materialBoard("garden_clearcoat", "ClearCoatTest.glb", {-2.13f, 0.3f, 18.1f}, {-2.13f, 0.3f, 0}),
        materialBoard("garden_specular", "SpecularTest.glb", {-0.19f, 0, 1.05f}, {-0.19f, 0, 0}),
        materialBoard("garden_attenuation", "AttenuationTest.glb", {0, 0, 28}, {0, 0, 0}),
        materialBoard("garden_sheen_cloth", "SheenCloth/SheenCloth.gltf", {0.01f, 0.05f, 0.09f},
                      {0.01f, 0.02f, -0.01f}),
        materialBoard("garden_anisotropy_rotation", "AnisotropyRotationTest.glb", {0.56f, -0.53f, 10},
                      {0.56f, -0.53f, 0}),
        materialBoard("garden_transmission", "TransmissionTest.glb", {-0.08f, 0.4f, 2.7f}, {-0.08f, 0.11f, 0.42f}),
        materialBoard("garden_iridescence_suzanne", "IridescenceSuzanne.glb", {0, 0, 7.2f}, {0, 0, 0}),
        materialBoard("garden_emissive_strength", "EmissiveStrengthTest.glb", {0, 2, 15}, {0, -1, 0}),
        materialBoard("garden_variants_shoe_midnight", "MaterialsVariantsShoe/MaterialsVariantsShoe.gltf",
                      {0.1f, 0.15f, 0.3f}, {0, 0.07f, 0}, "midnight"),
        materialBoard("garden_variants_shoe_beach", "MaterialsVariantsShoe/MaterialsVariantsShoe.gltf",
                      {0.1f, 0.15f, 0.3f}, {0, 0.07f, 0}, "beach"),
        materialBoard("garden_variants_shoe_street", "MaterialsVariantsShoe/MaterialsVariantsShoe.gltf",
                      {0.1f, 0.15f, 0.3f}, {0, 0.07f, 0}, "street")),
    [](const auto& param) { return std::string(param.param.name); });

// A UV sphere of 16 segments by 8 rings with smooth normals, lit by a sun toward `sun` that
// grazes it: the terminator crosses the picture's middle, slanted across the triangles.
const Vec3 TERMINATOR_SUN = normalize(Vec3{1.0f, 0.45f, 0.15f});
const OffscreenRenderer::FixedView TERMINATOR_VIEW{{0, 0, 3.2f}, {0, 0, 0}, 40.0f * std::numbers::pi_v<float> / 180.0f};

void writeCoarseSphere(const fs::path& file)
{
    constexpr int SEGMENTS = 16, RINGS = 8;
    std::vector<float> points, uvs, tangents;
    for (int r = 0; r <= RINGS; ++r) {
        const float theta = std::numbers::pi_v<float> * float(r) / RINGS;
        for (int s = 0; s <= SEGMENTS; ++s) {
            const float phi = 2.0f * std::numbers::pi_v<float> * float(s) / SEGMENTS;
            points.insert(points.end(),
                          {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)});
            uvs.insert(uvs.end(), {float(s) / SEGMENTS, float(r) / RINGS});
            tangents.insert(tangents.end(), {-std::sin(phi), 0.0f, std::cos(phi), 1.0f});
        }
    }
    std::vector<uint16_t> indices;
    for (int r = 0; r < RINGS; ++r) {
        for (int s = 0; s < SEGMENTS; ++s) {
            const auto a = uint16_t(r * (SEGMENTS + 1) + s), b = uint16_t(a + SEGMENTS + 1);
            // The rings at the poles shrink to a point: one triangle per quad there.
            if (r != 0) indices.insert(indices.end(), {a, uint16_t(a + 1), b});
            if (r != RINGS - 1) indices.insert(indices.end(), {uint16_t(a + 1), uint16_t(b + 1), b});
        }
    }
    GltfBuilder builder;
    tinygltf::Primitive primitive;
    primitive.attributes["POSITION"] = builder.addBoundedFloats(points, TINYGLTF_TYPE_VEC3);
    // On a unit sphere the smooth normal is the position.
    primitive.attributes["NORMAL"] = builder.addFloats(points, TINYGLTF_TYPE_VEC3);
    primitive.attributes["TEXCOORD_0"] = builder.addFloats(uvs, TINYGLTF_TYPE_VEC2);
    primitive.attributes["TANGENT"] = builder.addFloats(tangents, TINYGLTF_TYPE_VEC4);
    primitive.indices = builder.addAccessor(indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR);
    tinygltf::Material matte;
    matte.pbrMetallicRoughness.metallicFactor = 0.0;
    matte.pbrMetallicRoughness.roughnessFactor = 0.7;
    primitive.material = builder.addMaterial(matte);
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    tinygltf::Mesh mesh;
    mesh.primitives.push_back(primitive);
    builder.addNode(builder.addMesh(mesh), "sphere");

    // A directional light shines down its node's -Z: turn -Z onto -sun.
    const Vec3 axis = cross(Vec3{0, 0, -1}, -TERMINATOR_SUN);
    const Vec4 rotation = normalizeQuat(Vec4{axis.x, axis.y, axis.z, 1.0f + TERMINATOR_SUN.z});
    tinygltf::Node sun;
    sun.name = "sun";
    sun.rotation = {rotation.x, rotation.y, rotation.z, rotation.w};
    const int node = builder.addNode(sun);
    builder.attachLight(node, builder.addLight("directional", 50000.0));
    builder.writeGlb(file.string());
}

// The unit sphere's outline in a picture `height` pixels high: a circle about the centre, since
// the view looks at the sphere's centre.
float sphereRadiusInPixels(uint32_t height)
{
    const float halfAngle = std::asin(1.0f / length(TERMINATOR_VIEW.eye));
    return 0.5f * float(height) * std::tan(halfAngle) / std::tan(TERMINATOR_VIEW.yfov * 0.5f);
}

TEST(ShadowTerminator, FollowsTheSmoothNormals)
{
    fs::create_directories(OUTPUT);
    const fs::path scene = OUTPUT / "coarse_sphere.glb";
    writeCoarseSphere(scene);
    RunDirectory runDirectory;
    constexpr vk::Extent2D SIZE{640, 360};
    // The studio dimmed, so the sun's shadow stands out as it would on a lit set.
    EnvironmentSettings dim;
    dim.intensity = 0.1f;
    OffscreenRenderer renderer(scene.string(), SIZE, dim);
    renderer.setFixedView(TERMINATOR_VIEW);
    const Picture rendered{SIZE.width, SIZE.height, renderer.render(0.0f)};
    // Smooth normals shade the sphere smoothly, and a shadow that starts where the sun's cosine
    // reaches zero adds no step. A flat triangle's shadow cuts in where the cosine is still
    // well above zero: a jump between neighbouring pixels across the triangle's edge.
    const auto level = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &rendered.rgba[(size_t(y) * SIZE.width + x) * 4];
        return (p[0] + p[1] + p[2]) / 3;
    };
    // Pixels well inside the silhouette, so the faceted outline, which cuts up to 8% into the
    // true sphere at the poles, does not count. The sphere's centre is the picture's.
    const float radius = sphereRadiusInPixels(SIZE.height);
    const auto inside = [&](uint32_t x, uint32_t y) {
        const float dx = float(x) + 0.5f - 0.5f * float(SIZE.width);
        const float dy = float(y) + 0.5f - 0.5f * float(SIZE.height);
        return dx * dx + dy * dy < 0.85f * 0.85f * radius * radius;
    };
    int pairs = 0;
    int steps = 0;
    for (uint32_t y = 4; y + 5 < SIZE.height; ++y) {
        for (uint32_t x = 4; x + 5 < SIZE.width; ++x) {
            if (!inside(x, y) || !inside(x + 1, y + 1)) {
                continue;
            }
            pairs += 2;
            steps += std::abs(level(x, y) - level(x + 1, y)) > 8 ? 1 : 0;
            steps += std::abs(level(x, y) - level(x, y + 1)) > 8 ? 1 : 0;
        }
    }
    ASSERT_GT(pairs, 50000);
    EXPECT_EQ(steps, 0) << "of " << pairs << " neighbouring pixels, " << steps
                        << " jump in brightness: shadow steps along the triangle edges";
}

// The same frame is the same bytes: twice in one process (through both frame slots), and in
// another process, which writes its picture where LUMENVALE_FRAME_OUT says.
TEST(OffscreenFrame, IsByteIdenticalWhenRenderedAgain)
{
    RunDirectory runDirectory;
    std::vector<uint8_t> first, second;
    {
        OffscreenRenderer renderer(LUMENVALE_SHOWCASE_SCENE, {480, 270});
        first = renderer.render(12.5f);
        renderer.render(3.0f);
        second = renderer.render(12.5f);
    }
    EXPECT_TRUE(first == second) << "differs from itself within one process";

    if (const char* out = std::getenv("LUMENVALE_FRAME_OUT")) {
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(first.data()), long(first.size()));
        return;
    }
    const fs::path other = OUTPUT / "other-process.rgba";
    fs::create_directories(OUTPUT);
    fs::remove(other);
    const CommandResult run = runCommand(
        {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=OffscreenFrame.IsByteIdenticalWhenRenderedAgain"},
        StandardError::InOutput, {"LUMENVALE_FRAME_OUT=" + other.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream file(other, std::ios::binary);
    const std::vector<uint8_t> fromOther{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(first == fromOther) << "differs from the other process's picture (" << fromOther.size() << " bytes)";
}

// A few frames of the showcase; the validated entry of this test runs it under the validation
// layer with synchronization validation and fails on any message.
TEST(OffscreenFrame, ShowcaseFramesShowTheScene)
{
    RunDirectory runDirectory;
    OffscreenRenderer renderer(LUMENVALE_SHOWCASE_SCENE, {480, 270});
    for (const float time : {0.0f, 0.5f, 1.0f, 20.0f}) {
        const std::vector<uint8_t> pixels = renderer.render(time);
        ASSERT_EQ(pixels.size(), size_t{480} * 270 * 4);
        uint64_t sum = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
        EXPECT_GT(sum / (480 * 270 * 3), 10u) << "a dark picture at " << time << " s";
    }
}

// A few frames of a skinned and a morphed sample, stepping the animation once per frame
// through both slots; validated like the showcase frames above.
TEST(OffscreenFrame, CharacterFramesShowTheirFigures)
{
    for (const char* sample : {"CesiumMan.glb", "AnimatedMorphCube.glb"}) {
        SCOPED_TRACE(sample);
        const std::string scene = imported(sample, std::string("frames_") + fs::path(sample).stem().string());
        RunDirectory runDirectory;
        OffscreenRenderer renderer(scene, {480, 270});
        std::vector<uint8_t> previous;
        for (const float time : {0.0f, 0.25f, 0.5f, 0.75f}) {
            const std::vector<uint8_t> pixels = renderer.render(time);
            ASSERT_EQ(pixels.size(), size_t{480} * 270 * 4);
            EXPECT_NE(pixels, previous) << "nothing moved at " << time << " s";
            previous = pixels;
        }
    }
}

// Runs with no display: the context makes no window-system call at all.
TEST(HeadlessContext, HasADeviceButNoSurfaceOrPresentQueue)
{
    VulkanContext context(VulkanContext::Headless{});
    EXPECT_TRUE(context.isHeadless());
    EXPECT_TRUE(context.getQueueFamilyIndices().graphicsFamily.has_value());
    EXPECT_FALSE(context.getQueueFamilyIndices().presentFamily.has_value());
    EXPECT_THROW(context.getSurface(), std::logic_error);
    EXPECT_THROW(context.getPresentQueue(), std::logic_error);
    EXPECT_NO_THROW(context.getGraphicsQueue().waitIdle());
}

// A Radiance file of one radiance everywhere: 0.5 is RGBE (128, 128, 128, 128), stored flat.
fs::path writeUniformEnvironment(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 8 +X 16\n";
    out << std::string(16 * 8 * 4, '\x80');
    return path;
}

// White spheres of radius 0.8 in a row per material kind (dielectric at y = 1, metal at
// y = -1), roughness FURNACE_ROUGHNESS[i] at x = 2 i - 4, and a sun of intensity 0.
constexpr std::array<float, 5> FURNACE_ROUGHNESS = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};

// A smooth UV sphere of `radius` about the origin, 48 segments by 24 rings, with normals, UVs and
// tangents; its material is left for the caller.
tinygltf::Primitive addSpherePrimitive(GltfBuilder& builder, float radius)
{
    constexpr int RINGS = 24;
    constexpr int SEGMENTS = 48;
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> texCoords;
    std::vector<float> tangents;
    std::vector<uint16_t> indices;
    for (int ring = 0; ring <= RINGS; ++ring) {
        const float theta = std::numbers::pi_v<float> * ring / RINGS;
        for (int segment = 0; segment <= SEGMENTS; ++segment) {
            const float phi = 2.0f * std::numbers::pi_v<float> * segment / SEGMENTS;
            const Vec3 n{std::sin(theta) * std::cos(phi), std::cos(theta), -std::sin(theta) * std::sin(phi)};
            positions.insert(positions.end(), {radius * n.x, radius * n.y, radius * n.z});
            normals.insert(normals.end(), {n.x, n.y, n.z});
            texCoords.insert(texCoords.end(),
                             {static_cast<float>(segment) / SEGMENTS, static_cast<float>(ring) / RINGS});
            tangents.insert(tangents.end(), {-std::sin(phi), 0.0f, -std::cos(phi), 1.0f});
        }
    }
    for (int ring = 0; ring < RINGS; ++ring) {
        for (int segment = 0; segment < SEGMENTS; ++segment) {
            const auto at = [](int r, int s) { return static_cast<uint16_t>(r * (SEGMENTS + 1) + s); };
            indices.insert(indices.end(), {at(ring, segment), at(ring + 1, segment), at(ring + 1, segment + 1),
                                           at(ring, segment), at(ring + 1, segment + 1), at(ring, segment + 1)});
        }
    }
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.attributes["POSITION"] = builder.addBoundedFloats(positions, TINYGLTF_TYPE_VEC3);
    primitive.attributes["NORMAL"] = builder.addFloats(normals, TINYGLTF_TYPE_VEC3);
    primitive.attributes["TEXCOORD_0"] = builder.addFloats(texCoords, TINYGLTF_TYPE_VEC2);
    primitive.attributes["TANGENT"] = builder.addFloats(tangents, TINYGLTF_TYPE_VEC4);
    primitive.indices = builder.addAccessor(indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR);
    return primitive;
}

fs::path writeFurnaceScene(const fs::path& path)
{
    GltfBuilder builder;
    tinygltf::Primitive primitive = addSpherePrimitive(builder, 0.8f);
    for (int metal = 0; metal < 2; ++metal) {
        for (size_t i = 0; i < FURNACE_ROUGHNESS.size(); ++i) {
            tinygltf::Material material;
            material.pbrMetallicRoughness.baseColorFactor = {1.0, 1.0, 1.0, 1.0};
            material.pbrMetallicRoughness.metallicFactor = metal;
            material.pbrMetallicRoughness.roughnessFactor = FURNACE_ROUGHNESS[i];
            primitive.material = builder.addMaterial(material);
            tinygltf::Mesh mesh;
            mesh.primitives.push_back(primitive);
            tinygltf::Node node;
            node.mesh = builder.addMesh(mesh);
            node.translation = {2.0 * static_cast<double>(i) - 4.0, metal != 0 ? -1.0 : 1.0, 0.0};
            builder.addNode(node);
        }
    }
    builder.attachLight(builder.addNode(), builder.addLight("directional", 0.0));
    builder.writeGlb(path.string());
    return path;
}

float srgbByteToLinear(uint8_t value)
{
    const float c = value / 255.0f;
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The white furnace: in a uniform environment of radiance L, a white surface that neither
// absorbs nor loses energy between its lobes reflects L at every roughness. The picture is
// shown linearly, so the sphere's centre reads 0.5; the background is black, so a missing
// sphere cannot pass.
TEST(EnvironmentLight, WhiteSpheresVanishInAUniformEnvironment)
{
    const fs::path environment = writeUniformEnvironment(OUTPUT / "furnace" / "uniform.hdr");
    const fs::path scene = writeFurnaceScene(OUTPUT / "furnace" / "spheres.glb");
    RunDirectory runDirectory;
    EnvironmentSettings settings;
    settings.file = environment.string();
    settings.background = EnvironmentBackground::Color;
    constexpr vk::Extent2D SIZE{640, 360};
    OffscreenRenderer renderer(scene.string(), SIZE, settings);
    constexpr float YFOV = 30.0f * std::numbers::pi_v<float> / 180.0f;
    constexpr float EYE_DISTANCE = 12.0f;
    renderer.setFixedView(OffscreenRenderer::FixedView{{0.0f, 0.0f, EYE_DISTANCE}, {0.0f, 0.0f, 0.0f}, YFOV});
    renderer.setToneMapping(ToneCurve::Linear, 0.0f);
    const std::vector<uint8_t> pixels = renderer.render(0.0f);
    writePng(OUTPUT / "furnace" / "spheres.png", {SIZE.width, SIZE.height, pixels});

    // Mean linear value of the 5 x 5 block around the point's image, over the three channels.
    const float focal = 0.5f * SIZE.height / std::tan(0.5f * YFOV);
    const auto readAt = [&](float x, float y) {
        const int column = static_cast<int>(std::lround(0.5f * SIZE.width + focal * x / EYE_DISTANCE));
        const int row = static_cast<int>(std::lround(0.5f * SIZE.height - focal * y / EYE_DISTANCE));
        float sum = 0.0f;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const size_t texel =
                    4 * (static_cast<size_t>(row + dy) * SIZE.width + static_cast<size_t>(column + dx));
                for (size_t c = 0; c < 3; ++c) {
                    sum += srgbByteToLinear(pixels[texel + c]);
                }
            }
        }
        return sum / 75.0f;
    };
    EXPECT_LT(readAt(0.0f, 0.0f), 0.01f) << "the background between the spheres";
    for (int metal = 0; metal < 2; ++metal) {
        for (size_t i = 0; i < FURNACE_ROUGHNESS.size(); ++i) {
            const float tolerance = metal != 0 ? 0.03f : 0.05f;
            EXPECT_NEAR(readAt(2.0f * i - 4.0f, metal != 0 ? -1.0f : 1.0f), 0.5f, 0.5f * tolerance)
                << (metal != 0 ? "metal" : "dielectric") << " at roughness " << FURNACE_ROUGHNESS[i];
        }
    }
}

// Glass behind glass: three glass balls one inside another (radii 1.5, 1 and 0.5 about the
// origin, all of ior 1.5) before an unlit checkered wall at z = -6, far enough behind their focus
// that they show it whole, upside down. The outer ball's volume
// takes a little red away, the middle one is clear, the inner one is deep blue-green.
constexpr float NESTED_WALL_Z = -6.0f;
constexpr float NESTED_WALL_WHITE = 0.8f; // the wall's white squares, linear
constexpr std::array<float, 3> NESTED_RADII = {1.5f, 1.0f, 0.5f};
constexpr std::array<std::array<double, 3>, 3> NESTED_ATTENUATION = {
    {{1.0, 0.85, 0.85}, {1.0, 1.0, 1.0}, {0.3, 0.6, 1.0}}};
constexpr double NESTED_ATTENUATION_DISTANCE = 1.0;
const OffscreenRenderer::FixedView NESTED_VIEW{{0, 0, 6}, {0, 0, 0}, 45.0f * std::numbers::pi_v<float> / 180.0f};

// An unlit checkered wall at z = NESTED_WALL_Z facing +Z.
void addCheckerWall(GltfBuilder& builder)
{
    // Fifteen by fifteen squares over 20 x 20 units, read texel by texel: the middle square,
    // white, is centred on the axis.
    constexpr int SQUARES = 15;
    std::vector<uint8_t> texels;
    for (int y = 0; y < SQUARES; ++y) {
        for (int x = 0; x < SQUARES; ++x) {
            const uint8_t v = (x + y) % 2 == 0 ? 255 : 40;
            texels.insert(texels.end(), {v, v, v, 255});
        }
    }
    const int sampler = builder.addSampler(TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE, TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE);
    builder.model.samplers[static_cast<size_t>(sampler)].magFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
    builder.model.samplers[static_cast<size_t>(sampler)].minFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
    tinygltf::Material wallMaterial;
    wallMaterial.name = "wall";
    wallMaterial.pbrMetallicRoughness.baseColorFactor = {NESTED_WALL_WHITE, NESTED_WALL_WHITE, NESTED_WALL_WHITE, 1.0};
    wallMaterial.pbrMetallicRoughness.baseColorTexture.index =
        builder.addPngTexture("checker", encodePng({SQUARES, SQUARES, 4, texels}), sampler);
    wallMaterial.extensions["KHR_materials_unlit"] = tinygltf::Value(tinygltf::Value::Object{});
    const float z = NESTED_WALL_Z;
    tinygltf::Primitive wall;
    wall.mode = TINYGLTF_MODE_TRIANGLES;
    wall.attributes["POSITION"] =
        builder.addBoundedFloats({-10, -10, z, 10, -10, z, 10, 10, z, -10, 10, z}, TINYGLTF_TYPE_VEC3);
    wall.attributes["NORMAL"] = builder.addFloats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC3);
    wall.attributes["TEXCOORD_0"] = builder.addFloats({0, 1, 1, 1, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC2);
    wall.attributes["TANGENT"] =
        builder.addFloats({1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC4);
    wall.indices = builder.addAccessor(std::vector<uint16_t>{0, 1, 2, 0, 2, 3}, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                                       TINYGLTF_TYPE_SCALAR);
    wall.material = builder.addMaterial(wallMaterial);
    tinygltf::Mesh wallMesh;
    wallMesh.primitives.push_back(wall);
    builder.addNode(builder.addMesh(wallMesh), "wall");
}

fs::path writeNestedGlassScene(const fs::path& path)
{
    GltfBuilder builder;
    builder.model.extensionsUsed = {"KHR_materials_transmission", "KHR_materials_volume", "KHR_materials_unlit"};
    for (size_t i = 0; i < NESTED_RADII.size(); ++i) {
        tinygltf::Material glass;
        glass.name = "glass " + std::to_string(i);
        glass.pbrMetallicRoughness.metallicFactor = 0.0;
        glass.pbrMetallicRoughness.roughnessFactor = 0.0;
        glass.extensions["KHR_materials_transmission"] = object({{"transmissionFactor", tinygltf::Value(1.0)}});
        tinygltf::Value::Object volume{{"thicknessFactor", tinygltf::Value(2.0 * NESTED_RADII[i])}};
        if (NESTED_ATTENUATION[i] != std::array<double, 3>{1.0, 1.0, 1.0}) {
            volume["attenuationDistance"] = tinygltf::Value(NESTED_ATTENUATION_DISTANCE);
            volume["attenuationColor"] = tinygltf::Value(tinygltf::Value::Array{
                tinygltf::Value(NESTED_ATTENUATION[i][0]), tinygltf::Value(NESTED_ATTENUATION[i][1]),
                tinygltf::Value(NESTED_ATTENUATION[i][2])});
        }
        glass.extensions["KHR_materials_volume"] = tinygltf::Value(volume);
        tinygltf::Primitive ball = addSpherePrimitive(builder, NESTED_RADII[i]);
        ball.material = builder.addMaterial(glass);
        tinygltf::Mesh mesh;
        mesh.primitives.push_back(ball);
        builder.addNode(builder.addMesh(mesh), glass.name);
    }

    addCheckerWall(builder);
    builder.writeGlb(path.string());
    return path;
}

// Seen under the garden, the wall shows through all three balls, bent by each, and the
// deeper the path runs through the inner ball the bluer it is.
TEST(NestedGlass, ShowsTheWallThroughEveryLayer)
{
    fs::create_directories(OUTPUT / "nested");
    const fs::path scene = writeNestedGlassScene(OUTPUT / "nested" / "nested_glass.glb");
    RunDirectory runDirectory;
    EnvironmentSettings garden;
    garden.file = LUMENVALE_GARDEN_ENVIRONMENT;
    OffscreenRenderer renderer(scene.string(), BOARD_SIZE, garden);
    renderer.setFixedView(NESTED_VIEW);
    renderer.setToneMapping(ToneCurve::Neutral, 0.0f);
    const Picture rendered = halve({BOARD_SIZE.width, BOARD_SIZE.height, renderer.render(0.0f)});
    const fs::path reference = REFERENCES / "nested_glass.png";
    if (std::getenv("LUMENVALE_UPDATE_PICTURES") != nullptr) {
        writePng(reference, rendered);
        return;
    }
    const Picture expected = readPng(reference);
    ASSERT_EQ(expected.width, rendered.width) << "no reference of the right size at " << reference;
    const PictureDifference difference = compare(rendered, expected);
    if (!withinThreshold(difference)) {
        writePng(OUTPUT / "nested_glass_actual.png", rendered);
        writePng(OUTPUT / "nested_glass_difference.png", differenceImage(rendered, expected));
    }
    EXPECT_TRUE(withinThreshold(difference)) << describe(difference);
}

// Along the axis the path crosses every interface head-on, so nothing bends and the light is
// worked out by hand: the wall's white, times what the outer ball's two surfaces let through
// (1 - F0 each, F0 = ((1.5 - 1) / (1.5 + 1))^2 = 0.04; the inner interfaces join equal iors and
// reflect nothing), times Beer-Lambert over the length inside each volume: the outer ball's
// shell is crossed twice, 0.5 each way, the inner ball's 1 across, each at attenuation
// distance 1, so the colours are raised to the power 1. The picture is shown linearly in the
// dark, so only the transmitted light is there.
TEST(NestedGlass, TheAxisShowsTheWallThroughBeerLambertAbsorption)
{
    fs::create_directories(OUTPUT / "nested");
    const fs::path scene = writeNestedGlassScene(OUTPUT / "nested" / "nested_glass_axis.glb");
    RunDirectory runDirectory;
    EnvironmentSettings dark;
    dark.intensity = 0.0f;
    constexpr vk::Extent2D SIZE{161, 161};
    OffscreenRenderer renderer(scene.string(), SIZE, dark);
    renderer.setFixedView(NESTED_VIEW);
    renderer.setToneMapping(ToneCurve::Linear, 0.0f);
    const std::vector<uint8_t> pixels = renderer.render(0.0f);
    writePng(OUTPUT / "nested" / "axis.png", {SIZE.width, SIZE.height, pixels});

    const double f0 = std::pow((1.5 - 1.0) / (1.5 + 1.0), 2.0);
    const double shellPath = 2.0 * (NESTED_RADII[0] - NESTED_RADII[1]);
    const double innerPath = 2.0 * NESTED_RADII[2];
    const size_t centre = 4 * (size_t{SIZE.height / 2} * SIZE.width + SIZE.width / 2);
    for (size_t c = 0; c < 3; ++c) {
        const double expected = NESTED_WALL_WHITE * (1.0 - f0) * (1.0 - f0) *
                                std::pow(NESTED_ATTENUATION[0][c], shellPath / NESTED_ATTENUATION_DISTANCE) *
                                std::pow(NESTED_ATTENUATION[2][c], innerPath / NESTED_ATTENUATION_DISTANCE);
        EXPECT_NEAR(srgbByteToLinear(pixels[centre + c]), expected, 0.02 * expected + 0.004)
            << "channel " << c << " of the pixel on the axis";
    }
    // Beside the balls the wall is seen directly.
    const size_t corner = 4 * (size_t{4} * SIZE.width + 4);
    EXPECT_GT(srgbByteToLinear(pixels[corner]) + srgbByteToLinear(pixels[corner + 4 * 8]), 0.5)
        << "the wall's squares beside the balls";
}

// One clear glass ball of ior 1.5 before the grey checker, dispersing by `dispersion`
// (KHR_materials_dispersion; 0 leaves the extension out).
fs::path writeDispersionScene(const fs::path& path, double dispersion)
{
    GltfBuilder builder;
    builder.model.extensionsUsed = {"KHR_materials_transmission", "KHR_materials_volume", "KHR_materials_unlit"};
    tinygltf::Material glass;
    glass.pbrMetallicRoughness.metallicFactor = 0.0;
    glass.pbrMetallicRoughness.roughnessFactor = 0.0;
    glass.extensions["KHR_materials_transmission"] = object({{"transmissionFactor", tinygltf::Value(1.0)}});
    glass.extensions["KHR_materials_volume"] = object({{"thicknessFactor", tinygltf::Value(3.0)}});
    if (dispersion > 0.0) {
        builder.model.extensionsUsed.push_back("KHR_materials_dispersion");
        glass.extensions["KHR_materials_dispersion"] = object({{"dispersion", tinygltf::Value(dispersion)}});
    }
    tinygltf::Primitive ball = addSpherePrimitive(builder, 1.5f);
    ball.material = builder.addMaterial(glass);
    tinygltf::Mesh mesh;
    mesh.primitives.push_back(ball);
    builder.addNode(builder.addMesh(mesh), "ball");
    addCheckerWall(builder);
    builder.writeGlb(path.string());
    return path;
}

// Without dispersion the ball shows the grey checker grey; with it, each channel refracts by its
// own ior and the squares' edges split into colours.
TEST(Dispersion, SplitsTheChannelsOnlyWhenTheMaterialDisperses)
{
    fs::create_directories(OUTPUT / "dispersion");
    RunDirectory runDirectory;
    EnvironmentSettings dark;
    dark.intensity = 0.0f;
    constexpr vk::Extent2D SIZE{161, 161};
    const auto largestSpread = [&](double dispersion) {
        const fs::path scene = writeDispersionScene(
            OUTPUT / "dispersion" / ("ball_" + std::to_string(int(dispersion)) + ".glb"), dispersion);
        OffscreenRenderer renderer(scene.string(), SIZE, dark);
        renderer.setFixedView(NESTED_VIEW);
        renderer.setToneMapping(ToneCurve::Linear, 0.0f);
        const std::vector<uint8_t> pixels = renderer.render(0.0f);
        writePng(OUTPUT / "dispersion" / ("ball_" + std::to_string(int(dispersion)) + ".png"),
                 {SIZE.width, SIZE.height, pixels});
        // Inside the ball's outline, clear of its rim, where the reflections are.
        int spread = 0;
        for (uint32_t y = 0; y < SIZE.height; ++y) {
            for (uint32_t x = 0; x < SIZE.width; ++x) {
                const float dx = float(x) - 80.0f, dy = float(y) - 80.0f;
                if (dx * dx + dy * dy > 30.0f * 30.0f) continue;
                const uint8_t* p = &pixels[(size_t(y) * SIZE.width + x) * 4];
                spread = std::max(spread, std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}));
            }
        }
        return spread;
    };
    EXPECT_LE(largestSpread(0.0), 6);
    EXPECT_GE(largestSpread(20.0), 60);
}

TEST(PictureCompare, BoxFilterAndDifferenceAreExact)
{
    Picture picture{4, 2, {}};
    for (int i = 0; i < 32; ++i)
        picture.rgba.push_back(uint8_t(i * 7));
    const Picture half = halve(picture);
    ASSERT_EQ(half.width, 2u);
    ASSERT_EQ(half.height, 1u);
    // Pixel (0,0) averages source pixels 0, 1, 4 and 5: channel 0 is (0 + 28 + 112 + 140 + 2) / 4.
    EXPECT_EQ(half.rgba[0], 70);

    Picture changed = half;
    changed.rgba[4] = uint8_t(changed.rgba[4] + 30); // pixel (1, 0), red
    const PictureDifference difference = compare(changed, half);
    EXPECT_EQ(difference.largest, 30);
    EXPECT_EQ(difference.largestX, 1u);
    EXPECT_EQ(difference.largestY, 0u);
    EXPECT_DOUBLE_EQ(difference.fractionOutside, 0.5);
    EXPECT_FALSE(withinThreshold(difference));
    EXPECT_TRUE(withinThreshold(compare(half, half)));
}

} // namespace
