/*
 * Builds two levels of box trees and walks rays through them while counting the steps.
 * buildTraversalTrees has to run before traceRay, which reads the trees and the inverse transforms
 * it stores, and again after triangles, transforms or the instance order change. A ray starts at
 * the top-level root, moves into an instance's object space at a leaf, tests that mesh's
 * triangles, and returns to world space when the mesh's part of the stack is used up. Hits shorten
 * tMax, which prunes later boxes, so the visiting order affects the counts.
 */
#include "TraversalModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

namespace {

// Negating the whole test makes a box with a NaN bound count as empty too.
bool isEmpty(const Aabb& box) { return !(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z); }

// The range is inclusive and must hold at least one leaf. For leaves 0 to 4 the split is 2: the
// first child takes 0 to 2 and the second 3 and 4. A lone leaf becomes child 0 and leaves child 1
// empty.
uint32_t buildNode(Bvh& bvh, std::span<const Aabb> leafBoxes, uint32_t first, uint32_t last)
{
    // Written before its children, as the builder allocates them.
    const auto index = static_cast<uint32_t>(bvh.nodes.size());
    // Only reserves the index; the recursion below appends more nodes, so the contents are
    // gathered in a local and stored by index at the end.
    bvh.nodes.emplace_back();
    const uint32_t split = first + (last - first) / 2;

    BvhNode node;
    if (first < split) {
        node.children[0] = {BvhChild::Kind::Node, buildNode(bvh, leafBoxes, first, split)};
    } else {
        node.children[0] = {BvhChild::Kind::Leaf, first};
    }
    if (first < last) {
        if (split + 1 < last) {
            node.children[1] = {BvhChild::Kind::Node, buildNode(bvh, leafBoxes, split + 1, last)};
        } else {
            node.children[1] = {BvhChild::Kind::Leaf, last};
        }
    }
    for (int i = 0; i < 2; ++i) {
        const BvhChild& child = node.children[i];
        if (child.kind == BvhChild::Kind::Leaf) {
            node.bounds[i] = leafBoxes[child.index];
        } else if (child.kind == BvhChild::Kind::Node) {
            const BvhNode& inner = bvh.nodes[child.index];
            // The recursion has already stored the inner node, so both of its boxes are final
            // here.
            node.bounds[i] = unite(inner.bounds[0], inner.bounds[1]);
        }
    }
    bvh.nodes[index] = node;
    return index;
}

Aabb triangleBox(const std::array<Vec3, 3>& t)
{
    return {componentMin(componentMin(t[0], t[1]), t[2]), componentMax(componentMax(t[0], t[1]), t[2])};
}

// The slab test of the traversal. An empty box (min above max) passes it as the driver's
// does; no built child is empty unless its mesh is.
bool boxHit(const Aabb& box, Vec3 origin, Vec3 invDir, float tMax, float& tNear)
{
    // With a NaN, the min and max below would depend on argument order, so such a box is rejected
    // first.
    if (std::isnan(box.min.x)) {
        return false;
    }
    const float x0 = (box.min.x - origin.x) * invDir.x, x1 = (box.max.x - origin.x) * invDir.x;
    const float y0 = (box.min.y - origin.y) * invDir.y, y1 = (box.max.y - origin.y) * invDir.y;
    const float z0 = (box.min.z - origin.z) * invDir.z, z1 = (box.max.z - origin.z) * invDir.z;
    const float lo = std::max(std::max(std::min(x0, x1), std::min(y0, y1)), std::min(z0, z1));
    const float hi = std::min(std::min(std::max(x0, x1), std::max(y0, y1)), std::max(z0, z1));
    tNear = lo;
    // A box behind the origin has hi below 0. An origin inside the box gives a negative lo and
    // still passes. With slabs entered at 2 and left at 4, tMax = 3 passes but tMax = 2 does not,
    // as the comparison is strict.
    return hi >= std::max(0.0f, lo) && lo < tMax;
}

// A zero component becomes FLT_MAX rather than infinity, as in the driver's box test.
Vec3 inverseDirection(Vec3 d)
{
    // An origin lying exactly on a slab plane then yields 0 * FLT_MAX = 0, where infinity would
    // yield NaN. Negative zero takes the same positive value.
    auto inv = [](float c) { return c == 0.0f ? FLT_MAX : 1.0f / c; };
    return {inv(d.x), inv(d.y), inv(d.z)};
}

float component(Vec3 v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

TransformRows invertRows(const TransformRows& rows)
{
    // The identity supplies the fourth row that the three stored rows lack; the loop turns row
    // order into column order.
    Mat4 m = identityMatrix();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            m[c * 4 + r] = rows.values[r * 4 + c];
        }
    }
    return transformRows(inverse(m));
}

} // namespace

Aabb unite(const Aabb& a, const Aabb& b) { return {componentMin(a.min, b.min), componentMax(a.max, b.max)}; }

float halfArea(const Aabb& box)
{
    // The extents of an empty box are negative infinity, and their products would give an infinite
    // area.
    if (isEmpty(box)) {
        return 0.0f;
    }
    const Vec3 e = box.max - box.min;
    return e.x * e.y + e.y * e.z + e.z * e.x;
}

Bvh buildLavapipeBvh(std::span<const Aabb> leafBoxes)
{
    Bvh bvh;
    const size_t n = leafBoxes.size();
    // The maximum also keeps n = 0 from wrapping below zero.
    bvh.nodes.reserve(std::max<size_t>(n, 2) - 1);
    if (n == 0) {
        // A root with two empty children lets a traversal start at node 0 without a special case.
        bvh.nodes.emplace_back();
    } else {
        buildNode(bvh, leafBoxes, 0, static_cast<uint32_t>(n - 1));
    }
    bvh.bounds = unite(bvh.nodes[0].bounds[0], bvh.nodes[0].bounds[1]);
    return bvh;
}

Vec3 transformRowsPoint(const TransformRows& rows, Vec3 p)
{
    const auto& m = rows.values;
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

// Leaves out the translation and does not normalise the result, which traceRay relies on to
// compare t across spaces.
Vec3 transformRowsDirection(const TransformRows& rows, Vec3 d)
{
    const auto& m = rows.values;
    return {m[0] * d.x + m[1] * d.y + m[2] * d.z, m[4] * d.x + m[5] * d.y + m[6] * d.z,
            m[8] * d.x + m[9] * d.y + m[10] * d.z};
}

void buildTraversalTrees(TraversalScene& scene)
{
    std::vector<Aabb> boxes;
    for (TriangleMesh& mesh : scene.meshes) {
        boxes.clear();
        boxes.reserve(mesh.triangles.size());
        for (const auto& t : mesh.triangles) {
            boxes.push_back(triangleBox(t));
        }
        mesh.bvh = buildLavapipeBvh(boxes);
    }
    boxes.clear();
    for (TopLevelInstance& instance : scene.instances) {
        instance.worldToObject = invertRows(instance.objectToWorld);
        // Needs the mesh's bounds, so the mesh trees are built first.
        boxes.push_back(instanceWorldBox(scene, instance));
    }
    scene.bvh = buildLavapipeBvh(boxes);
}

Aabb instanceWorldBox(const TraversalScene& scene, const TopLevelInstance& instance)
{
    const Aabb local = scene.meshes[instance.mesh].bvh.bounds;
    // Infinite bounds times a zero matrix entry would be NaN, so an empty mesh gets the default
    // empty box.
    if (isEmpty(local)) {
        return {};
    }
    // Each world axis takes the smaller and larger product per object axis (Arvo).
    const auto& m = instance.objectToWorld.values;
    float lo[3], hi[3];
    for (int j = 0; j < 3; ++j) {
        // Starts from the translation. With translation 5, a single factor of -2 and local bounds
        // 1 to 3, the products are -2 and -6, giving -1 to 3.
        lo[j] = hi[j] = m[j * 4 + 3];
        for (int k = 0; k < 3; ++k) {
            const float a = m[j * 4 + k] * component(local.min, k);
            const float b = m[j * 4 + k] * component(local.max, k);
            lo[j] += std::min(a, b);
            hi[j] += std::max(a, b);
        }
    }
    return {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
}

TraversalCounts& TraversalCounts::operator+=(const TraversalCounts& other)
{
    topBoxVisits += other.topBoxVisits;
    bottomBoxVisits += other.bottomBoxVisits;
    instanceVisits += other.instanceVisits;
    instancesEntered += other.instancesEntered;
    triangleTests += other.triangleTests;
    candidates += other.candidates;
    return *this;
}

// Woop, Benthin and Wald, "Watertight Ray/Triangle Intersection", JCGT 2013; the edge
// functions in double, as the driver computes them.
float rayTriangleT(Vec3 origin, Vec3 direction, const std::array<Vec3, 3>& triangle)
{
    const float ax = std::fabs(direction.x), ay = std::fabs(direction.y), az = std::fabs(direction.z);
    // Taking the largest component as the main axis keeps the divisor below nonzero for any
    // nonzero direction.
    const int kz = ax >= ay ? (ax >= az ? 0 : 2) : (ay >= az ? 1 : 2);
    int kx = (kz + 1) % 3;
    int ky = (kx + 1) % 3;
    if (component(direction, kz) < 0.0f) {
        std::swap(kx, ky); // keeps the winding
    }
    const float sz = 1.0f / component(direction, kz);
    const float sx = component(direction, kx) * sz;
    const float sy = component(direction, ky) * sz;

    const Vec3 va = triangle[0] - origin, vb = triangle[1] - origin, vc = triangle[2] - origin;
    // The shear is computed in float and only its result widened; the edge products below are in
    // double.
    auto shearX = [&](Vec3 v) { return double(component(v, kx) - sx * component(v, kz)); };
    auto shearY = [&](Vec3 v) { return double(component(v, ky) - sy * component(v, kz)); };
    const double bax = shearX(va), bay = shearY(va);
    const double bbx = shearX(vb), bby = shearY(vb);
    const double bcx = shearX(vc), bcy = shearY(vc);

    const double u = bcx * bby - bcy * bbx;
    const double v = bax * bcy - bay * bcx;
    const double w = bbx * bay - bby * bax;
    // Only mixed signs miss, so both windings hit, and a zero, meaning the ray meets an edge,
    // still counts as inside.
    if ((u < 0.0 || v < 0.0 || w < 0.0) && (u > 0.0 || v > 0.0 || w > 0.0)) {
        return INFINITY;
    }
    const double det = u + v + w;
    const double t = u * (double(sz) * component(va, kz)) + v * (double(sz) * component(vb, kz)) +
                     w * (double(sz) * component(vc, kz));
    const double detSign = det > 0.0 ? 1.0 : (det < 0.0 ? -1.0 : 0.0);
    // Both values are still scaled by det, so its sign is needed to tell a hit behind the origin.
    if (detSign * t < 0.0) {
        return INFINITY;
    }
    const auto hitT = static_cast<float>(t / det);
    // An edge-on triangle has all three edge values at zero, and 0 / 0 arrives here as NaN.
    return std::isnan(hitT) ? INFINITY : hitT;
}

TraceHit traceRay(const TraversalScene& scene, const TraceRay& ray, TraversalCounts& counts,
                  const TraversalOptions& options)
{
    constexpr uint32_t TOP_LEVEL = UINT32_MAX;
    TraceHit hit;
    float tMax = ray.tMax;
    Vec3 origin = ray.origin;
    Vec3 direction = ray.direction;
    Vec3 invDir = inverseDirection(direction);
    uint32_t instance = TOP_LEVEL;

    // The driver's loop: one node per step, the nearer hit child next and the other pushed;
    // a stack that falls back to where an instance was entered returns to the top level.
    std::vector<BvhChild> stack;
    size_t stackBase = 0;
    BvhChild current{BvhChild::Kind::Node, 0};
    for (;;) {
        if (current.kind == BvhChild::Kind::Empty) {
            if (stack.empty()) {
                break;
            }
            // Entries up to stackBase were pushed at the top level. The world-space ray must be
            // restored before one is popped, or its index would be looked up in the mesh's tree.
            if (instance != TOP_LEVEL && stack.size() <= stackBase) {
                instance = TOP_LEVEL;
                origin = ray.origin;
                direction = ray.direction;
                invDir = inverseDirection(direction);
            }
            current = stack.back();
            stack.pop_back();
        }
        const BvhChild node = current;
        // Resetting to empty makes each path that sets no successor, including the continues
        // below, pop the stack next.
        current = {};

        const bool top = instance == TOP_LEVEL;
        if (node.kind == BvhChild::Kind::Node) {
            ++(top ? counts.topBoxVisits : counts.bottomBoxVisits);
            const Bvh& tree = top ? scene.bvh : scene.meshes[scene.instances[instance].mesh].bvh;
            const BvhNode& box = tree.nodes[node.index];
            std::array<BvhChild, 2> next;
            // A missed child keeps infinity, so a lone hit in the second child is swapped to the
            // front. Equal distances keep the stored order.
            std::array<float, 2> distance{INFINITY, INFINITY};
            for (int i = 0; i < 2; ++i) {
                float tNear = 0.0f;
                if (box.children[i].kind != BvhChild::Kind::Empty &&
                    boxHit(box.bounds[i], origin, invDir, tMax, tNear)) {
                    next[i] = box.children[i];
                    distance[i] = tNear;
                }
            }
            if (options.nearChildFirst && distance[1] < distance[0]) {
                std::swap(next[0], next[1]);
            }
            current = next[0];
            if (next[1].kind != BvhChild::Kind::Empty) {
                // No distance is stored, so the node is still visited and counted when popped,
                // even if a closer hit has since shortened tMax.
                stack.push_back(next[1]);
            }
        } else if (top) {
            ++counts.instanceVisits;
            const TopLevelInstance& entered = scene.instances[node.index];
            if ((entered.mask & ray.cullMask) == 0) {
                continue;
            }
            ++counts.instancesEntered;
            instance = node.index;
            // Marks where this instance's own entries begin on the stack.
            stackBase = stack.size();
            origin = transformRowsPoint(entered.worldToObject, ray.origin);
            // With the direction left unnormalised, t means the same in object space as in world
            // space, so one tMax serves every instance.
            direction = transformRowsDirection(entered.worldToObject, ray.direction);
            invDir = inverseDirection(direction);
            current = {BvhChild::Kind::Node, 0};
        } else {
            ++counts.triangleTests;
            const TopLevelInstance& owner = scene.instances[instance];
            const TriangleMesh& mesh = scene.meshes[owner.mesh];
            const float t = rayTriangleT(origin, direction, mesh.triangles[node.index]);
            // Both limits are exclusive. A triangle at exactly the current tMax loses, so of two
            // coincident ones the first accepted wins.
            if (!(t < tMax) || !(ray.tMin < t)) {
                continue;
            }
            if (!mesh.opaque || ray.noOpaque) {
                ++counts.candidates;
                // A refused candidate leaves tMax alone, so surfaces behind it can still be hit.
                if (options.confirm && !options.confirm(owner.id, node.index)) {
                    continue;
                }
            }
            hit = {true, t, owner.id, node.index};
            tMax = t;
            // Ends with the first accepted hit, which need not be the nearest; the counts then
            // stop there as well.
            if (ray.terminateOnFirstHit) {
                break;
            }
        }
    }
    return hit;
}
