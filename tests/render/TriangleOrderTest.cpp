#include "TriangleOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "TestScenes.h"

namespace {

using Triangle = std::array<uint32_t, 3>;

constexpr uint32_t GRID = 32; // 32 x 32 quads: 2048 triangles

// A flat grid of GRID x GRID quads, emitted row by row, as primitive `index` of `scene`
// with its indices placed after `gap` unused indices. With `scattered`, the triangles are
// permuted by a stride that sends neighbours far apart, as some exporters leave them.
uint32_t addGrid(Scene& scene, int32_t materialIndex, bool scattered, uint32_t gap = 0)
{
    MeshPrimitive p;
    p.vertexOffset = static_cast<int32_t>(scene.vertices.size());
    for (uint32_t z = 0; z <= GRID; ++z) {
        for (uint32_t x = 0; x <= GRID; ++x) {
            Vertex v{};
            v.position = {float(x), 0.0f, float(z)};
            scene.vertices.push_back(v);
        }
    }
    std::vector<Triangle> triangles;
    for (uint32_t z = 0; z < GRID; ++z) {
        for (uint32_t x = 0; x < GRID; ++x) {
            const uint32_t a = z * (GRID + 1) + x;
            triangles.push_back({a, a + GRID + 1, a + 1});
            triangles.push_back({a + 1, a + GRID + 1, a + GRID + 2});
        }
    }
    if (scattered) {
        std::vector<Triangle> permuted(triangles.size());
        for (size_t t = 0; t < triangles.size(); ++t) {
            permuted[t] = triangles[(t * 211) % triangles.size()]; // 211 is prime: a permutation
        }
        triangles = permuted;
    }
    scene.indices.resize(scene.indices.size() + gap, 7u);
    p.firstIndex = static_cast<uint32_t>(scene.indices.size());
    for (const Triangle& t : triangles) {
        scene.indices.insert(scene.indices.end(), t.begin(), t.end());
    }
    p.vertexCount = (GRID + 1) * (GRID + 1);
    p.indexCount = static_cast<uint32_t>(3 * triangles.size());
    p.materialIndex = materialIndex;
    scene.primitives.push_back(p);
    return static_cast<uint32_t>(scene.primitives.size() - 1);
}

std::vector<Triangle> trianglesOf(const std::vector<uint32_t>& indices, const MeshPrimitive& p)
{
    std::vector<Triangle> out;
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
        ASSERT_GT(triangleScatter(scene, p), MAX_TRIANGLE_SCATTER);

        Scene ordered = scene;
        ordered.indices = rayFriendlyIndices(scene);

        EXPECT_LE(triangleScatter(ordered, p), MAX_TRIANGLE_SCATTER) << "alpha mode " << alphaMode;
        std::vector<Triangle> before = trianglesOf(scene.indices, p);
        std::vector<Triangle> after = trianglesOf(ordered.indices, p);
        EXPECT_NE(before, after);
        // Same triangles, each with its corners in the same cyclic order (its winding).
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after) << "alpha mode " << alphaMode;
        EXPECT_TRUE(std::equal(ordered.indices.begin(), ordered.indices.begin() + 5, scene.indices.begin()))
            << "indices before the primitive's range";
    }
}

TEST(TriangleOrder, LeavesAloneWhatNeedsNoOrderOrMustKeepIt)
{
    struct Case {
        const char* name;
        void (*build)(Scene&);
    };
    const Case cases[] = {
        {"coherent mesh", [](Scene& s) { addGrid(s, testscene::addMaterial(s, ALPHA_MODE_OPAQUE), false); }},
        {"scattered blended mesh: its order is its blend order",
         [](Scene& s) { addGrid(s, testscene::addMaterial(s, ALPHA_MODE_BLEND), true); }},
        {"too few triangles to matter",
         [](Scene& s) {
             addGrid(s, -1, true);
             s.primitives[0].indexCount = 3 * 63;
         }},
        {"an index beyond the primitive's vertices",
         [](Scene& s) {
             addGrid(s, -1, true);
             s.indices[s.primitives[0].firstIndex + 100] = s.primitives[0].vertexCount;
         }},
        {"a range past the end of the index list",
         [](Scene& s) {
             addGrid(s, -1, true);
             s.indices.resize(s.indices.size() - 3);
         }},
        {"vertices past the end of the vertex list",
         [](Scene& s) {
             addGrid(s, -1, true);
             s.primitives[0].vertexOffset = 1;
         }},
        {"all corners in one point",
         [](Scene& s) {
             addGrid(s, -1, true);
             for (Vertex& v : s.vertices)
                 v.position = {1.0f, 2.0f, 3.0f};
         }},
    };
    for (const Case& c : cases) {
        Scene scene;
        c.build(scene);
        EXPECT_EQ(rayFriendlyIndices(scene), scene.indices) << c.name;
    }
}

TEST(TriangleOrder, OnlyTheScatteredPrimitiveOfASceneMoves)
{
    Scene scene;
    const int32_t opaque = testscene::addMaterial(scene, ALPHA_MODE_OPAQUE);
    const uint32_t coherent = addGrid(scene, opaque, false);
    const uint32_t scattered = addGrid(scene, opaque, true, 2);
    const std::vector<uint32_t> indices = rayFriendlyIndices(scene);

    EXPECT_EQ(trianglesOf(indices, scene.primitives[coherent]), trianglesOf(scene.indices, scene.primitives[coherent]));
    EXPECT_NE(trianglesOf(indices, scene.primitives[scattered]),
              trianglesOf(scene.indices, scene.primitives[scattered]));
    const uint32_t gapStart = scene.primitives[coherent].indexCount;
    EXPECT_EQ(indices[gapStart], 7u);
    EXPECT_EQ(indices[gapStart + 1], 7u);
}

} // namespace
