/*
 * Checks the traversal model: the shape and boxes of the trees it builds, the steps it counts, the
 * hits it finds and the instance order that saves steps. Tree tests pass boxes to
 * buildLavapipeBvh. Counter and hit tests fill a TraversalScene, call buildTraversalTrees and only
 * then traceRay, whose hits are compared with a loop that uses no tree. The last tests turn a
 * Scene into a TraversalScene in file order or in the order from mirroredInstanceOrder, and
 * compare what sampleRayWork counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "InstanceOrder.h"
#include "RayWorkSample.h"
#include "TraversalModel.h"
#include "constants.h"

namespace {

// Node i's two children as "nK" (box node K), "lK" (leaf K) or "-", nodes split by '|'.
std::string layout(const Bvh& bvh)
{
    // Three leaves give "n1 l2|l0 l1": the root holds box node 1 and leaf 2, and node 1 holds
    // leaves 0 and 1. Nodes appear in storage order, so the string checks their order as well as
    // the shape.
    std::string out;
    for (const BvhNode& node : bvh.nodes) {
        if (!out.empty()) {
            out += '|';
        }
        for (int i = 0; i < 2; ++i) {
            const BvhChild& c = node.children[i];
            out += i == 0 ? "" : " ";
            out += c.kind == BvhChild::Kind::Empty
                       ? "-"
                       : (c.kind == BvhChild::Kind::Node ? "n" : "l") + std::to_string(c.index);
        }
    }
    return out;
}

// The union of the leaves under `child`, found by walking the tree rather than from its box.
Aabb leavesUnder(const Bvh& bvh, const BvhChild& child, const std::vector<Aabb>& leaves)
{
    if (child.kind == BvhChild::Kind::Leaf) {
        return leaves[child.index];
    }
    if (child.kind == BvhChild::Kind::Empty) {
        // The default box has to add nothing in unite: for a tree of one leaf, the union of the
        // leaf and the empty child must be the leaf's own box.
        return {};
    }
    const BvhNode& node = bvh.nodes[child.index];
    return unite(leavesUnder(bvh, node.children[0], leaves), leavesUnder(bvh, node.children[1], leaves));
}

// Exact comparison works because a union only picks the smaller or larger of existing values and
// never rounds.
void expectSameBox(const Aabb& a, const Aabb& b)
{
    EXPECT_EQ(a.min.x, b.min.x);
    EXPECT_EQ(a.min.y, b.min.y);
    EXPECT_EQ(a.min.z, b.min.z);
    EXPECT_EQ(a.max.x, b.max.x);
    EXPECT_EQ(a.max.y, b.max.y);
    EXPECT_EQ(a.max.z, b.max.z);
}

// The layout is the string that layout() must produce for this number of leaves.
struct ShapeCase {
    uint32_t leaves;
    std::string layout;
};

class BuilderShape : public testing::TestWithParam<ShapeCase> {};

// Depth-first nodes, the first child taking ceil(n/2) leaves, max(n, 2) - 1 nodes.
TEST_P(BuilderShape, SplitsAtTheMiddleIndexAndBoxesEachChild)
{
    const ShapeCase& c = GetParam();
    std::vector<Aabb> leaves;
    for (uint32_t i = 0; i < c.leaves; ++i) {
        const float x = float(i) * 3.0f;
        // Leaf i covers x from 3i to 3i + 1, so a box made from the wrong run of leaves has
        // different ends. The other axes vary too, which shows mixed-up components.
        leaves.push_back({{x, float(i % 2), 0.0f}, {x + 1.0f, 2.0f, float(i)}});
    }
    const Bvh bvh = buildLavapipeBvh(leaves);
    // Zero or one leaf still gives one node, the root; 8 leaves give 7.
    EXPECT_EQ(bvh.nodes.size(), std::max<size_t>(c.leaves, 2) - 1);
    EXPECT_EQ(layout(bvh), c.layout);
    for (const BvhNode& node : bvh.nodes) {
        for (int i = 0; i < 2; ++i) {
            // Nothing is required of the box of an empty child, so it is left out.
            if (node.children[i].kind != BvhChild::Kind::Empty) {
                expectSameBox(node.bounds[i], leavesUnder(bvh, node.children[i], leaves));
            }
        }
    }
    if (c.leaves > 0) {
        expectSameBox(bvh.bounds, leavesUnder(bvh, {BvhChild::Kind::Node, 0}, leaves));
    }
}

// With 5 leaves the first child takes 3 and becomes node 1, which splits into node 2 (leaves 0 and
// 1) and leaf 2. The other two leaves form node 3, stored after the whole first subtree.
INSTANTIATE_TEST_SUITE_P(Leaves, BuilderShape,
                         testing::Values(ShapeCase{0, "- -"}, ShapeCase{1, "l0 -"}, ShapeCase{2, "l0 l1"},
                                         ShapeCase{3, "n1 l2|l0 l1"}, ShapeCase{5, "n1 n3|n2 l2|l0 l1|l3 l4"},
                                         ShapeCase{8, "n1 n4|n2 n3|l0 l1|l2 l3|n5 n6|l4 l5|l6 l7"}));

// The counts are exact, not limits, so a change in when the loop counts a step shows up here. The
// name also becomes part of the test's name, where only letters, digits and underscores may be
// used.
struct CountCase {
    const char* name;
    TraceRay ray;
    bool hit;
    uint64_t topBoxes, instances, bottomBoxes, triangles;
};

class CounterSteps : public testing::TestWithParam<CountCase> {};

// One instance of one triangle at z = -5, facing a ray down -Z from the origin: every step
// of the loop shows in the counts.
TEST_P(CounterSteps, CountsEveryStepOfTheLoop)
{
    TraversalScene scene;
    TriangleMesh mesh;
    mesh.triangles.push_back({Vec3{-1, -1, 0}, Vec3{1, -1, 0}, Vec3{0, 1, 0}});
    scene.meshes.push_back(mesh);
    TopLevelInstance instance;
    // Identity rotation and unit scale: the instance only moves the triangle to z = -5, so the ray
    // along -Z meets it at t = 5.
    instance.objectToWorld = transformRows(composeTRS(Vec3{0, 0, -5}, Vec4{0, 0, 0, 1}, Vec3{1, 1, 1}));
    // Only the reflective bit is set, so the ray that asks for shadow casters is turned away.
    instance.mask = RAY_MASK_REFLECTIVE;
    scene.instances.push_back(instance);
    // Must follow the last change to meshes and instances, since the trees are built from them.
    buildTraversalTrees(scene);

    const CountCase& c = GetParam();
    TraversalCounts counts;
    const TraceHit hit = traceRay(scene, c.ray, counts);
    EXPECT_EQ(hit.hit, c.hit);
    EXPECT_EQ(counts.topBoxVisits, c.topBoxes);
    EXPECT_EQ(counts.instanceVisits, c.instances);
    EXPECT_EQ(counts.bottomBoxVisits, c.bottomBoxes);
    EXPECT_EQ(counts.triangleTests, c.triangles);
}

// The origin keeps its default, which the expected counts take to be (0, 0, 0).
TraceRay countRay(Vec3 direction, float tMin, float tMax, uint8_t mask)
{
    TraceRay ray;
    ray.direction = direction;
    ray.tMin = tMin;
    ray.tMax = tMax;
    ray.cullMask = mask;
    return ray;
}

// A masked instance is counted as visited, but its own tree is not entered. The rays "aside" and
// "short" fail earlier, at the instance's box in the top node: one points away from it, the other
// ends at 4 before the box at 5. For "tMinPast" the triangle at t = 5 lies before tMin = 6.
INSTANTIATE_TEST_SUITE_P(
    Rays, CounterSteps,
    testing::Values(CountCase{"hit", countRay({0, 0, -1}, 0.0f, 100.0f, 0xff), true, 1, 1, 1, 1},
                    CountCase{"masked", countRay({0, 0, -1}, 0.0f, 100.0f, RAY_MASK_SHADOW_CASTER), false, 1, 1, 0, 0},
                    CountCase{"aside", countRay({0, 1, 0}, 0.0f, 100.0f, 0xff), false, 1, 0, 0, 0},
                    CountCase{"short", countRay({0, 0, -1}, 0.0f, 4.0f, 0xff), false, 1, 0, 0, 0},
                    // tMin leaves the boxes alone: the triangle is tested, then turned down.
                    CountCase{"tMinPast", countRay({0, 0, -1}, 6.0f, 100.0f, 0xff), false, 1, 1, 1, 1}),
    [](const testing::TestParamInfo<CountCase>& param) { return std::string(param.param.name); });

float uniform(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

// Braces fix the order of the three draws as x, y, z. As arguments of an ordinary function call
// they could be drawn in any order, and a seed would not mean the same scene everywhere.
Vec3 randomPoint(std::mt19937& rng, float extent)
{
    return {uniform(rng, -extent, extent), uniform(rng, -extent, extent), uniform(rng, -extent, extent)};
}

// Meshes of scattered triangles, instances turned, scaled and moved, with every mask.
TraversalScene randomScene(std::mt19937& rng)
{
    TraversalScene scene;
    for (int m = 0; m < 3; ++m) {
        TriangleMesh mesh;
        // Mesh 1 is the one that is not opaque, so its triangles go through the confirm callback
        // even for rays without noOpaque.
        mesh.opaque = m != 1;
        for (int t = 0; t < 25; ++t) {
            const Vec3 centre = randomPoint(rng, 1.0f);
            mesh.triangles.push_back(
                {centre + randomPoint(rng, 0.3f), centre + randomPoint(rng, 0.3f), centre + randomPoint(rng, 0.3f)});
        }
        scene.meshes.push_back(mesh);
    }
    // The last mask is 0, which shares no bit with any ray, so those instances must never be hit.
    const uint8_t masks[] = {RAY_MASK_REFLECTIVE, RAY_MASK_SHADOW_CASTER, 3, 0};
    for (uint32_t i = 0; i < 14; ++i) {
        // With w fixed at 1 before normalising, the length is at least 1 and there is no division
        // by zero.
        const Vec4 rotation = normalizeQuat(Vec4{uniform(rng, -1, 1), uniform(rng, -1, 1), uniform(rng, -1, 1), 1.0f});
        const float scale = uniform(rng, 0.5f, 2.0f);
        TopLevelInstance instance;
        instance.objectToWorld = transformRows(composeTRS(randomPoint(rng, 4.0f), rotation, Vec3{scale, scale, scale}));
        // The steps of 4 and 3 have no common factor, so the first 12 of the 14 instances cover
        // every pairing of mask and mesh.
        instance.mask = masks[i % 4];
        instance.mesh = i % 3;
        // Ids start at 100, so a hit that reports the index of an instance instead of its id does
        // not match.
        instance.id = 100 + i;
        scene.instances.push_back(instance);
    }
    buildTraversalTrees(scene);
    return scene;
}

// Every triangle of every instance the mask lets in, no tree.
TraceHit bruteForce(const TraversalScene& scene, const TraceRay& ray, const ConfirmCandidate& confirm)
{
    TraceHit best;
    for (const TopLevelInstance& instance : scene.instances) {
        if ((instance.mask & ray.cullMask) == 0) {
            continue;
        }
        const Vec3 o = transformRowsPoint(instance.worldToObject, ray.origin);
        // The direction is not normalised after the transform. That keeps t the same in object and
        // world space, so hits on instances of different scale can be compared directly.
        const Vec3 d = transformRowsDirection(instance.worldToObject, ray.direction);
        const TriangleMesh& mesh = scene.meshes[instance.mesh];
        for (uint32_t t = 0; t < mesh.triangles.size(); ++t) {
            const float hitT = rayTriangleT(o, d, mesh.triangles[t]);
            const bool candidate = !mesh.opaque || ray.noOpaque;
            // Both ends of the interval are exclusive. The callback comes last and runs only for a
            // triangle that would become the best; one it turns down leaves best.t alone, so a
            // farther triangle can still win.
            if (hitT > ray.tMin && hitT < ray.tMax && hitT < best.t && (!candidate || confirm(instance.id, t))) {
                best = {true, hitT, instance.id, t};
            }
        }
    }
    return best;
}

// The parameter is the random seed, which decides the scene and all of its rays.
class CounterHits : public testing::TestWithParam<uint32_t> {};

TEST_P(CounterHits, MatchBruteForceForClosestAndFirstHits)
{
    std::mt19937 rng(GetParam());
    const TraversalScene scene = randomScene(rng);
    // The shader turns down candidates of every third instance.
    const ConfirmCandidate confirm = [](uint32_t id, uint32_t) { return id % 3 != 0; };
    int hits = 0;
    for (int r = 0; r < 300; ++r) {
        TraceRay ray;
        ray.origin = randomPoint(rng, 8.0f);
        // Aimed near an instance's origin, so that most rays find something.
        const TransformRows& aim = scene.instances[r % scene.instances.size()].objectToWorld;
        // Values 3, 7 and 11 are the translation in the three rows. The direction is the full way
        // to the target, not a unit vector, so the target lies at t = 1 and the limits 0.4 and 0.6
        // below cut off hits in front of it or behind.
        ray.direction = Vec3{aim.values[3], aim.values[7], aim.values[11]} + randomPoint(rng, 0.5f) - ray.origin;
        ray.tMin = r % 3 == 0 ? 0.4f : 0.0f;
        ray.tMax = r % 5 == 0 ? 0.6f : 1.0e5f;
        // Gives masks 1, 2 and 3 in turn, so that rays ask for each bit alone and for both.
        ray.cullMask = static_cast<uint8_t>(1 + r % 3);
        ray.noOpaque = r % 7 == 0;
        const TraceHit expected = bruteForce(scene, ray, confirm);
        hits += expected.hit ? 1 : 0;
        // The order in which children are visited may change the number of steps but not the
        // result, so both orders are held to the same expected hit.
        for (bool nearFirst : {true, false}) {
            TraversalOptions options;
            options.nearChildFirst = nearFirst;
            options.confirm = confirm;
            TraversalCounts counts;
            ray.terminateOnFirstHit = false;
            const TraceHit closest = traceRay(scene, ray, counts, options);
            ASSERT_EQ(closest.hit, expected.hit) << "ray " << r;
            if (expected.hit) {
                // Equal to the last bit, so bruteForce has to transform the ray and compute t with
                // the same arithmetic as traceRay.
                EXPECT_EQ(closest.t, expected.t) << "ray " << r;
                EXPECT_EQ(closest.instance, expected.instance) << "ray " << r;
                EXPECT_EQ(closest.triangle, expected.triangle) << "ray " << r;
            }

            ray.terminateOnFirstHit = true;
            // Stopping at the first accepted hit may return any triangle in the interval. Only
            // whether there is a hit must agree; its t can be no nearer than the closest one.
            const TraceHit first = traceRay(scene, ray, counts, options);
            ASSERT_EQ(first.hit, expected.hit) << "ray " << r;
            if (first.hit) {
                EXPECT_GE(first.t, expected.t) << "ray " << r;
                EXPECT_GT(first.t, ray.tMin);
                EXPECT_LT(first.t, ray.tMax);
            }
        }
    }
    // The table must test hits, not only misses (many rays are masked or cut short).
    EXPECT_GT(hits, 30);
}

INSTANTIATE_TEST_SUITE_P(Seeds, CounterHits, testing::Values(1u, 2u, 3u, 17u, 2024u));

// Four far-apart clusters of small boxes, listed round-robin so that every middle split of
// file order straddles all four; a mask-0 instance sits in the last cluster.
Scene interleavedClusters()
{
    Scene scene;
    Material material;
    scene.materials.push_back(material);
    Material hidden;
    // Neither reflective nor casting shadows leaves no mask bit for instances with this material.
    // The last test asserts that their mask is 0.
    hidden.reflective = 0;
    hidden.castsShadows = 0;
    scene.materials.push_back(hidden);

    // A unit cube, twelve triangles.
    const Vec3 corners[8] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    const uint32_t faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    // Two copies of the same cube that differ only in material: primitive 0 is visible to rays,
    // primitive 1 uses the hidden material.
    for (int p = 0; p < 2; ++p) {
        MeshPrimitive primitive;
        primitive.boundsMin = {0, 0, 0};
        primitive.boundsMax = {1, 1, 1};
        primitive.vertexOffset = static_cast<int32_t>(scene.vertices.size());
        primitive.firstIndex = static_cast<uint32_t>(scene.indices.size());
        primitive.vertexCount = 8;
        primitive.indexCount = 36;
        primitive.materialIndex = p;
        for (const Vec3& c : corners) {
            Vertex v{};
            v.position = c;
            scene.vertices.push_back(v);
        }
        scene.indices.insert(scene.indices.end(), std::begin(faces), std::end(faces));
        scene.primitives.push_back(primitive);
    }

    const Vec3 clusters[4] = {{-40, 0, -40}, {40, 0, -40}, {-40, 0, 40}, {40, 0, 40}};
    for (uint32_t i = 0; i < 32; ++i) {
        // The cluster is i % 4 and the place inside it comes from i / 4, so each cluster gets 8
        // cubes. For i = 31 the offset is (18, 6, 5) in cluster 3. A cluster spans 22 in x with
        // its cubes of size 4, far less than the 80 between clusters.
        const Vec3 offset{float(i / 4 % 4) * 6.0f, float(i / 16) * 6.0f, float(i / 4 % 3) * 5.0f};
        MeshInstance instance;
        instance.model = composeTRS(clusters[i % 4] + offset, Vec4{0, 0, 0, 1}, Vec3{4, 4, 4});
        instance.inverseModel = inverse(instance.model);
        instance.primitiveIndex = i == 31 ? 1 : 0;
        scene.instances.push_back(instance);
    }
    scene.camera.yfov = 0.9f;
    // Matches the 64 x 36 grid used for sampling.
    scene.camera.aspectRatio = 16.0f / 9.0f;
    scene.camera.transform = lookAtCameraToWorld({0, 60, 110}, {0, 0, 0}, {0, 1, 0});
    scene.sunDirection = normalize(Vec3{0.3f, 1.0f, 0.2f});
    return scene;
}

TEST(MirroredInstanceOrder, CostsFewerVisitsThanAnInterleavedFileOrder)
{
    const Scene scene = interleavedClusters();
    // With false the mask-0 instance stays in the order. Sorted, the order must read 0, 1, 2 and
    // so on: an index that is repeated or skipped would change the scene and not just its order.
    const std::vector<uint32_t> order = mirroredInstanceOrder(scene, false);
    std::vector<uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < sorted.size(); ++i) {
        ASSERT_EQ(sorted[i], i);
    }

    const RayWork file = sampleRayWork(scene, traversalSceneOf(scene), 64, 36);
    const RayWork mirrored = sampleRayWork(scene, traversalSceneOf(scene, order), 64, 36);
    // Pointers to members let one loop compare every kind of ray. The scene has no lamps, so point
    // and spot have no rays to compare.
    const RayKindWork RayWork::*kinds[] = {&RayWork::camera, &RayWork::sun, &RayWork::point, &RayWork::spot,
                                           &RayWork::reflection};
    uint64_t fileVisits = 0, mirroredVisits = 0;
    for (auto kind : kinds) {
        // The order changes the work, never what the rays find.
        EXPECT_EQ((mirrored.*kind).rays, (file.*kind).rays);
        EXPECT_EQ((mirrored.*kind).hits, (file.*kind).hits);
        // Each kind may tie, as kinds without rays do at 0, so the strict comparison is made on
        // the sums.
        EXPECT_LE((mirrored.*kind).counts.visits(), (file.*kind).counts.visits());
        fileVisits += (file.*kind).counts.visits();
        mirroredVisits += (mirrored.*kind).counts.visits();
    }
    // Without enough camera hits and sun rays the comparisons above could pass on almost no work.
    EXPECT_GT(file.camera.hits, 100u);
    EXPECT_GT(file.sun.rays, 50u);
    EXPECT_LT(mirroredVisits, fileVisits);
}

TEST(MirroredInstanceOrder, LeavesOutInstancesNoRayCanHit)
{
    const Scene scene = interleavedClusters();
    ASSERT_EQ(instanceMask(scene, 31), 0);
    std::vector<uint32_t> order = mirroredInstanceOrder(scene, true);
    // Of the 32 instances only number 31 is left out. As it is the last one, the sorted order must
    // still run from 0 to 30 without a gap.
    ASSERT_EQ(order.size(), 31u);
    std::sort(order.begin(), order.end());
    for (uint32_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], i);
    }
}

} // namespace
