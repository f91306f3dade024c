// Node transforms, instances and their flags, cameras, lights and the sky sphere.
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GltfFixtures.h"

namespace {

using tinygltf::Value;

// Small glTF models are built in memory with GltfBuilder, turned into a Scene by loadGlb and
// checked value by value. Results are looked up by position, so the tests rely on instances and
// lights coming out in the order their nodes were added. A Scene holds what the model said when it
// was loaded, so a test that edits the model afterwards loads it again. Vectors are compared
// within a small tolerance, because the rotations are given as rounded quaternions.
void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(SceneNodes, MatrixWinsOverTranslation)
{
    GltfBuilder b;
    int mesh = b.addTriangleMesh();
    int node = b.addNode(mesh);
    // The sixteen numbers run column by column, so the translation is in the last four, (5, 6, 7,
    // 1).
    b.model.nodes[size_t(node)].matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    // Large enough to show if the loader used it instead of the matrix, or added it, which would
    // give (105, 106, 107).
    b.model.nodes[size_t(node)].translation = {100, 100, 100};
    auto scene = loadGlb(b.model);
    expectNear(matrixTranslation(scene->instances[0].model), {5, 6, 7});
    expectNear(matrixTranslation(scene->instances[0].inverseModel), {-5, -6, -7});
}

TEST(SceneNodes, TrsUsesTheQuaternionAsStoredAndIgnoresWrongLengths)
{
    GltfBuilder b;
    int mesh = b.addTriangleMesh();
    int turned = b.addNode(mesh);
    b.model.nodes[size_t(turned)].rotation = {0, 0.7071068, 0, 0.7071068};
    b.model.nodes[size_t(turned)].scale = {2, 1, 1};
    int ignored = b.addNode(mesh);
    b.model.nodes[size_t(ignored)].rotation = {0, 1, 0}; // three numbers: identity
    int unnormalised = b.addNode(mesh);
    b.model.nodes[size_t(unnormalised)].rotation = {0, 0, 0, 2};
    auto scene = loadGlb(b.model);
    // +X scaled by 2 then turned onto -Z.
    expectNear(transformDirection(scene->instances[0].model, {1, 0, 0}), {0, 0, -2});
    // Read as a quaternion with w = 0, the three numbers would be a half turn and give (-1, 0, 0),
    // so +X staying put shows that they were dropped.
    expectNear(transformDirection(scene->instances[1].model, {1, 0, 0}), {1, 0, 0});
    // (0, 0, 0, 2) is not normalised: its matrix is the identity as the formula gives it.
    expectNear(transformDirection(scene->instances[2].model, {1, 0, 0}), {1, 0, 0});
    // This has the direction of a quarter turn about X but only 0.707 of the length. Normalised
    // first, it would take +Y to (0, 0, 1); used as stored, it leaves 0.5 on Y and puts 2 * 0.5 *
    // 0.5 = 0.5 on Z.
    b.model.nodes[size_t(unnormalised)].rotation = {0.5, 0, 0, 0.5};
    scene = loadGlb(b.model);
    // 1 - 2(y^2 + z^2) = 1 on X, but Y shrinks to 1 - 2 * 0.25 = 0.5.
    expectNear(transformDirection(scene->instances[2].model, {0, 1, 0}), {0, 0.5f, 0.5f});
}

TEST(SceneNodes, ParentRotationAppliesToChildTranslation)
{
    GltfBuilder b;
    int mesh = b.addTriangleMesh();
    int child = b.addNode(mesh); // the child comes first: order of nodes must not matter
    int parent = b.addNode();
    b.model.nodes[size_t(parent)].rotation = {0, 0.7071068, 0, 0.7071068};
    b.model.nodes[size_t(parent)].translation = {0, 10, 0};
    b.model.nodes[size_t(child)].translation = {1, 0, 0};
    b.addChild(parent, child);
    auto scene = loadGlb(b.model);
    // The parent's quarter turn takes the child's offset (1, 0, 0) to (0, 0, -1), then the
    // parent's translation adds (0, 10, 0). Without the turn the result would be (1, 10, 0).
    expectNear(matrixTranslation(scene->instances[0].model), {0, 10, -1});
}

struct MeshExtrasCase {
    const char* name;
    Value extras;
    // The values expected after loading. With no extras, receivesLighting is 1 and the other three
    // are 0.
    int32_t reflective, castsShadows, receivesLighting, animated;
};

TEST(SceneNodes, MeshNodeExtrasUseTheTruthValueRule)
{
    // A boolean true and the integers 1 and 2 all become 1, while a string leaves the default. The
    // real is tried on receivesLighting because its default is 1: getting 0 shows that 0.5 was
    // converted, not ignored.
    const MeshExtrasCase cases[] = {
        {"absent", Value(), 0, 0, 1, 0},
        {"bool and integer", object({{"castsShadows", Value(true)}, {"animated", Value(1)}}), 0, 1, 1, 1},
        {"integer 2 becomes 1", object({{"reflective", Value(2)}}), 1, 0, 1, 0},
        {"real 0.5 is 0", object({{"receivesLighting", Value(0.5)}}), 0, 0, 0, 0},
        {"string ignored", object({{"animated", Value(std::string("yes"))}}), 0, 0, 1, 0},
    };
    GltfBuilder b;
    int mesh = b.addTriangleMesh();
    for (const MeshExtrasCase& c : cases) {
        b.model.nodes[size_t(b.addNode(mesh))].extras = c.extras;
    }
    auto scene = loadGlb(b.model);
    ASSERT_EQ(scene->instances.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const MeshInstance& inst = scene->instances[i];
        EXPECT_EQ(inst.reflective, cases[i].reflective) << cases[i].name;
        EXPECT_EQ(inst.castsShadows, cases[i].castsShadows) << cases[i].name;
        EXPECT_EQ(inst.receivesLighting, cases[i].receivesLighting) << cases[i].name;
        EXPECT_EQ(inst.animated, cases[i].animated) << cases[i].name;
        // The padding has to be zero because instances are also compared as raw bytes, as the
        // sample tests do with memcmp.
        EXPECT_EQ(inst.pad0 | inst.pad1 | inst.pad2, 0u);
    }
}

// Unlike mesh nodes, light nodes keep an integer as it is, so 2 stays 2 and -3 stays -3, and a
// real gives 0 even when it is 1.0.
TEST(SceneNodes, LightNodeExtrasUseTheNarrowRule)
{
    struct Case {
        const char* name;
        Value extras;
        int32_t castsShadows, animated;
    };
    const Case cases[] = {
        {"integer kept", object({{"castsShadows", Value(2)}}), 2, 0},
        {"real gives 0", object({{"castsShadows", Value(1.0)}}), 0, 0},
        {"bools", object({{"castsShadows", Value(true)}, {"animated", Value(false)}}), 1, 0},
        {"string gives 0", object({{"animated", Value(std::string("1"))}}), 0, 0},
        {"negative integer kept", object({{"animated", Value(-3)}}), 0, -3},
    };
    GltfBuilder b;
    int light = b.addLight("point", 100);
    for (const Case& c : cases) {
        int node = b.addNode();
        b.model.nodes[size_t(node)].extras = c.extras;
        // The rows share one light, yet each node makes a point light with flags of its own, since
        // the extras belong to the node.
        b.attachLight(node, light);
    }
    auto scene = loadGlb(b.model);
    ASSERT_EQ(scene->pointLights.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(scene->pointLights[i].castsShadows, cases[i].castsShadows) << cases[i].name;
        EXPECT_EQ(scene->pointLights[i].animated, cases[i].animated) << cases[i].name;
    }
}

TEST(SceneNodes, PointLightConversion)
{
    GltfBuilder b;
    int noRange = b.addLight("point", 100, 0);
    int withRange = b.addLight("point", 50, 7);
    b.model.lights[size_t(withRange)].color = {0.5, 0.25, 1};
    int a = b.addNode();
    b.model.nodes[size_t(a)].translation = {1, 2, 3};
    b.attachLight(a, noRange);
    b.attachLight(b.addNode(), withRange);
    auto scene = loadGlb(b.model);
    ASSERT_EQ(scene->pointLights.size(), 2u);
    const PointLight& p = scene->pointLights[0];
    expectNear(p.position, {1, 2, 3});
    // 100 / 500 = 0.2, and the second light follows the same ratio with 50 / 500 = 0.1.
    EXPECT_FLOAT_EQ(p.intensity, 0.2f);
    EXPECT_EQ(p.range, 0.0f); // no range: no cut-off
    expectNear(p.color, {1, 1, 1});
    EXPECT_FLOAT_EQ(scene->pointLights[1].range, 7.0f);
    EXPECT_FLOAT_EQ(scene->pointLights[1].intensity, 0.1f);
    expectNear(scene->pointLights[1].color, {0.5f, 0.25f, 1});
}

TEST(SceneNodes, DirectionalLightPointingDownGivesSunFromAbove)
{
    GltfBuilder b;
    int sun = b.addLight("directional", 100000);
    b.model.lights[size_t(sun)].color = {1, 0.9, 0.8};
    int node = b.addNode();
    // -90 degrees about X turns -Z to -Y.
    b.model.nodes[size_t(node)].rotation = {-0.7071068, 0, 0, 0.7071068};
    b.attachLight(node, sun);
    auto scene = loadGlb(b.model);
    // The light shines along its node's -Z, here straight down, while sunDirection points the
    // opposite way, back toward the sun.
    expectNear(scene->sunDirection, {0, 1, 0});
    // The sun has a ratio of its own, 100000 / 50000 = 2, where point and spot lights divide by
    // 500.
    EXPECT_FLOAT_EQ(scene->sunIntensity, 2.0f);
    expectNear(scene->sunColor, {1, 0.9f, 0.8f});
    EXPECT_EQ(scene->sunPadding, 0.0f);
}

TEST(SceneNodes, SpotLightConversionAndZeroAxis)
{
    GltfBuilder b;
    int spot = b.addLight("spot", 1000);
    b.model.lights[size_t(spot)].spot.innerConeAngle = 0.25;
    b.model.lights[size_t(spot)].spot.outerConeAngle = 0.5;
    int turned = b.addNode();
    b.model.nodes[size_t(turned)].rotation = {0, 0.7071068, 0, 0.7071068}; // -Z becomes -X
    b.model.nodes[size_t(turned)].translation = {0, 4, 0};
    b.attachLight(turned, spot);
    int flat = b.addNode();
    // A zero Z scale turns the -Z axis into a zero vector, which cannot be normalised, so the
    // loader has to fall back to a fixed direction.
    b.model.nodes[size_t(flat)].scale = {1, 1, 0}; // no -Z axis left
    b.attachLight(flat, spot);
    b.attachLight(b.addNode(), b.addLight("ambient")); // unknown types are ignored
    auto scene = loadGlb(b.model);
    ASSERT_EQ(scene->spotLights.size(), 2u);
    const SpotLight& s = scene->spotLights[0];
    expectNear(s.position, {0, 4, 0});
    expectNear(s.direction, {1, 0, 0}); // points back toward the light
    EXPECT_FLOAT_EQ(s.intensity, 2.0f);
    EXPECT_FLOAT_EQ(s.innerConeAngle, 0.25f);
    EXPECT_FLOAT_EQ(s.outerConeAngle, 0.5f);
    expectNear(scene->spotLights[1].direction, {0, 1, 0}); // shines straight down, no NaN
    EXPECT_TRUE(scene->pointLights.empty());
}

TEST(SceneNodes, NodeWithMeshAndLightMakesBoth)
{
    GltfBuilder b;
    int node = b.addNode(b.addTriangleMesh());
    b.attachLight(node, b.addLight("point"));
    auto scene = loadGlb(b.model);
    EXPECT_EQ(scene->instances.size(), 1u);
    EXPECT_EQ(scene->pointLights.size(), 1u);
}

TEST(SceneNodes, LastCameraNodeWins)
{
    GltfBuilder b;
    // The wide camera is added first but used by the later node, so it has index 0 and the narrow
    // one index 1. This tells two orders apart: the last node decides, not the last entry in the
    // camera list.
    int wide = b.addPerspectiveCamera(1.2, 2.0, 0.5, 500);
    int narrow = b.addPerspectiveCamera(0.4, 1.5, 0.1, 100);
    int first = b.addNode();
    b.model.nodes[size_t(first)].camera = narrow;
    int second = b.addNode();
    b.model.nodes[size_t(second)].camera = wide;
    b.model.nodes[size_t(second)].translation = {3, 2, 1};
    auto scene = loadGlb(b.model);
    EXPECT_FLOAT_EQ(scene->camera.yfov, 1.2f);
    EXPECT_FLOAT_EQ(scene->camera.aspectRatio, 2.0f);
    EXPECT_FLOAT_EQ(scene->camera.znear, 0.5f);
    EXPECT_FLOAT_EQ(scene->camera.zfar, 500.0f);
    expectNear(matrixTranslation(scene->camera.transform), {3, 2, 1});
}

TEST(SceneNodes, OptionalCameraValuesGetStandIns)
{
    GltfBuilder b;
    // The first two vertices are opposite corners, so the bounds run from (-1, -1, -1) to (1, 1,
    // 1). Seen from z = 10, the far corners lie 11 deep.
    int mesh = b.addMesh({{-1, -1, -1}, {1, 1, 1}, {0, 1, 0}}, {0, 1, 2});
    b.addNode(mesh);
    int camera = b.addPerspectiveCamera(0.8, 0, 0.1, 0); // no aspect ratio, infinite far plane
    int node = b.addNode();
    b.model.nodes[size_t(node)].camera = camera;
    b.model.nodes[size_t(node)].translation = {0, 0, 10};
    auto scene = loadGlb(b.model);
    EXPECT_FLOAT_EQ(scene->camera.aspectRatio, 16.0f / 9.0f);
    // The farthest corner of the box is sqrt(1 + 1 + 121) away.
    EXPECT_GT(scene->camera.zfar, std::sqrt(123.0f));
    EXPECT_TRUE(std::isfinite(scene->camera.zfar));
}

TEST(SceneNodes, OrthographicCameraGetsAPerspectiveFramingTheSameWindow)
{
    GltfBuilder b;
    tinygltf::Camera ortho;
    ortho.type = "orthographic";
    // These are half extents, so the window is 8 wide and 4 high and its aspect ratio is 4 / 2 =
    // 2.
    ortho.orthographic.xmag = 4;
    ortho.orthographic.ymag = 2;
    ortho.orthographic.znear = 1;
    ortho.orthographic.zfar = 9;
    b.model.cameras.push_back(ortho);
    b.model.nodes[size_t(b.addNode())].camera = 0;
    auto scene = loadGlb(b.model);
    EXPECT_FLOAT_EQ(scene->camera.aspectRatio, 2.0f);
    // Half height 2 at the middle depth 5.
    EXPECT_FLOAT_EQ(scene->camera.yfov, 2.0f * std::atan(2.0f / 5.0f));
    EXPECT_FLOAT_EQ(scene->camera.znear, 1.0f);
    EXPECT_FLOAT_EQ(scene->camera.zfar, 9.0f);
}

TEST(SceneNodes, WithoutCameraOrSunTheSceneIsFramedAndLit)
{
    GltfBuilder b;
    int mesh = b.addMesh({{10, 0, 0}, {12, 2, 0}, {10, 2, 0}}, {0, 1, 2});
    b.addNode(mesh);
    auto scene = loadGlb(b.model);
    const SceneCamera& c = scene->camera;
    EXPECT_FLOAT_EQ(c.yfov, 0.785398163f);
    EXPECT_FLOAT_EQ(c.aspectRatio, 16.0f / 9.0f);
    EXPECT_GT(c.znear, 0.0f);
    EXPECT_GT(c.zfar, c.znear);
    // It looks at the centre of the geometry (11, 1, 0).
    Vec3 eye = matrixTranslation(c.transform);
    Vec3 forward = transformDirection(c.transform, {0, 0, -1});
    Vec3 toCentre = normalizeOr(Vec3{11, 1, 0} - eye, {0, 0, 0});
    expectNear(forward, toCentre);
    float distance = length(Vec3{11, 1, 0} - eye);
    // sqrt(2) is half the diagonal of the 2 by 2 box around the triangle, so the sphere of that
    // radius about the centre must lie wholly between the near and far planes.
    EXPECT_LT(c.znear, distance - std::sqrt(2.0f));
    EXPECT_GT(c.zfar, distance + std::sqrt(2.0f));
    // Sun from above.
    EXPECT_GT(scene->sunDirection.y, 0.7f);
    EXPECT_NEAR(length(scene->sunDirection), 1.0f, 1e-6f);
    EXPECT_GT(scene->sunIntensity, 0.0f);
}

TEST(SceneNodes, SkySphereFindsItsPrimitiveAndEmissiveSlot)
{
    GltfBuilder b;
    // The ground's emissive texture takes index 0, so the sky's index of 1 cannot come from
    // picking the first texture in the file.
    int otherTexture = b.addTexture(b.addImage(2, 2));
    int skyTexture = b.addTexture(b.addImage(4, 2));
    int ground = b.addMaterial();
    b.model.materials[size_t(ground)].emissiveTexture.index = otherTexture;
    int skyMaterial = b.addMaterial();
    b.model.materials[size_t(skyMaterial)].emissiveTexture.index = skyTexture;
    b.addNode(b.addTriangleMesh(ground));
    int skyMesh = b.addTriangleMesh(skyMaterial);
    b.addPrimitive(skyMesh, GltfBuilder::triangle(), {0, 1, 2});
    b.addNode(skyMesh, "__SkySphere__");
    auto scene = loadGlb(b.model);
    // Primitive 0 is the ground and the sky mesh owns 1 and 2; the first of its own is the one
    // reported.
    EXPECT_EQ(scene->skyPrimitiveIndex, 1);
    EXPECT_EQ(scene->skyTextureIndex, 1);
    EXPECT_EQ(scene->instances.size(), 3u); // the sky is an ordinary mesh node too

    // Node 1 is the sky node, added after the ground. Its name has to match in case as well, so
    // this spelling finds no sky.
    b.model.nodes[1].name = "__skysphere__";
    scene = loadGlb(b.model);
    EXPECT_EQ(scene->skyPrimitiveIndex, -1);

    b.model.nodes[1].name = "__SkySphere__";
    // Without a material there is no emissive slot to read, so the primitive is still found but
    // the texture index becomes -1.
    b.model.meshes[size_t(skyMesh)].primitives[0].material = -1;
    scene = loadGlb(b.model);
    EXPECT_EQ(scene->skyPrimitiveIndex, 1);
    EXPECT_EQ(scene->skyTextureIndex, -1);
}

} // namespace
