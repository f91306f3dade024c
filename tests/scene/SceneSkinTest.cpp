// Skins and morph targets: what the loader reads and refuses, what the animator makes of them
// at a time, and the deformed vertices, against values worked out by hand.
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GltfFixtures.h"
#include "SceneAnimator.h"
#include "SceneDeformer.h"

namespace {

using ::testing::HasSubstr;

constexpr float HALF_SQRT2 = 0.70710678f;

void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The deformed vertices of the scene's deformed instance `k` at `time`.
std::vector<Vertex> deformedAt(Scene& scene, float time, size_t k = 0)
{
    SceneAnimator().update(scene, time);
    return deformInstance(scene, scene.deformedInstances.at(k));
}

// Adds a skin over `joints` whose inverse bind matrices are the given translations.
int addSkin(GltfBuilder& b, const std::vector<int>& joints, const std::vector<Vec3>& bindTranslations)
{
    std::vector<float> matrices;
    for (Vec3 t : bindTranslations) {
        Mat4 m = identityMatrix();
        m[12] = t.x;
        m[13] = t.y;
        m[14] = t.z;
        matrices.insert(matrices.end(), m.begin(), m.end());
    }
    tinygltf::Skin skin;
    skin.joints = joints;
    skin.inverseBindMatrices =
        b.addAccessorOnView(b.addView(matrices.data(), matrices.size() * sizeof(float)), bindTranslations.size(),
                            TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4);
    b.model.skins.push_back(skin);
    return static_cast<int>(b.model.skins.size() - 1);
}

void addInfluences(GltfBuilder& b, int mesh, const std::vector<uint8_t>& joints, const std::vector<float>& weights)
{
    auto& attributes = b.model.meshes[static_cast<size_t>(mesh)].primitives[0].attributes;
    attributes["JOINTS_0"] = b.addAccessor(joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4);
    attributes["WEIGHTS_0"] = b.addFloats(weights, TINYGLTF_TYPE_VEC4);
}

void addRotationKeys(GltfBuilder& b, int node, const std::vector<float>& times, const std::vector<float>& degreesZ)
{
    std::vector<float> values;
    for (float d : degreesZ) {
        float half = d * 3.14159265f / 360.0f;
        values.insert(values.end(), {0, 0, std::sin(half), std::cos(half)});
    }
    b.addAnimation(node, "rotation", times, values);
}

// A bone from the origin up to (0, 1, 0), then a second bone from there, bent about +Z from
// 0 degrees at t = 0 to 90 at t = 1. The skinned mesh's node sits at (5, 0, 0), which by
// glTF's rule must not move skinned vertices. Vertices: (0, 0.5, 0) on the first bone,
// (0, 2, 0) on the second, (0, 2, 0) a quarter on the first and three quarters on the
// second (given as 1 and 3, to be normalised), and (0, 3, 0) with no weight at all.
struct Arm {
    GltfBuilder b;
    int root = -1, elbow = -1, skinned = -1;
};

Arm twoBoneArm(bool animated = true)
{
    Arm arm;
    GltfBuilder& b = arm.b;
    int mesh = b.addMesh({{0, 0.5f, 0}, {0, 2, 0}, {0, 2, 0}, {0, 3, 0}}, {0, 1, 2, 1, 2, 3});
    addInfluences(b, mesh, {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0},
                  {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0});
    arm.skinned = b.addNode(mesh, "arm");
    b.model.nodes[static_cast<size_t>(arm.skinned)].translation = {5, 0, 0};
    arm.root = b.addNode(-1, "shoulder");
    arm.elbow = b.addNode(-1, "elbow");
    b.model.nodes[static_cast<size_t>(arm.elbow)].translation = {0, 1, 0};
    b.addChild(arm.root, arm.elbow);
    b.model.nodes[static_cast<size_t>(arm.skinned)].skin = addSkin(b, {arm.root, arm.elbow}, {{0, 0, 0}, {0, -1, 0}});
    if (animated) {
        addRotationKeys(b, arm.elbow, {0, 1, 2}, {0, 90, 90});
    }
    return arm;
}

TEST(SceneSkin, TwoBoneArmBendsAtTheElbow)
{
    Arm arm = twoBoneArm();
    std::unique_ptr<Scene> scene = loadGlb(arm.b.model);
    ASSERT_EQ(scene->deformedInstances.size(), 1u);
    EXPECT_EQ(scene->deformedInstances[0].skin, 0);

    std::vector<Vertex> bent = deformedAt(*scene, 1.0f);
    expectNear(bent[0].position, {0, 0.5f, 0});
    expectNear(bent[1].position, {-1, 1, 0}); // (0, 1) about the elbow turned 90 degrees
    // The blend of the two joint matrices, applied to the vertex: 0.25 (0, 2) + 0.75 (-1, 1).
    expectNear(bent[2].position, {-0.75f, 1.25f, 0});
    // No weight: the node's own transform.
    expectNear(bent[3].position, {5, 3, 0});
    // The +Z normal is perpendicular to the bend and stays; the +X tangent of the bent bone
    // turns to +Y, and the blended one lies between.
    expectNear(bent[1].normal, {0, 0, 1});
    expectNear(Vec3{bent[1].tangent.x, bent[1].tangent.y, bent[1].tangent.z}, {0, 1, 0});
    EXPECT_EQ(bent[1].tangent.w, 1.0f);
    expectNear(Vec3{bent[2].tangent.x, bent[2].tangent.y, bent[2].tangent.z}, normalizeOr({0.25f, 0.75f, 0}, {}));

    std::vector<Vertex> half = deformedAt(*scene, 0.5f);
    expectNear(half[1].position, {-HALF_SQRT2, 1 + HALF_SQRT2, 0});
    std::vector<Vertex> straight = deformedAt(*scene, 0.0f);
    expectNear(straight[1].position, {0, 2, 0});
}

// A deformed instance draws a primitive of its own in world space, and the bounds of that
// primitive hold its vertices at every time, without being much larger.
TEST(SceneSkin, OwnPrimitiveIsInWorldSpaceWithBoundsThatHoldTheDeformedVertices)
{
    Arm arm = twoBoneArm();
    // A morph target too: vertex 1 reaches out along +Z by up to 3.
    auto& primitive = arm.b.model.meshes[0].primitives[0];
    primitive.targets.push_back(
        {{"POSITION", arm.b.addFloats({0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0}, TINYGLTF_TYPE_VEC3)}});
    arm.b.model.meshes[0].weights = {1};
    std::unique_ptr<Scene> scene = loadGlb(arm.b.model);
    const DeformedInstance& deformed = scene->deformedInstances[0];
    const MeshInstance& instance = scene->instances[deformed.instance];
    EXPECT_NE(instance.primitiveIndex, deformed.sourcePrimitive);
    EXPECT_EQ(instance.model, identityMatrix());
    EXPECT_EQ(matrixTranslation(deformed.nodeWorld).x, 5.0f);
    const MeshPrimitive& own = scene->primitives[instance.primitiveIndex];
    EXPECT_EQ(scene->primitiveInstances[instance.primitiveIndex], std::vector<uint32_t>{deformed.instance});
    EXPECT_TRUE(scene->primitiveInstances[deformed.sourcePrimitive].empty());

    for (float t = 0.0f; t <= 2.0f; t += 0.125f) {
        const std::vector<Vertex> vertices = deformedAt(*scene, t);
        SCOPED_TRACE("time " + std::to_string(t));
        for (const Vertex& v : vertices) {
            EXPECT_GE(v.position.x, own.boundsMin.x - 1e-5f);
            EXPECT_GE(v.position.y, own.boundsMin.y - 1e-5f);
            EXPECT_GE(v.position.z, own.boundsMin.z - 1e-5f);
            EXPECT_LE(v.position.x, own.boundsMax.x + 1e-5f);
            EXPECT_LE(v.position.y, own.boundsMax.y + 1e-5f);
            EXPECT_LE(v.position.z, own.boundsMax.z + 1e-5f);
        }
        // The arm spans at most 3 by 3, plus the unweighted vertex at x = 5 and the reach of 3.
        EXPECT_LE(own.boundsMax.x - own.boundsMin.x, 10.0f);
        EXPECT_LE(own.boundsMax.z - own.boundsMin.z, 6.0f + 1e-5f);
    }
}

TEST(SceneSkin, SkinWithoutAnimationIsPlacedAtRest)
{
    Arm arm = twoBoneArm(false);
    // At rest the elbow is already bent, so the rest pose differs from the bind pose.
    arm.b.model.nodes[static_cast<size_t>(arm.elbow)].rotation = {0, 0, HALF_SQRT2, HALF_SQRT2};
    std::unique_ptr<Scene> scene = loadGlb(arm.b.model);
    ASSERT_FALSE(scene->animation.present);
    EXPECT_EQ(scene->skins[0].jointMatrices.size(), 2u);
    expectNear(deformInstance(*scene, scene->deformedInstances[0])[1].position, {-1, 1, 0});

    // The animator evaluates it too, although there is nothing to play.
    scene->skins[0].jointMatrices.assign(2, Mat4{});
    expectNear(deformedAt(*scene, 7.0f)[1].position, {-1, 1, 0});
}

TEST(SceneSkin, InverseBindMatricesDefaultToIdentity)
{
    Arm arm = twoBoneArm();
    arm.b.model.skins[0].inverseBindMatrices = -1;
    std::unique_ptr<Scene> scene = loadGlb(arm.b.model);
    // The elbow's matrix alone: (0, 2) goes up by one.
    expectNear(deformedAt(*scene, 0.0f)[1].position, {0, 3, 0});
}

TEST(SceneSkin, FilesWithoutSkinsOrTargetsCarryNoDeformation)
{
    GltfBuilder b;
    b.addNode(b.addTriangleMesh());
    std::unique_ptr<Scene> scene = loadGlb(b.model);
    EXPECT_TRUE(scene->skins.empty());
    EXPECT_TRUE(scene->primitiveDeformations.empty());
    EXPECT_TRUE(scene->deformedInstances.empty());
}

TEST(SceneSkin, SecondInfluenceSetIsWarnedOnceAndIgnored)
{
    Arm arm = twoBoneArm();
    auto& attributes = arm.b.model.meshes[0].primitives[0].attributes;
    attributes["JOINTS_1"] = attributes["JOINTS_0"];
    attributes["WEIGHTS_1"] = attributes["WEIGHTS_0"];
    ::testing::internal::CaptureStderr();
    std::unique_ptr<Scene> scene = loadGlb(arm.b.model);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "WARNING: mesh 0 primitive 0 has a second set of joint influences; only JOINTS_0 and WEIGHTS_0 "
                   "are used\n");
    expectNear(deformedAt(*scene, 1.0f)[2].position, {-0.75f, 1.25f, 0});
}

// One triangle whose vertex 0 two morph targets move: target 0 by (0, 0, 2), target 1 by
// (4, 0, 0) and its normal toward +X.
GltfBuilder morphedTriangle()
{
    GltfBuilder b;
    int mesh = b.addTriangleMesh();
    auto& primitive = b.model.meshes[static_cast<size_t>(mesh)].primitives[0];
    primitive.targets.push_back({{"POSITION", b.addFloats({0, 0, 2, 0, 0, 0, 0, 0, 0}, TINYGLTF_TYPE_VEC3)}});
    primitive.targets.push_back({{"POSITION", b.addFloats({4, 0, 0, 0, 0, 0, 0, 0, 0}, TINYGLTF_TYPE_VEC3)},
                                 {"NORMAL", b.addFloats({1, 0, -1, 0, 0, 0, 0, 0, 0}, TINYGLTF_TYPE_VEC3)}});
    b.addNode(mesh, "morphed");
    return b;
}

// A weights channel on node 0: `values` holds, per key, one block per target (three blocks
// of in-tangents, values and out-tangents for CUBICSPLINE).
void addWeightKeys(GltfBuilder& b, const std::vector<float>& times, const std::vector<float>& values,
                   const std::string& interpolation)
{
    tinygltf::AnimationSampler sampler;
    sampler.input = b.addFloats(times, TINYGLTF_TYPE_SCALAR);
    sampler.output = b.addFloats(values, TINYGLTF_TYPE_SCALAR);
    sampler.interpolation = interpolation;
    tinygltf::AnimationChannel channel;
    channel.sampler = 0;
    channel.target_node = 0;
    channel.target_path = "weights";
    tinygltf::Animation animation;
    animation.samplers.push_back(sampler);
    animation.channels.push_back(channel);
    b.model.animations.push_back(animation);
}

struct MorphCase {
    const char* interpolation;
    float time;
    float weight; // of target 0; target 1 stays at 0.25
};

void PrintTo(const MorphCase& c, std::ostream* os) { *os << c.interpolation << " at " << c.time; }

class MorphWeights : public ::testing::TestWithParam<MorphCase> {};

// Target 0's weight goes 0, 0.5, 1, 1 at times 0, 1, 2, 3; target 1's stays 0.25. Cubic keys
// carry tangents of 9 and 7 that must not be used.
TEST_P(MorphWeights, MoveTheVertexByTheirShareOfEachTarget)
{
    const MorphCase& c = GetParam();
    GltfBuilder b = morphedTriangle();
    const std::vector<float> weights = {0, 0.5f, 1, 1};
    std::vector<float> values;
    for (float w : weights) {
        if (std::string(c.interpolation) == "CUBICSPLINE") {
            values.insert(values.end(), {9, 9, w, 0.25f, 7, 7});
        } else {
            values.insert(values.end(), {w, 0.25f});
        }
    }
    addWeightKeys(b, {0, 1, 2, 3}, values, c.interpolation);
    std::unique_ptr<Scene> scene = loadGlb(b.model);
    std::vector<Vertex> v = deformedAt(*scene, c.time);
    EXPECT_NEAR(scene->deformedInstances[0].weights[0], c.weight, 1e-6f);
    EXPECT_NEAR(scene->deformedInstances[0].weights[1], 0.25f, 1e-6f);
    expectNear(v[0].position, {1, 0, 2 * c.weight});
    expectNear(v[1].position, {1, 0, 0}); // untouched by the targets
    // (0, 0, 1) + 0.25 (1, 0, -1), normalised.
    expectNear(v[0].normal, normalizeOr({0.25f, 0, 0.75f}, {}));
}

INSTANTIATE_TEST_SUITE_P(Interpolations, MorphWeights,
                         ::testing::Values(MorphCase{"LINEAR", 0.0f, 0.0f}, MorphCase{"LINEAR", 1.0f, 0.5f},
                                           MorphCase{"LINEAR", 2.0f, 1.0f}, MorphCase{"LINEAR", 1.5f, 0.75f},
                                           MorphCase{"STEP", 0.5f, 0.0f}, MorphCase{"STEP", 1.5f, 0.5f},
                                           MorphCase{"STEP", 2.5f, 1.0f}, MorphCase{"CUBICSPLINE", 0.0f, 0.0f},
                                           MorphCase{"CUBICSPLINE", 1.0f, 0.5f}, MorphCase{"CUBICSPLINE", 2.0f, 1.0f},
                                           MorphCase{"CUBICSPLINE", 1.5f, 0.75f}));

TEST(SceneMorph, NodeWeightsOverrideTheMeshDefaults)
{
    GltfBuilder b = morphedTriangle();
    b.model.meshes[0].weights = {0.5, 0};
    b.model.nodes[0].weights = {1, 0};
    b.model.nodes[0].translation = {0, 10, 0};
    b.addNode(0, "with the mesh's weights");
    std::unique_ptr<Scene> scene = loadGlb(b.model);
    ASSERT_EQ(scene->deformedInstances.size(), 2u);
    // Morph deltas apply in the mesh's space, before the node's transform.
    expectNear(deformedAt(*scene, 0.0f, 0)[0].position, {0, 10, 2});
    expectNear(deformedAt(*scene, 0.0f, 1)[0].position, {0, 0, 1});
}

struct HostileDeformation {
    const char* name;
    std::function<void(Arm&)> spoil;
    const char* message;
};

void PrintTo(const HostileDeformation& c, std::ostream* os) { *os << c.name; }

class HostileSkinOrTarget : public ::testing::TestWithParam<HostileDeformation> {};

TEST_P(HostileSkinOrTarget, IsRefusedNamingTheElement)
{
    Arm arm = twoBoneArm();
    GetParam().spoil(arm);
    EXPECT_EQ(loadError(arm.b.model), GetParam().message);
}

void addTarget(GltfBuilder& b, size_t primitive, size_t deltas)
{
    std::vector<float> values(deltas * 3, 0.0f);
    b.model.meshes[0].primitives[primitive].targets.push_back({{"POSITION", b.addFloats(values, TINYGLTF_TYPE_VEC3)}});
}

const HostileDeformation hostileDeformations[] = {
    {"JointOutOfRange",
     [](Arm& a) {
         // Vertex 1 leans on joint 2 of a two-joint skin.
         auto& attributes = a.b.model.meshes[0].primitives[0].attributes;
         attributes["JOINTS_0"] = a.b.addAccessor(std::vector<uint8_t>{0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0},
                                                  TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4);
     },
     "Invalid scene file: node 0 skins mesh 0 with skin 0 of 2 joints, but a vertex names joint 2"},
    {"ShortInverseBindAccessor",
     [](Arm& a) { a.b.model.accessors[size_t(a.b.model.skins[0].inverseBindMatrices)].count = 1; },
     "Invalid scene file: skin 0 inverse bind matrices (accessor 7) hold 1 matrices for 2 joints"},
    {"InverseBindNotMat4",
     [](Arm& a) { a.b.model.accessors[size_t(a.b.model.skins[0].inverseBindMatrices)].type = TINYGLTF_TYPE_VEC4; },
     "Invalid scene file: skin 0 inverse bind matrices (accessor 7) are VEC4, not MAT4"},
    {"JointNodeMissing", [](Arm& a) { a.b.model.skins[0].joints[1] = 9; },
     "Invalid scene file: skin 0 has joint node 9, which does not exist"},
    {"NodeSkinMissing", [](Arm& a) { a.b.model.nodes[0].skin = 3; },
     "Invalid scene file: node 0 refers to skin 3, which does not exist"},
    {"JointsAsFloat",
     [](Arm& a) {
         a.b.model.meshes[0].primitives[0].attributes["JOINTS_0"] =
             a.b.addFloats(std::vector<float>(16, 0.0f), TINYGLTF_TYPE_VEC4);
     },
     "Invalid scene file: mesh 0 primitive 0 attribute JOINTS_0 (accessor 10) is not unsigned byte or unsigned short"},
    {"ShortWeights",
     [](Arm& a) {
         a.b.model.meshes[0].primitives[0].attributes["WEIGHTS_0"] =
             a.b.addFloats(std::vector<float>(8, 0.5f), TINYGLTF_TYPE_VEC4);
     },
     "Invalid scene file: mesh 0 primitive 0 attribute WEIGHTS_0 (accessor 10) holds 2 elements, POSITION 4"},
    {"TargetCountDiffersBetweenPrimitives",
     [](Arm& a) {
         a.b.addPrimitive(0, GltfBuilder::triangle(), {0, 1, 2});
         addTarget(a.b, 0, 4);
     },
     "Invalid scene file: mesh 0 primitive 1 has 0 morph targets, primitive 0 has 1"},
    {"NodeWeightsForMoreTargets",
     [](Arm& a) {
         addTarget(a.b, 0, 4);
         a.b.model.nodes[0].weights = {1, 1};
     },
     "Invalid scene file: node 0 has 2 morph weights for 1 morph targets"},
    {"MeshWeightsForFewerTargets",
     [](Arm& a) {
         addTarget(a.b, 0, 4);
         addTarget(a.b, 0, 4);
         a.b.model.meshes[0].weights = {1};
     },
     "Invalid scene file: mesh 0 has 1 default weights for 2 morph targets"},
    {"ShortTargetDeltas", [](Arm& a) { addTarget(a.b, 0, 3); },
     "Invalid scene file: mesh 0 primitive 0 morph target 0 POSITION (accessor 10) holds 3 elements, POSITION 4"},
    {"WeightsChannelShortOfValues",
     [](Arm& a) {
         addTarget(a.b, 0, 4);
         addTarget(a.b, 0, 4);
         // Two keys need four values for two targets.
         tinygltf::AnimationSampler sampler;
         sampler.input = a.b.addFloats({0, 1}, TINYGLTF_TYPE_SCALAR);
         sampler.output = a.b.addFloats({0, 1, 0}, TINYGLTF_TYPE_SCALAR);
         a.b.model.animations[0].samplers.push_back(sampler);
         tinygltf::AnimationChannel channel;
         channel.sampler = 1;
         channel.target_node = 0;
         channel.target_path = "weights";
         a.b.model.animations[0].channels.push_back(channel);
     },
     "Invalid scene file: animation 0 channel 1 output accessor 13 holds 3 values for 2 keyframes"},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileSkinOrTarget, ::testing::ValuesIn(hostileDeformations),
                         [](const ::testing::TestParamInfo<HostileDeformation>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// Targets may share one accessor, so a few bytes of file can ask for any number of deltas:
// 1,100 targets of 65,536 vertices each pass the budget of 2^26 at target 1,024.
TEST(SceneMorph, DeltasBeyondTheBudgetAreRefusedAsTooLarge)
{
    GltfBuilder b;
    const int mesh = b.addMesh(std::vector<Vec3>(65536, Vec3{0, 0, 0}), {0, 1, 2});
    b.addNode(mesh);
    const int shared = b.addAccessorOnView(-1, 65536, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3);
    b.model.meshes[0].primitives[0].targets.assign(1100, {{"POSITION", shared}});
    EXPECT_EQ(loadError(b.model), "Scene too large: mesh 0 primitive 0 morph target 1024 POSITION brings the morph "
                                  "target deltas over 67108864");
}

TEST(SceneSkin, WeightsAreNormalisedAndJunkWeightsCarryNothing)
{
    Arm arm = twoBoneArm();
    // Vertex 2: a negative weight on the unused third joint slot counts as none.
    arm.b.model.meshes[0].primitives[0].attributes["WEIGHTS_0"] =
        arm.b.addFloats({1, 0, 0, 0, 1, 0, 0, 0, 2, 6, -5, 0, 0, 0, 0, 0}, TINYGLTF_TYPE_VEC4);
    std::unique_ptr<Scene> scene = loadGlb(arm.b.model);
    const JointInfluences& influence = scene->primitiveDeformations[0].influences[2];
    EXPECT_FLOAT_EQ(influence.weights[0], 0.25f);
    EXPECT_FLOAT_EQ(influence.weights[1], 0.75f);
    EXPECT_EQ(influence.weights[2], 0.0f);
}

} // namespace
