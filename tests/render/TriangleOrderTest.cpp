/*
 * Checks that `rayFriendlyIndices` turns a scene's index list into one that costs rays less work
 * without changing what is drawn. `addGrid` builds flat grids in row order or scattered,
 * `trianglesOf` reads a primitive's triangles back out, and the tests compare the lists before and
 * after. One test sets the underlying partition against the instance order through the trees both
 * produce, and the last traces sample rays through both orders and compares the visits. The scenes
 * are built by appending, so a grid's offsets depend on what was added before it.
 */
#include "TriangleOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "InstanceOrder.h"
#include "RayWorkSample.h"
#include "TestScenes.h"

namespace {

using Triangle = std::array<uint32_t, 3>;

// Each quad gives two triangles, so a row holds 64 of them and a full grid has 33 x 33 = 1089
// vertices.
constexpr uint32_t GRID = 32; // 32 x 32 quads: 2048 triangles

// A flat grid of GRID x GRID quads, emitted row by row, as primitive `index` of `scene`
// with its indices placed after `gap` unused indices. With `scattered`, the triangles are
// permuted by a stride that sends neighbours far apart, as some exporters leave them.
uint32_t addGrid(Scene& scene, int32_t materialIndex, bool scattered, uint32_t gap = 0, uint32_t rows = GRID)
{
    MeshPrimitive p;
    // Taken before the vertices are appended, so it points at this grid's first one. The indices
    // below start from 0 for each grid and rely on this offset.
    p.vertexOffset = static_cast<int32_t>(scene.vertices.size());
    for (uint32_t z = 0; z <= GRID; ++z) {
        for (uint32_t x = 0; x <= GRID; ++x) {
            Vertex v{};
            v.position = {float(x), 0.0f, float(z)};
            scene.vertices.push_back(v);
        }
    }
    std::vector<Triangle> triangles;
    for (uint32_t z = 0; z < rows; ++z) {
        for (uint32_t x = 0; x < GRID; ++x) {
            // Quad (0, 0) has a = 0 and gives {0, 33, 1} and {1, 33, 34}: two triangles sharing
            // the diagonal 1-33 and wound the same way.
            const uint32_t a = z * (GRID + 1) + x;
            triangles.push_back({a, a + GRID + 1, a + 1});
            triangles.push_back({a + 1, a + GRID + 1, a + GRID + 2});
        }
    }
    if (scattered) {
        std::vector<Triangle> permuted(triangles.size());
        for (size_t t = 0; t < triangles.size(); ++t) {
            // Slot 1 takes triangle 211 (row 3, column 9) and slot 2 takes 422 (row 6, column 19),
            // so neighbours in the list lie rows apart. It stays a permutation while the triangle
            // count, 64 per row, is no multiple of 211.
            permuted[t] = triangles[(t * 211) % triangles.size()]; // 211 is prime: a permutation
        }
        triangles = permuted;
    }
    // The filler 7 is a recognisable value that tests look for afterwards. `firstIndex` must be
    // read after this resize, or the primitive would begin inside the gap.
    scene.indices.resize(scene.indices.size() + gap, 7u);
    p.firstIndex = static_cast<uint32_t>(scene.indices.size());
    for (const Triangle& t : triangles) {
        scene.indices.insert(scene.indices.end(), t.begin(), t.end());
    }
    // Counts the whole vertex grid even when `rows` is smaller, so the last vertices may be unused
    // by the triangles.
    p.vertexCount = (GRID + 1) * (GRID + 1);
    p.indexCount = static_cast<uint32_t>(3 * triangles.size());
    p.materialIndex = materialIndex;
    scene.primitives.push_back(p);
    return static_cast<uint32_t>(scene.primitives.size() - 1);
}

// Returns corners as stored, relative to the primitive: `vertexOffset` is not added. Lists of one
// primitive from two index buffers can thus be compared directly.
std::vector<Triangle> trianglesOf(const std::vector<uint32_t>& indices, const MeshPrimitive& p)
{
    std::vector<Triangle> out;
    // Written as i + 2 < indexCount so that an incomplete triangle at the end is left out and a
    // count of 0 does not wrap around.
    for (uint32_t i = 0; i + 2 < p.indexCount; i += 3) {
        out.push_back({indices[p.firstIndex + i], indices[p.firstIndex + i + 1], indices[p.firstIndex + i + 2]});
    }
    return out;
}

TEST(TriangleOrder, ScatteredPrimitivesBecomeCoherentWithTheSameTrianglesAndWindings)
{
    for (int32_t alphaMode : {ALPHA_MODE_OPAQUE, ALPHA_MODE_MASK}) {
        Scene scene;
        const uint32_t grid = addGrid(scene, testscene::addMaterial(scene, alphaMode), true, 5);
        const MeshPrimitive& p = scene.primitives[grid];
        // A precondition: if the scattered grid were already below the limit, the check after
        // reordering would prove nothing.
        ASSERT_GT(triangleScatter(scene, p), MAX_TRIANGLE_SCATTER);

        Scene ordered = scene;
        // Only the indices are replaced, so `p`, which refers to the primitive in `scene`,
        // describes the same range in both scenes.
        ordered.indices = rayFriendlyIndices(scene);

        EXPECT_LE(triangleScatter(ordered, p), MAX_TRIANGLE_SCATTER) << "alpha mode " << alphaMode;
        std::vector<Triangle> before = trianglesOf(scene.indices, p);
        std::vector<Triangle> after = trianglesOf(ordered.indices, p);
        // Has to come before the sorts, which remove the very difference it looks for.
        EXPECT_NE(before, after);
        // Same triangles, each with its corners in the same cyclic order (its winding).
        std::sort(before.begin(), before.end());
        // Sorting moves whole triangles and leaves the corners inside each one alone, so a flipped
        // triangle, a lost one or a doubled one shows up as a difference.
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after) << "alpha mode " << alphaMode;
        EXPECT_TRUE(std::equal(ordered.indices.begin(), ordered.indices.begin() + 5, scene.indices.begin()))
            << "indices before the primitive's range";
    }
}

TEST(TriangleOrder, LeavesAloneWhatNeedsNoOrderOrMustKeepIt)
{
    // Each case builds a scene that must come back unchanged. The lambdas capture nothing, which
    // is what lets them convert to a plain function pointer.
    struct Case {
        const char* name;
        void (*build)(Scene&);
    };
    const Case cases[] = {
        {"a coherent mesh under 512 triangles",
         [](Scene& s) { addGrid(s, testscene::addMaterial(s, ALPHA_MODE_OPAQUE), false, 0, 7); }},
        {"a mesh already in the builder's order",
         [](Scene& s) {
             addGrid(s, testscene::addMaterial(s, ALPHA_MODE_OPAQUE), true);
             // Feeds the result back in: ordering a list that is already ordered must change
             // nothing.
             s.indices = rayFriendlyIndices(s);
         }},
        {"scattered blended mesh: its order is its blend order",
         [](Scene& s) { addGrid(s, testscene::addMaterial(s, ALPHA_MODE_BLEND), true); }},
        {"too few triangles to matter",
         [](Scene& s) {
             addGrid(s, -1, true);
             // Cuts the primitive to 63 triangles. The remaining indices stay in the list, now
             // outside its range.
             s.primitives[0].indexCount = 3 * 63;
         }},
        {"an index beyond the primitive's vertices",
         [](Scene& s) {
             addGrid(s, -1, true);
             // The vertex count, 1089, is the smallest index out of range, as valid ones end at
             // 1088. Entry 100 is the second corner of triangle 33.
             s.indices[s.primitives[0].firstIndex + 100] = s.primitives[0].vertexCount;
         }},
        {"a range past the end of the index list",
         [](Scene& s) {
             addGrid(s, -1, true);
             // Leaves 6141 indices while the primitive still claims 6144, so its range overruns by
             // one triangle.
             s.indices.resize(s.indices.size() - 3);
         }},
        {"vertices past the end of the vertex list",
         [](Scene& s) {
             addGrid(s, -1, true);
             // The range now ends at 1 + 1089 = 1090, one past the 1089 vertices there are.
             s.primitives[0].vertexOffset = 1;
         }},
        {"all corners in one point",
         [](Scene& s) {
             addGrid(s, -1, true);
             // With every centre equal, no axis has any extent to split along.
             for (Vertex& v : s.vertices)
                 v.position = {1.0f, 2.0f, 3.0f};
         }},
    };
    for (const Case& c : cases) {
        Scene scene;
        c.build(scene);
        // Compares the full list, so a refusal must still return all the indices, not an empty
        // list.
        EXPECT_EQ(rayFriendlyIndices(scene), scene.indices) << c.name;
    }
}

TEST(TriangleOrder, OnlyThePrimitiveThatGainsMoves)
{
    Scene scene;
    const int32_t opaque = testscene::addMaterial(scene, ALPHA_MODE_OPAQUE);
    const uint32_t coherent = addGrid(scene, opaque, false, 0, 7);
    const uint32_t scattered = addGrid(scene, opaque, true, 2);
    const std::vector<uint32_t> indices = rayFriendlyIndices(scene);

    EXPECT_EQ(trianglesOf(indices, scene.primitives[coherent]), trianglesOf(scene.indices, scene.primitives[coherent]));
    EXPECT_NE(trianglesOf(indices, scene.primitives[scattered]),
              trianglesOf(scene.indices, scene.primitives[scattered]));
    // The first primitive starts at index 0, so its 3 * 448 = 1344 indices end where the gap of
    // two begins.
    const uint32_t gapStart = scene.primitives[coherent].indexCount;
    EXPECT_EQ(indices[gapStart], 7u);
    EXPECT_EQ(indices[gapStart + 1], 7u);
}

bool sameBox(const Aabb& a, const Aabb& b)
{
    // Exact comparison is right here: the bounds of the same set of boxes are the same minima and
    // maxima in whatever order they are joined.
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x && a.max.y == b.max.y &&
           a.max.z == b.max.z;
}

TEST(TriangleOrder, PartitionsAsTheInstanceOrderDoes)
{
    // Distinct centres, so that no tie can part the two.
    for (uint32_t count : {3u, 4u, 5u, 64u, 257u, 1000u}) {
        // Seeded with the count, so a failing size repeats with the same boxes on the next run.
        std::mt19937 random(count);
        std::uniform_real_distribution<float> position(-50.0f, 50.0f), size(0.0f, 6.0f);
        std::vector<Aabb> boxes;
        for (uint32_t i = 0; i < count; ++i) {
            const Vec3 min{position(random), position(random) * 0.2f, position(random)};
            boxes.push_back({min, min + Vec3{size(random), size(random), size(random)}});
        }
        std::vector<Aabb> fast, reference;
        for (uint32_t i : middleSplitPartition(boxes)) {
            // `at` throws on an index out of range, which fails the test instead of reading past
            // the boxes.
            fast.push_back(boxes.at(i));
        }
        for (uint32_t i : middleSplitOrder(boxes)) {
            reference.push_back(boxes[i]);
        }
        ASSERT_EQ(fast.size(), count);
        // The same halves at every split give the same tree, node for node; the two leaves
        // of a pair may come in either order.
        const Bvh a = buildLavapipeBvh(fast), b = buildLavapipeBvh(reference);
        // Stops here on a mismatch, as the loop below uses one node count to index both trees.
        ASSERT_EQ(a.nodes.size(), b.nodes.size());
        for (size_t n = 0; n < a.nodes.size(); ++n) {
            const auto& x = a.nodes[n].bounds;
            const auto& y = b.nodes[n].bounds;
            EXPECT_TRUE((sameBox(x[0], y[0]) && sameBox(x[1], y[1])) || (sameBox(x[0], y[1]) && sameBox(x[1], y[0])))
                << count << " boxes, node " << n;
        }
    }
}

TEST(TriangleOrder, CostsRaysNoMoreVisitsThanTheAuthoredOrder)
{
    for (bool scattered : {true, false}) {
        Scene scene;
        // 20 rows: a row-major order whose middle splits fall inside rows.
        const uint32_t grid = addGrid(scene, testscene::addMaterial(scene, ALPHA_MODE_OPAQUE), scattered, 0, 20);
        testscene::addInstance(scene, grid, {0, 0, 0});
        scene.camera.yfov = 0.8f;
        scene.camera.aspectRatio = 1.0f;
        scene.camera.transform = lookAtCameraToWorld({16, 16, 38}, {16, 0, 9}, {0, 1, 0});
        scene.sunDirection = normalize(Vec3{0.4f, 1.0f, 0.3f});
        PointLight lamp;
        // The lamp hangs 3 above the grid and inside its 32 x 20 extent, since the point kind must
        // also reach its minimum number of rays.
        lamp.position = {10, 3, 10};
        lamp.range = 12;
        lamp.castsShadows = 1;
        scene.pointLights.push_back(lamp);

        Scene ordered = scene;
        ordered.indices = rayFriendlyIndices(scene);
        // Even the row by row grid has to move here, unlike the one of 7 rows in the tests above.
        // An unchanged list would make the comparison empty.
        ASSERT_NE(ordered.indices, scene.indices) << "a " << (scattered ? "scattered" : "row by row") << " grid moves";
        const RayWork authored = sampleRayWork(scene, traversalSceneOf(scene), 48, 48);
        const RayWork reordered = sampleRayWork(ordered, traversalSceneOf(ordered), 48, 48);
        // Pointers to members let one loop check the four kinds of ray in both results.
        const RayKindWork RayWork::*kinds[] = {&RayWork::camera, &RayWork::sun, &RayWork::point, &RayWork::reflection};
        uint64_t before = 0, after = 0;
        for (auto kind : kinds) {
            // Without a minimum, a kind that cast no rays would pass the comparisons below with
            // zeros.
            EXPECT_GT((authored.*kind).rays, 100u);
            // The order changes the work, never what the rays find.
            EXPECT_EQ((reordered.*kind).rays, (authored.*kind).rays);
            EXPECT_EQ((reordered.*kind).hits, (authored.*kind).hits);
            EXPECT_LE((reordered.*kind).counts.visits(), (authored.*kind).counts.visits()) << scattered;
            before += (authored.*kind).counts.visits();
            after += (reordered.*kind).counts.visits();
        }
        // Single kinds may tie, but the sum over all four has to fall.
        EXPECT_LT(after, before) << scattered;
    }
}

} // namespace
