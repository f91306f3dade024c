// Animation: wrapping, interpolation modes, rotation blending, rest-pose decomposition.
#include <cmath>

#include <gtest/gtest.h>

#include "GltfFixtures.h"
#include "SceneAnimator.h"

namespace {

void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Vec3 animatedPosition(Scene& scene, float time, size_t instance = 0)
{
    SceneAnimator().update(scene, time);
    return matrixTranslation(scene.instances[instance].model);
}

// A mesh node translated by one channel over the given keyframes (x only).
GltfBuilder translatedNode(const std::vector<float>& times, const std::vector<float>& xs,
                           const std::string& interpolation = "LINEAR")
{
    GltfBuilder b;
    int node = b.addNode(b.addTriangleMesh());
    std::vector<float> values;
    for (float x : xs) {
        values.insert(values.end(), {x, 0, 0});
    }
    b.addAnimation(node, "translation", times, values, interpolation);
    return b;
}

TEST(SceneAnimator, WithoutAnimationsNothingChanges)
{
    GltfBuilder b;
    int node = b.addNode(b.addTriangleMesh());
    b.model.nodes[size_t(node)].translation = {1, 2, 3};
    auto scene = loadGlb(b.model);
    scene->instances[0].model[12] = 42.0f; // a value the animator would overwrite
    SceneAnimator().update(*scene, 3.0f);
    EXPECT_EQ(scene->instances[0].model[12], 42.0f);
}

TEST(SceneAnimator, TimeWrapsAtTheLongestKeyframeAndClampsBelowZero)
{
    auto scene = loadGlb(translatedNode({0, 10}, {0, 10}).model);
    struct Case {
        float time, x;
    };
    const Case cases[] = {{25.5f, 5.5f}, {-3.0f, 0.0f}, {10.0f, 0.0f}, {9.5f, 9.5f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(animatedPosition(*scene, c.time).x, c.x, 1e-5f) << "time " << c.time;
    }
}

TEST(SceneAnimator, ShorterAnimationHoldsItsLastKeyUntilTheLongestEnds)
{
    GltfBuilder b = translatedNode({0, 4}, {0, 4});
    int other = b.addNode(b.addTriangleMesh());
    b.addAnimation(other, "translation", {0, 10}, {0, 0, 0, 0, 10, 0});
    auto scene = loadGlb(b.model);
    EXPECT_NEAR(animatedPosition(*scene, 7.0f).x, 4.0f, 1e-6f);
    EXPECT_NEAR(matrixTranslation(scene->instances[1].model).y, 7.0f, 1e-5f);
    EXPECT_NEAR(animatedPosition(*scene, 12.0f).x, 2.0f, 1e-6f); // wrapped to 2
}

TEST(SceneAnimator, BeforeTheFirstKeyframeLinearExtrapolates)
{
    auto scene = loadGlb(translatedNode({1, 2}, {3, 5}).model);
    // a - 0.5 (b - a) = 3 - 1 = 2
    EXPECT_NEAR(animatedPosition(*scene, 0.5f).x, 2.0f, 1e-6f);
}

// glTF asks for increasing key times; a file that breaks the rule still gets the first
// interval that holds the time, in file order.
TEST(SceneAnimator, KeysOutOfOrderTakeTheFirstIntervalHoldingTheTime)
{
    auto scene = loadGlb(translatedNode({0, 3, 1, 2}, {0, 90, 10, 20}).model);
    struct Case {
        float time, x;
    };
    const Case cases[] = {{1.5f, 45.0f}, {1.9f, 57.0f}}; // both on (0, 3), not (1, 2)
    for (const Case& c : cases) {
        EXPECT_NEAR(animatedPosition(*scene, c.time).x, c.x, 1e-5f) << "time " << c.time;
    }
}

TEST(SceneAnimator, StepHoldsTheEarlierKeyframe)
{
    auto scene = loadGlb(translatedNode({0, 1, 2, 3}, {10, 20, 30, 40}, "STEP").model);
    struct Case {
        float time, x;
    };
    const Case cases[] = {{0.5f, 10}, {1.5f, 20}, {2.999f, 30}, {3.0f, 10 /* wraps to 0 */}};
    for (const Case& c : cases) {
        EXPECT_EQ(animatedPosition(*scene, c.time).x, c.x) << "time " << c.time;
    }
    // At or past the last keyframe time of a shorter sampler: its last value.
    GltfBuilder b = translatedNode({0, 1}, {10, 20}, "STEP");
    int other = b.addNode(b.addTriangleMesh());
    b.addAnimation(other, "translation", {0, 5}, {0, 0, 0, 0, 0, 0});
    auto longer = loadGlb(b.model);
    EXPECT_EQ(animatedPosition(*longer, 3.0f).x, 20.0f);
}

TEST(SceneAnimator, CubicSplineUsesTheMiddleElementOfEachTriple)
{
    // (in-tangent, value, out-tangent) per keyframe; tangents must not leak in.
    GltfBuilder b;
    int node = b.addNode(b.addTriangleMesh());
    b.addAnimation(node, "translation", {0, 2},
                   {99, 99, 99, 0, 0, 0, 99, 99, 99, -99, -99, -99, 8, 0, 0, -99, -99, -99}, "CUBICSPLINE");
    auto scene = loadGlb(b.model);
    EXPECT_NEAR(animatedPosition(*scene, 1.0f).x, 4.0f, 1e-5f);
}

Vec4 animatedRotation(const std::vector<float>& keys, float time)
{
    GltfBuilder b;
    int node = b.addNode(b.addTriangleMesh());
    b.addAnimation(node, "rotation", {0, 1}, keys);
    auto scene = loadGlb(b.model);
    SceneAnimator().update(*scene, time);
    // Read the rotation back from the matrix: column 0 is the image of +X.
    return quatFromRotationMatrix(scene->instances[0].model);
}

TEST(SceneAnimator, RotationTakesTheShorterArc)
{
    const float h = 0.7071068f;
    // q and -q are the same rotation: the blend must stay there, not swing round.
    Vec4 q = animatedRotation({0, h, 0, h, 0, -h, 0, -h}, 0.5f);
    float sign = q.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(q.y * sign, h, 1e-5f);
    EXPECT_NEAR(q.w * sign, h, 1e-5f);
}

TEST(SceneAnimator, SlerpMovesAtConstantAngularSpeed)
{
    // From the identity to a half turn about Y: a quarter of the way is 45 degrees.
    Vec4 q = animatedRotation({0, 0, 0, 1, 0, 1, 0, 0}, 0.25f);
    float angle = 2.0f * std::acos(std::fabs(q.w));
    EXPECT_NEAR(angle, 3.14159265f / 4.0f, 1e-4f);
}

TEST(SceneAnimator, NearlyParallelRotationsBlendLinearly)
{
    // Cosine above 1 - 2^-23: blended and normalised, not slerped (sin(theta) would be 0).
    Vec4 q = animatedRotation({0, 0, 0, 1, 0, 0.0001f, 0, 1}, 0.5f);
    EXPECT_TRUE(std::isfinite(q.y));
    EXPECT_NEAR(q.y, 0.00005f, 1e-6f);
}

TEST(SceneAnimator, MatrixNodeDecomposesAndTakesAnimatedTranslation)
{
    GltfBuilder b;
    int node = b.addNode(b.addTriangleMesh());
    // Rotation a quarter turn about Y, scale (2, 3, 4), translation (5, 6, 7).
    Mat4 m = composeTRS({5, 6, 7}, {0, 0.7071068f, 0, 0.7071068f}, {2, 3, 4});
    b.model.nodes[size_t(node)].matrix.assign(m.begin(), m.end());
    // An animation elsewhere makes the animator run; the rest pose must rebuild m.
    int other = b.addNode();
    b.addAnimation(other, "translation", {0, 1}, {0, 0, 0, 1, 1, 1});
    auto scene = loadGlb(b.model);
    SceneAnimator().update(*scene, 0.5f);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(scene->instances[0].model[i], m[i], 1e-5f) << "element " << i;
    }

    b.addAnimation(node, "translation", {0, 1}, {0, 0, 0, 10, 0, 0});
    scene = loadGlb(b.model);
    SceneAnimator().update(*scene, 0.5f);
    const Mat4& animated = scene->instances[0].model;
    expectNear(matrixTranslation(animated), {5, 0, 0});
    // Rotation and scale kept: +X becomes (0, 0, -2).
    expectNear(transformDirection(animated, {1, 0, 0}), {0, 0, -2});
    expectNear(transformDirection(animated, {0, 0, 1}), {4, 0, 0});
}

TEST(SceneAnimator, ChildrenFollowAnimatedParentsAndInversesAreKept)
{
    GltfBuilder b;
    int child = b.addNode(b.addTriangleMesh());
    int parent = b.addNode();
    b.addChild(parent, child);
    b.model.nodes[size_t(child)].translation = {1, 0, 0};
    const float h = 0.7071068f;
    b.addAnimation(parent, "rotation", {0, 1}, {0, 0, 0, 1, 0, h, 0, h});
    auto scene = loadGlb(b.model);
    SceneAnimator().update(*scene, 0.99999f);
    expectNear(matrixTranslation(scene->instances[0].model), {0, 0, -1}, 1e-4f);
    Mat4 product = multiply(scene->instances[0].model, scene->instances[0].inverseModel);
    EXPECT_NEAR(product[0], 1.0f, 1e-5f);
    EXPECT_NEAR(product[12], 0.0f, 1e-5f);
}

TEST(SceneAnimator, ChannelWithOutOfRangeTargetIsSkipped)
{
    GltfBuilder b = translatedNode({0, 1}, {0, 1});
    b.model.animations[0].channels.push_back(b.model.animations[0].channels[0]);
    b.model.animations[0].channels[1].target_node = 99;
    b.model.animations[0].channels.push_back(b.model.animations[0].channels[0]);
    b.model.animations[0].channels[2].target_node = -5;
    auto scene = loadGlb(b.model);
    EXPECT_NEAR(animatedPosition(*scene, 0.5f).x, 0.5f, 1e-6f);
}

TEST(SceneAnimator, CameraAndLightsFollowTheirNodes)
{
    GltfBuilder b;
    int camera = b.addPerspectiveCamera(0.7, 1.5, 0.1, 50);
    int cameraNode = b.addNode();
    b.model.nodes[size_t(cameraNode)].camera = camera;
    int pointNode = b.addNode();
    b.model.nodes[size_t(pointNode)].extras = object({{"castsShadows", tinygltf::Value(1)}});
    b.attachLight(pointNode, b.addLight("point", 16, 8)); // the file's range survives every frame
    b.addAnimation(cameraNode, "translation", {0, 2}, {0, 0, 0, 0, 0, 20});
    b.addAnimation(pointNode, "translation", {0, 2}, {0, 0, 0, 4, 0, 0});
    auto scene = loadGlb(b.model);
    for (float t : {0.5f, 1.5f}) {
        SceneAnimator().update(*scene, t);
        expectNear(matrixTranslation(scene->camera.transform), {0, 0, 10 * t});
        EXPECT_FLOAT_EQ(scene->camera.zfar, 50.0f);
        expectNear(scene->pointLights[0].position, {2 * t, 0, 0});
        EXPECT_FLOAT_EQ(scene->pointLights[0].range, 8.0f);
        EXPECT_EQ(scene->pointLights[0].castsShadows, 1); // flags keep their load values
    }
}

} // namespace
