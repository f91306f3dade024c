// What of a file the loader draws: the default scene's nodes, and triangles in every mode that
// has them.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GltfFixtures.h"

namespace {

using ::testing::ElementsAreArray;

// Writes small glTF models with GltfBuilder, loads them, and compares the resulting scene and the
// text on stderr with tables of expected values. The first table covers how strips and fans become
// triangle lists, the second the modes that hold no triangles, the third which nodes a default
// scene brings in; a last test joins that choice to skinning. Each table feeds a parameterised
// test, and caseName turns a row's name into the test's suffix. Expected indices and instance
// numbers depend on the order in which nodes and primitives are added.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& caseInfo)
{
    std::string name;
    for (const char* c = caseInfo.param.name; *c != '\0'; ++c) {
        // GoogleTest takes only letters, digits and underscores in a parameter name, so "indexed
        // strip" becomes indexed_strip. Other characters pass through unchanged, so a new row's
        // name should hold none but these and spaces, and must be unique in its table.
        name += *c == ' ' ? '_' : *c;
    }
    return name;
}

std::vector<Vec3> corners(size_t count)
{
    std::vector<Vec3> positions;
    for (size_t i = 0; i < count; ++i) {
        // A zigzag: (0, 0), (1, 1), (2, 0), (3, 1) and so on, so that no three neighbouring
        // corners lie on one line.
        positions.push_back({float(i), float(i % 2), 0});
    }
    return positions;
}

struct TriangleCase {
    const char* name;
    int mode;
    size_t vertices;
    std::vector<uint16_t> indices; // empty: the primitive has none
    // The expected index list, three entries per triangle; empty when the primitive yields none.
    std::vector<uint32_t> triangles;
    // The exact stderr text of the load, with its newline; "" demands silence.
    const char* warning;
};

void PrintTo(const TriangleCase& c, std::ostream* os) { *os << c.name; }

class SceneTriangleMode : public ::testing::TestWithParam<TriangleCase> {};

// The corner order is the winding: a strip's odd triangles take their last two corners
// swapped, a fan's triangles end at its first corner.
TEST_P(SceneTriangleMode, BecomesATriangleListInItsWinding)
{
    const TriangleCase& c = GetParam();
    GltfBuilder b;
    // addMesh is handed a single index as a placeholder when the case has none; the reference to
    // it is removed below by setting `indices` to -1, which tinygltf uses for "absent".
    int mesh = b.addMesh(corners(c.vertices), c.indices.empty() ? std::vector<uint16_t>{0} : c.indices);
    tinygltf::Primitive& primitive = b.model.meshes[size_t(mesh)].primitives[0];
    primitive.mode = c.mode;
    if (c.indices.empty()) {
        primitive.indices = -1;
    }
    b.addNode(mesh);

    SceneLoader loader;
    ::testing::internal::CaptureStderr();
    auto scene = loadGlb(b.model, &loader);
    // Reading the text also ends the capture, so it comes before the ASSERT, which may leave the
    // test early.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warning);
    ASSERT_EQ(scene->primitives.size(), 1u);
    EXPECT_EQ(scene->primitives[0].indexCount, c.triangles.size());
    EXPECT_THAT(scene->indices, ElementsAreArray(c.triangles));
    // Holds for the cases with too few corners as well: their primitive and instance remain, with
    // an index count of 0.
    EXPECT_EQ(scene->instances.size(), 1u);
}

// Five corners give 5 - 2 = 3 triangles. In the indexed strip 4, 0, 3, 1, 2 the odd triangle has
// corners 0, 3, 1 and is stored as 0, 1, 3. In the indexed fan 2, 0, 1, 4, 3 each triangle ends at
// 2, the first corner. The last row has four vertices but two indices: with indices present, they
// are what counts as corners.
const TriangleCase triangleCases[] = {
    {"list", TINYGLTF_MODE_TRIANGLES, 4, {3, 1, 2}, {3, 1, 2}, ""},
    {"strip", TINYGLTF_MODE_TRIANGLE_STRIP, 5, {}, {0, 1, 2, 1, 3, 2, 2, 3, 4}, ""},
    {"indexed strip", TINYGLTF_MODE_TRIANGLE_STRIP, 5, {4, 0, 3, 1, 2}, {4, 0, 3, 0, 1, 3, 3, 1, 2}, ""},
    {"fan", TINYGLTF_MODE_TRIANGLE_FAN, 5, {}, {1, 2, 0, 2, 3, 0, 3, 4, 0}, ""},
    {"indexed fan", TINYGLTF_MODE_TRIANGLE_FAN, 5, {2, 0, 1, 4, 3}, {0, 1, 2, 1, 4, 2, 4, 3, 2}, ""},
    {"strip of one triangle", TINYGLTF_MODE_TRIANGLE_STRIP, 3, {}, {0, 1, 2}, ""},
    {"strip of two vertices",
     TINYGLTF_MODE_TRIANGLE_STRIP,
     2,
     {},
     {},
     "WARNING: mesh 0 primitive 0 is a TRIANGLE_STRIP of 2 corners, too few for a triangle, skipping\n"},
    {"fan of two indices",
     TINYGLTF_MODE_TRIANGLE_FAN,
     4,
     {3, 1},
     {},
     "WARNING: mesh 0 primitive 0 is a TRIANGLE_FAN of 2 corners, too few for a triangle, skipping\n"},
};

INSTANTIATE_TEST_SUITE_P(Modes, SceneTriangleMode, ::testing::ValuesIn(triangleCases), caseName<TriangleCase>);

struct UndrawnCase {
    const char* name;
    std::vector<std::vector<int>> meshes; // each primitive's mode, per mesh
    // All the lines of one load joined together, in the order they are printed.
    const char* warnings;
    size_t drawn; // primitives with triangles
};

void PrintTo(const UndrawnCase& c, std::ostream* os) { *os << c.name; }

class SceneUndrawnMode : public ::testing::TestWithParam<UndrawnCase> {};

TEST_P(SceneUndrawnMode, IsSkippedWithOneLinePerModePerFile)
{
    GltfBuilder b;
    size_t primitives = 0;
    for (const std::vector<int>& modes : GetParam().meshes) {
        int mesh = b.addMesh(tinygltf::Mesh());
        for (int mode : modes) {
            b.addPrimitive(mesh, GltfBuilder::triangle(), {0, 1, 2}, b.addMaterial());
            // The primitive is built as a triangle with three corners and only its mode is
            // changed, so the mode alone decides whether it is drawn.
            b.model.meshes[size_t(mesh)].primitives.back().mode = mode;
            ++primitives;
        }
        b.addNode(mesh);
    }
    SceneLoader loader;
    // The second load goes through the same loader and must report exactly the same: neither may
    // warnings pile up from the first load, nor may a mode already reported stay silent.
    for (int load = 0; load < 2; ++load) {
        ::testing::internal::CaptureStderr();
        auto scene = loadGlb(b.model, &loader);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), GetParam().warnings) << "load " << load;
        size_t drawn = 0;
        for (const MeshPrimitive& primitive : scene->primitives) {
            drawn += primitive.indexCount > 0 ? 1 : 0;
        }
        EXPECT_EQ(drawn, GetParam().drawn);
        // The loader's own list has an entry per skipped primitive, while stderr sums them up by
        // mode: three LINES primitives make three entries but one line.
        EXPECT_EQ(loader.warnings().size(), primitives - GetParam().drawn);
        EXPECT_EQ(scene->instances.size(), primitives); // the records stay, as for other skipped primitives
    }
}

// In the last row five of seven primitives are skipped, giving four lines. They follow glTF's mode
// numbers, POINTS 0 to LINE_STRIP 3, not the order in the file, where LINE_STRIP comes first.
const UndrawnCase undrawnCases[] = {
    {"points", {{TINYGLTF_MODE_POINTS}}, "WARNING: Primitive mode POINTS not drawn, skipping 1 primitive\n", 0},
    {"lines over meshes",
     {{TINYGLTF_MODE_LINE, TINYGLTF_MODE_TRIANGLES}, {TINYGLTF_MODE_LINE}, {TINYGLTF_MODE_LINE}},
     "WARNING: Primitive mode LINES not drawn, skipping 3 primitives\n",
     1},
    {"every mode",
     {{TINYGLTF_MODE_LINE_STRIP, TINYGLTF_MODE_POINTS, TINYGLTF_MODE_LINE_LOOP, TINYGLTF_MODE_TRIANGLE_FAN},
      {TINYGLTF_MODE_LINE, TINYGLTF_MODE_TRIANGLE_STRIP, TINYGLTF_MODE_LINE_STRIP}},
     "WARNING: Primitive mode POINTS not drawn, skipping 1 primitive\n"
     "WARNING: Primitive mode LINES not drawn, skipping 1 primitive\n"
     "WARNING: Primitive mode LINE_LOOP not drawn, skipping 1 primitive\n"
     "WARNING: Primitive mode LINE_STRIP not drawn, skipping 2 primitives\n",
     2},
};

INSTANTIATE_TEST_SUITE_P(Modes, SceneUndrawnMode, ::testing::ValuesIn(undrawnCases), caseName<UndrawnCase>);

struct DefaultSceneCase {
    const char* name;
    int scenes;       // scene 0 lists node 0; scene 1 lists nodes 1 (parent of 2) and 3
    int defaultScene; // -1: the file names none
    // For each node, the index of its first instance, or -1 if it is not drawn.
    std::vector<int32_t> firstInstances;
    // The node whose camera the scene follows, or -1 if it has none.
    int32_t cameraNode;
    size_t pointLights;
};

void PrintTo(const DefaultSceneCase& c, std::ostream* os) { *os << c.name; }

class SceneDefaultScene : public ::testing::TestWithParam<DefaultSceneCase> {};

TEST_P(SceneDefaultScene, AloneIsInstancedLitAndFilmed)
{
    GltfBuilder b;
    int mesh = b.addTriangleMesh(b.addMaterial());
    std::vector<int> nodes;
    for (int i = 0; i < 4; ++i) {
        // All four nodes share a mesh of one primitive, so each drawn node adds one instance and
        // the instance numbers count the drawn nodes.
        nodes.push_back(b.addNode(mesh));
    }
    b.addChild(nodes[1], nodes[2]);
    // The camera hangs on node 0 and the light on node 3, which no scene lists together; each
    // shows which scene was taken.
    b.model.nodes[size_t(nodes[0])].camera = b.addPerspectiveCamera(0.8, 1.5, 0.1, 100);
    b.attachLight(nodes[3], b.addLight("point"));
    if (GetParam().scenes > 0) {
        b.model.scenes.resize(2);
        b.model.scenes[0].nodes = {nodes[0]};
        b.model.scenes[1].nodes = {nodes[1], nodes[3]};
    }
    b.model.defaultScene = GetParam().defaultScene;

    auto scene = loadGlb(b.model);
    EXPECT_THAT(scene->nodeFirstInstance, ElementsAreArray(GetParam().firstInstances));
    // followedCamera indexes `cameras`, not `nodes`, and is negative when there is no camera, so
    // it is tested before being used as an index.
    const int32_t followed =
        scene->followedCamera < 0 ? -1 : int32_t(scene->cameras[size_t(scene->followedCamera)].node);
    EXPECT_EQ(followed, GetParam().cameraNode);
    EXPECT_EQ(scene->cameras.size(), GetParam().cameraNode < 0 ? 0u : 1u);
    EXPECT_EQ(scene->pointLights.size(), GetParam().pointLights);
    EXPECT_EQ(scene->nodes.size(), 4u); // every node is still animated, drawn or not
}

// In the first row node 2 is drawn although scene 1 does not list it, because its parent, node 1,
// brings it in. Without a named scene the first is used, which leaves out the light; without any
// scenes all four nodes count, with both camera and light.
const DefaultSceneCase defaultSceneCases[] = {
    {"named", 2, 1, {-1, 0, 1, 2}, -1, 1},
    {"first when none is named", 2, -1, {0, -1, -1, -1}, 0, 0},
    {"every node without scenes", 0, -1, {0, 1, 2, 3}, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Rule, SceneDefaultScene, ::testing::ValuesIn(defaultSceneCases), caseName<DefaultSceneCase>);

// The loader's deformations walk mesh nodes; one left out of the scene has no instance to deform.
TEST(SceneStructure, SkinnedNodeOutsideTheDefaultSceneIsNotDeformed)
{
    GltfBuilder b;
    int mesh = b.addTriangleMesh(b.addMaterial());
    auto& attributes = b.model.meshes[size_t(mesh)].primitives[0].attributes;
    // Three vertices with four joint slots each, all naming joint 0; the weights below put each
    // vertex wholly on the first slot.
    attributes["JOINTS_0"] =
        b.addAccessor(std::vector<uint8_t>(12, 0), TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4);
    attributes["WEIGHTS_0"] = b.addFloats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC4);
    int joint = b.addNode();
    tinygltf::Skin skin;
    skin.joints = {joint};
    b.model.skins.push_back(skin);
    int shown = b.addNode(mesh);
    b.model.nodes[size_t(shown)].skin = 0;
    int hidden = b.addNode(mesh);
    b.model.nodes[size_t(hidden)].skin = 0;
    b.model.scenes.resize(1);
    // `hidden` has the same mesh and skin as `shown`, so being left out here is the only
    // difference between them.
    b.model.scenes[0].nodes = {joint, shown};

    auto scene = loadGlb(b.model);
    // The joint has -1 because it carries no mesh, the hidden node because it is outside the
    // scene.
    EXPECT_THAT(scene->nodeFirstInstance, ElementsAreArray({-1, 0, -1}));
    ASSERT_EQ(scene->deformedInstances.size(), 1u);
    EXPECT_EQ(scene->deformedInstances[0].node, uint32_t(shown));
}

} // namespace
