// Framing bounds, camera rays and picking on scenes built by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ScenePick.h"

namespace {

// Builds small scenes of unit quads in memory and checks three things against numbers worked out
// by hand: the rays a camera sends through pixels, the nearest hit along a ray, and the box around
// a scene's instances. Most pick tests place quads with addQuad and send a pixel through pickAt,
// which joins cameraRay to pickNearest; tests that need another origin or direction give
// pickNearest a ray of their own. Each test makes its own Scene, so nothing carries over. The
// order of addQuad calls matters, since later lines name primitives, instances and indices by
// position.
constexpr float FOV = 1.2f;
const Vec2 VIEWPORT{400.0f, 300.0f};
const Vec2 CENTRE{200.0f, 150.0f};

// The rotation is the identity quaternion, with w last, and the scale is one.
Mat4 translation(Vec3 t) { return composeTRS(t, {0, 0, 0, 1}, {1, 1, 1}); }

// A unit quad in the local XY plane, facing +Z, placed by `model`; returns its instance.
uint32_t addQuad(Scene& scene, const Mat4& model)
{
    MeshPrimitive primitive;
    primitive.boundsMin = {-0.5f, -0.5f, 0.0f};
    primitive.boundsMax = {0.5f, 0.5f, 0.0f};
    // Both offsets are the list sizes before this quad is appended, so they must be read ahead of
    // the pushes below. A second quad gets vertexOffset 4 and firstIndex 6.
    primitive.vertexOffset = static_cast<int32_t>(scene.vertices.size());
    primitive.firstIndex = static_cast<uint32_t>(scene.indices.size());
    primitive.vertexCount = 4;
    primitive.indexCount = 6;
    for (Vec3 p : {Vec3{-0.5f, -0.5f, 0}, Vec3{0.5f, -0.5f, 0}, Vec3{0.5f, 0.5f, 0}, Vec3{-0.5f, 0.5f, 0}}) {
        Vertex v{};
        v.position = p;
        v.normal = {0, 0, 1};
        scene.vertices.push_back(v);
    }
    // Indices count from the primitive's own first vertex, not from the start of the scene's list,
    // so they are the same for every quad. The two triangles share the diagonal from corner 0 to
    // corner 2.
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
        scene.indices.push_back(i);
    scene.primitives.push_back(primitive);

    MeshInstance instance{};
    instance.model = model;
    // Kept in step with `model` by hand: a test that changed one after this call would have to
    // change the other.
    instance.inverseModel = inverse(model);
    // Each call appends one primitive and one instance, so in a scene built only by this function
    // instance k draws primitive k.
    instance.primitiveIndex = static_cast<uint32_t>(scene.primitives.size() - 1);
    scene.instances.push_back(instance);
    return static_cast<uint32_t>(scene.instances.size() - 1);
}

// The camera at the origin looking along -Z.
std::optional<PickHit> pickAt(const Scene& scene, Vec2 pixel)
{
    return pickNearest(scene, cameraRay(identityMatrix(), FOV, VIEWPORT.x / VIEWPORT.y, pixel, VIEWPORT));
}

void expectNear(Vec3 got, Vec3 want, float tolerance = 1e-4f)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(CameraRay, ThroughTheCentreCornersAndTopOfTheImage)
{
    // The view direction is (3, 0, -4) / 5, off every axis but level, so a mix-up of the matrix
    // columns shows in the results.
    const Mat4 camera = lookAtCameraToWorld({1, 2, 3}, {4, 2, -1}, {0, 1, 0});
    // The matrix is stored by columns, and its third column points backwards from the view, hence
    // the minus sign.
    const Vec3 forward = -Vec3{camera[8], camera[9], camera[10]};
    const Vec3 up{camera[4], camera[5], camera[6]};
    const Vec3 right{camera[0], camera[1], camera[2]};

    const PickRay centre = cameraRay(camera, FOV, 4.0f / 3, CENTRE, VIEWPORT);
    expectNear(centre.origin, {1, 2, 3});
    expectNear(centre.direction, forward, 1e-5f);

    // The top left corner: up and to the left at the edges of the frustum.
    const PickRay corner = cameraRay(camera, FOV, 4.0f / 3, {0, 0}, VIEWPORT);
    EXPECT_NEAR(length(corner.direction), 1, 1e-5);
    // Dividing by the forward part turns a unit direction into a slope, which can be compared with
    // the frustum's edge: tan(0.6) is about 0.684 upwards and, at 4:3, 0.912 sideways.
    const float t = std::tan(FOV / 2);
    EXPECT_NEAR(dot(corner.direction, up) / dot(corner.direction, forward), t, 1e-5);
    EXPECT_NEAR(dot(corner.direction, right) / dot(corner.direction, forward), -t * 4 / 3, 1e-5);

    // Pixel y grows downwards, so y = 300 is the bottom edge and its ray must lean against `up`.
    const PickRay bottom = cameraRay(camera, FOV, 4.0f / 3, {200, 300}, VIEWPORT);
    EXPECT_LT(dot(bottom.direction, up), 0);
}

TEST(ScenePick, QuadAtAKnownDepthIsHitWhereTheRayMeetsIt)
{
    Scene scene;
    const uint32_t quad = addQuad(scene, translation({0, 0, -5}));
    // The centre ray meets the quad exactly on the diagonal its triangles share, so a point on an
    // edge has to count as a hit.
    const auto hit = pickAt(scene, CENTRE);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 5, 1e-4);
    expectNear(hit->point, {0, 0, -5});
    EXPECT_EQ(hit->instance, quad);
    EXPECT_EQ(hit->primitive, 0u);

    // Off centre, on the second triangle: the ray reaches z = -5 at (0.3, 0.2).
    const float t = std::tan(FOV / 2);
    // The projection run backwards. Sideways the slope is 0.3 / 5 = 0.06, or 0.0658 of the half
    // width, which is 13.2 pixels right of centre; upwards 0.2 / 5 comes to 8.8 pixels, subtracted
    // because y grows downwards.
    const Vec2 pixel{CENTRE.x + 0.3f / 5 / (t * 4 / 3) * 200, CENTRE.y - 0.2f / 5 / t * 150};
    const auto offCentre = pickAt(scene, pixel);
    ASSERT_TRUE(offCentre);
    expectNear(offCentre->point, {0.3f, 0.2f, -5});
}

TEST(ScenePick, RaysBesideOrAwayFromTheQuadMiss)
{
    Scene scene;
    addQuad(scene, translation({0, 0, -5}));
    // Forty pixels is a fifth of the half width, a slope of about 0.18, so at depth 5 the ray
    // passes x = 0.91, clear of the quad's edge at 0.5.
    EXPECT_FALSE(pickAt(scene, {CENTRE.x + 40, CENTRE.y})) << "beside it";
    EXPECT_FALSE(pickNearest(scene, {{0, 0, 0}, {0, 0, 1}})) << "behind the camera";
    EXPECT_FALSE(pickNearest(scene, {{0, 0, -6}, {0, 0, -1}})) << "from beyond it, looking away";
    EXPECT_TRUE(pickNearest(scene, {{0, 0, -6}, {0, 0, 1}})) << "its back face still counts";
}

TEST(ScenePick, NearestOfTwoInAnyOrder)
{
    // With both orders, a pick that merely kept the first or the last hit would fail one of the
    // passes.
    for (bool nearFirst : {false, true}) {
        Scene scene;
        const uint32_t a = addQuad(scene, translation({0, 0, nearFirst ? -3.0f : -8.0f}));
        const uint32_t b = addQuad(scene, translation({0, 0, nearFirst ? -8.0f : -3.0f}));
        const auto hit = pickAt(scene, CENTRE);
        ASSERT_TRUE(hit);
        EXPECT_NEAR(hit->distance, 3, 1e-4);
        EXPECT_EQ(hit->instance, nearFirst ? a : b);
    }
}

TEST(ScenePick, TheSkyIsNeitherPickedNorFramed)
{
    Scene scene;
    addQuad(scene, translation({0, 0, -8}));
    // This quad spans 100 units at z = -2, in front of the other. Were it not left out, the hit
    // would be at distance 2 and the bounds would reach 50 to each side.
    addQuad(scene, composeTRS(Vec3{0, 0, -2}, {0, 0, 0, 1}, Vec3{100, 100, 100}));
    scene.skyPrimitiveIndex = 1;
    const auto hit = pickAt(scene, CENTRE);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 8, 1e-4);

    const WorldBounds bounds = modelBounds(scene);
    expectNear(bounds.min, {-0.5f, -0.5f, -8});
    expectNear(bounds.max, {0.5f, 0.5f, -8});
}

TEST(ScenePick, AnInstancesModelMatrixIsHonoured)
{
    Scene scene;
    // Turned a quarter about Y to face +X, four times as big, off to the side.
    const float s = std::sqrt(0.5f);
    // s is both the sine and the cosine of 45 degrees, half the turn, as a quaternion needs.
    const uint32_t quad = addQuad(scene, composeTRS(Vec3{10, 0, -5}, {0, s, 0, s}, Vec3{4, 4, 4}));
    // The quad now spans z in [-7, -3] and y in [-2, 2] in the plane x = 10.
    const PickRay ray{{0, 1.5f, -6.5f}, {1, 0, 0}};
    const auto hit = pickNearest(scene, ray);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->instance, quad);
    // The distance is in world units. In the quad's own space, shrunk by the scale of 4, the same
    // stretch is only 2.5 long.
    EXPECT_NEAR(hit->distance, 10, 1e-4);
    expectNear(hit->point, {10, 1.5f, -6.5f});
    EXPECT_FALSE(pickNearest(scene, {{0, 1.5f, -7.5f}, {1, 0, 0}}));

    const WorldBounds bounds = modelBounds(scene);
    expectNear(bounds.min, {10, -2, -7});
    expectNear(bounds.max, {10, 2, -3});
}

struct BrokenCase {
    const char* name;
    // Receives the whole scene and the nearer quad's primitive, so a case can spoil the index
    // list, the instance or the record itself.
    std::function<void(Scene&, MeshPrimitive&)> breakIt;
};

class ScenePickBrokenTest : public testing::TestWithParam<BrokenCase> {};

// The nearer quad's record is broken; the pick must pass over it to the farther one, reading
// nothing outside the scene's lists (the sanitizer build watches).
TEST_P(ScenePickBrokenTest, APrimitiveWithRangesOutOfBoundsIsSkipped)
{
    Scene scene;
    const uint32_t far = addQuad(scene, translation({0, 0, -9}));
    addQuad(scene, translation({0, 0, -4}));
    // Runs after both quads are in place: the nearer one owns primitive 1, instance 1 and indices
    // 6 to 11. Left intact, it would win at distance 4.
    GetParam().breakIt(scene, scene.primitives[1]);
    const auto hit = pickAt(scene, CENTRE);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->instance, far);
    EXPECT_NEAR(hit->distance, 9, 1e-4);
}

// One bad index must rule out the whole primitive: the first two cases each spoil one triangle and
// leave the other, which also touches the centre ray. In the wrapping case 0xfffffffc + 6 is 2 in
// 32 bits, which would look in range of the 12 indices. The last case leaves the vertices and
// indices sound and spoils only the box.
INSTANTIATE_TEST_SUITE_P(
    Records, ScenePickBrokenTest,
    testing::Values(
        // The index stays inside Scene::vertices but past the primitive's own four.
        BrokenCase{"IndexPastItsVertices", [](Scene& s, MeshPrimitive&) { s.indices[6 + 2] = 4; }},
        BrokenCase{"IndexPastEveryVertex", [](Scene& s, MeshPrimitive&) { s.indices[6 + 4] = 0xffffffffu; }},
        BrokenCase{"IndexRangePastTheList", [](Scene&, MeshPrimitive& p) { p.indexCount = 600; }},
        BrokenCase{"IndexRangeWrapping", [](Scene&, MeshPrimitive& p) { p.firstIndex = 0xfffffffcu; }},
        BrokenCase{"VertexRangePastTheList", [](Scene&, MeshPrimitive& p) { p.vertexCount = 40; }},
        BrokenCase{"NegativeVertexOffset", [](Scene&, MeshPrimitive& p) { p.vertexOffset = -4; }},
        BrokenCase{"InstanceOfNoPrimitive", [](Scene& s, MeshPrimitive&) { s.instances[1].primitiveIndex = 7; }},
        BrokenCase{"NotFiniteBounds",
                   [](Scene&, MeshPrimitive& p) { p.boundsMax.x = std::numeric_limits<float>::infinity(); }}),
    [](const testing::TestParamInfo<BrokenCase>& param) { return param.param.name; });

TEST(ScenePick, TrailingIndicesShortOfATriangleAreLeftOut)
{
    Scene scene;
    addQuad(scene, translation({0, 0, -5}));
    scene.indices.push_back(0);
    // The seventh index exists in the list, so the range is valid and the primitive is not
    // skipped; 7 / 3 leaves two whole triangles to hit.
    scene.primitives[0].indexCount = 7;
    EXPECT_TRUE(pickAt(scene, CENTRE));
}

TEST(ModelBounds, UnionOfInstancesAndEmptyWithoutAny)
{
    Scene scene;
    EXPECT_TRUE(modelBounds(scene).empty());
    addQuad(scene, translation({2, 0, 0}));
    addQuad(scene, translation({-3, 1, -4}));
    scene.instances.push_back(scene.instances[0]);
    scene.instances.back().primitiveIndex = 99; // adds nothing
    // In x the quads cover 1.5 to 2.5 and -3.5 to -2.5, so the union runs from -3.5 to 2.5, gap
    // included.
    const WorldBounds bounds = modelBounds(scene);
    EXPECT_FALSE(bounds.empty());
    expectNear(bounds.min, {-3.5f, -0.5f, -4});
    expectNear(bounds.max, {2.5f, 1.5f, 0});
}

} // namespace
