/*
 * Applies morph targets and skinning on the CPU and bounds the result with boxes that need no pass
 * over the vertices. Attaching gives each deformed instance its own copy of its primitive, which
 * receives the deformed vertices in world space, while the source primitive stays untouched as
 * input. The boxes rest on reaches measured beforehand per joint and per morph target. On every
 * animated update, instance matrices, joint matrices and weights must be current before the
 * deformed instances are placed, because placing reads all three.
 */
#include "SceneDeformer.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Vertices of the deformed instances' own primitives: instances of one mesh may be many.
constexpr size_t MAX_DEFORMED_VERTICES = size_t{1} << 24;

// Transposed inverse of the upper 3x3 up to a positive factor: normals stay perpendicular to
// the surface under non-uniform scale, and a mirroring matrix does not turn them inward.
std::array<float, 9> normalMatrix(const Mat4& m)
{
    auto at = [&](int row, int col) { return m[col * 4 + row]; };
    std::array<float, 9> c{}; // column-major cofactors
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // Cyclic indices give each cofactor its sign without a separate (-1)^(row + col)
            // factor.
            const int r1 = (row + 1) % 3, r2 = (row + 2) % 3, c1 = (col + 1) % 3, c2 = (col + 2) % 3;
            c[col * 3 + row] = at(r1, c1) * at(r2, c2) - at(r1, c2) * at(r2, c1);
        }
    }
    // Expands the determinant along row 0. The cofactors equal the transposed inverse times det,
    // so only the sign of det needs correcting. Scale (2, 1, 1) gives the diagonal (1, 2, 2),
    // which is (1/2, 1, 1) times 2.
    const float det = at(0, 0) * c[0] + at(0, 1) * c[3] + at(0, 2) * c[6];
    if (det < 0.0f) {
        for (float& v : c) {
            v = -v;
        }
    }
    return c;
}

Vec3 applyNormalMatrix(const std::array<float, 9>& m, Vec3 v)
{
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

// Must run once per scene: a second run would record the copy as the source, and the copy's
// deformation is empty.
void giveOwnPrimitives(Scene& scene)
{
    size_t added = 0;
    for (const DeformedInstance& deformed : scene.deformedInstances) {
        added += scene.primitives[scene.instances[deformed.instance].primitiveIndex].vertexCount;
    }
    // The second test is needed because vertexOffset is a signed 32-bit number.
    if (added > MAX_DEFORMED_VERTICES ||
        scene.vertices.size() + added > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        throw std::runtime_error("Scene too large: the skinned and morphed instances need " + std::to_string(added) +
                                 " vertices of their own, more than " + std::to_string(MAX_DEFORMED_VERTICES));
    }
    // Room for all copies is made up front, so the vector does not reallocate in the loop, where
    // the source range lies in the same vector.
    scene.vertices.reserve(scene.vertices.size() + added);
    for (DeformedInstance& deformed : scene.deformedInstances) {
        MeshInstance& instance = scene.instances[deformed.instance];
        deformed.sourcePrimitive = instance.primitiveIndex;
        MeshPrimitive own = scene.primitives[deformed.sourcePrimitive];
        const auto first = scene.vertices.begin() + own.vertexOffset;
        own.vertexOffset = static_cast<int32_t>(scene.vertices.size());
        scene.vertices.insert(scene.vertices.end(), first, first + own.vertexCount);
        instance.primitiveIndex = static_cast<uint32_t>(scene.primitives.size());
        scene.primitives.push_back(own);
        // Keeps primitiveDeformations parallel to primitives, since both are indexed by the same
        // primitive number.
        scene.primitiveDeformations.emplace_back(); // the copy deforms nothing of its own
    }
}

// The input is the source primitive rather than the copy, so writing again replaces the earlier
// result instead of deforming it further.
void writeDeformedVertices(Scene& scene)
{
    for (const DeformedInstance& deformed : scene.deformedInstances) {
        const MeshPrimitive& own = scene.primitives[scene.instances[deformed.instance].primitiveIndex];
        const std::vector<Vertex> vertices = deformInstance(scene, deformed);
        std::copy(vertices.begin(), vertices.end(), scene.vertices.begin() + own.vertexOffset);
    }
}

} // namespace

void placeJoints(const std::vector<Mat4>& world, Scene& scene)
{
    for (Skin& skin : scene.skins) {
        skin.jointMatrices.resize(skin.joints.size());
        for (size_t j = 0; j < skin.joints.size(); ++j) {
            const Mat4& jointWorld = skin.joints[j] < world.size() ? world[skin.joints[j]] : identityMatrix();
            // Takes a vertex from its bind pose straight to world space, so the skinned mesh's own
            // node matrix plays no part.
            skin.jointMatrices[j] = multiply(jointWorld, skin.inverseBindMatrices[j]);
        }
    }
}

void placeDeformedInstances(Scene& scene)
{
    for (DeformedInstance& deformed : scene.deformedInstances) {
        MeshInstance& instance = scene.instances.at(deformed.instance);
        // instance.model must hold the node's world matrix on entry. Placing twice without setting
        // it again would store the identity left by the first call.
        deformed.nodeWorld = instance.model;
        instance.model = identityMatrix();
        instance.inverseModel = identityMatrix();
        MeshPrimitive& own = scene.primitives.at(instance.primitiveIndex);
        deformedBounds(scene, deformed, own.boundsMin, own.boundsMax);
    }
}

void deformedBounds(const Scene& scene, const DeformedInstance& deformed, Vec3& boundsMin, Vec3& boundsMax)
{
    const PrimitiveDeformation& deformation = scene.primitiveDeformations.at(deformed.sourcePrimitive);
    Vec3 grow{0.0f, 0.0f, 0.0f};
    for (size_t t = 0; t < deformation.targetReach.size() && t < deformed.weights.size(); ++t) {
        // A negative weight moves vertices the opposite way, so its size counts: a reach of 0.5 at
        // weight -2 widens the box by 1 on both sides.
        const float w = std::fabs(deformed.weights[t]);
        grow = grow + deformation.targetReach[t] * w;
    }
    boundsMin = {FLT_MAX, FLT_MAX, FLT_MAX};
    boundsMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    auto add = [&](const Mat4& m, Vec3 low, Vec3 high) {
        // Such an inverted box marks a joint that no vertex uses; transforming its huge corners
        // would ruin the result.
        if (low.x > high.x || low.y > high.y || low.z > high.z) {
            return;
        }
        // Grown before the transform because morph offsets are added in mesh space, ahead of the
        // matrix.
        low = low - grow;
        high = high + grow;
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 p = transformPoint(m, boxCorner(low, high, corner));
            boundsMin = componentMin(boundsMin, p);
            boundsMax = componentMax(boundsMax, p);
        }
    };
    const Skin* skin = deformed.skin >= 0 ? &scene.skins.at(static_cast<size_t>(deformed.skin)) : nullptr;
    if (skin != nullptr && !deformation.influences.empty()) {
        // With weights that sum to 1, a skinned vertex lies between the places its joints would
        // each put it, so the union of the joints' boxes encloses it.
        for (size_t j = 0; j < deformation.jointBoundsMin.size(); ++j) {
            add(skin->jointMatrices.at(j), deformation.jointBoundsMin[j], deformation.jointBoundsMax[j]);
        }
        add(deformed.nodeWorld, deformation.unskinnedBoundsMin, deformation.unskinnedBoundsMax);
    } else {
        const MeshPrimitive& source = scene.primitives.at(deformed.sourcePrimitive);
        add(deformed.nodeWorld, source.boundsMin, source.boundsMax);
    }
}

std::vector<Vertex> deformInstance(const Scene& scene, const DeformedInstance& deformed)
{
    const MeshPrimitive& primitive = scene.primitives.at(deformed.sourcePrimitive);
    const PrimitiveDeformation& deformation = scene.primitiveDeformations.at(deformed.sourcePrimitive);
    const Skin* skin = deformed.skin >= 0 ? &scene.skins.at(static_cast<size_t>(deformed.skin)) : nullptr;
    const bool skinned = skin != nullptr && !deformation.influences.empty();

    // Index i counts from the primitive's first vertex, so influences and non-empty target arrays
    // need one entry per vertex in that order.
    std::vector<Vertex> out(scene.vertices.begin() + primitive.vertexOffset,
                            scene.vertices.begin() + primitive.vertexOffset + primitive.vertexCount);
    const size_t targets = std::min(deformation.targets.size(), deformed.weights.size());
    for (size_t i = 0; i < out.size(); ++i) {
        Vertex& v = out[i];
        Vec3 tangent{v.tangent.x, v.tangent.y, v.tangent.z};
        for (size_t t = 0; t < targets; ++t) {
            const MorphTarget& target = deformation.targets[t];
            const float w = deformed.weights[t];
            if (w == 0.0f) {
                continue;
            }
            if (!target.positions.empty()) {
                v.position = v.position + target.positions[i] * w;
            }
            if (!target.normals.empty()) {
                v.normal = v.normal + target.normals[i] * w;
            }
            if (!target.tangents.empty()) {
                tangent = tangent + target.tangents[i] * w;
            }
        }

        Mat4 m = deformed.nodeWorld;
        if (skinned) {
            const JointInfluences& influence = deformation.influences[i];
            if (influence.weights[0] + influence.weights[1] + influence.weights[2] + influence.weights[3] > 0.0f) {
                // The weighted sum replaces the node matrix and has to start from zeros. A vertex
                // without weights keeps nodeWorld, as in deformedBounds.
                m = Mat4{};
                for (size_t k = 0; k < 4; ++k) {
                    const float w = influence.weights[k];
                    if (w == 0.0f) {
                        continue;
                    }
                    const Mat4& joint = skin->jointMatrices.at(influence.joints[k]);
                    for (size_t e = 0; e < 16; ++e) {
                        m[e] += w * joint[e];
                    }
                }
            }
        }
        v.position = transformPoint(m, v.position);
        // Normals need the transposed inverse, but a tangent lies in the surface and follows the
        // matrix itself. Its w is carried over unchanged.
        v.normal = normalize(applyNormalMatrix(normalMatrix(m), v.normal));
        tangent = normalize(transformDirection(m, tangent));
        v.tangent = {tangent.x, tangent.y, tangent.z, v.tangent.w};
    }
    return out;
}

// `vertices` points at the primitive's first vertex. targetReach is appended to, so it must start
// empty for entry t to belong to target t.
void measureDeformationReach(const Vertex* vertices, PrimitiveDeformation& deformation)
{
    auto grow = [](Vec3& low, Vec3& high, Vec3 p) {
        low = componentMin(low, p);
        high = componentMax(high, p);
    };
    const Vec3 none{FLT_MAX, FLT_MAX, FLT_MAX};
    const Vec3 noneHigh{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    deformation.unskinnedBoundsMin = none;
    deformation.unskinnedBoundsMax = noneHigh;
    for (size_t i = 0; i < deformation.influences.size(); ++i) {
        const JointInfluences& influence = deformation.influences[i];
        bool weighted = false;
        for (size_t k = 0; k < 4; ++k) {
            if (influence.weights[k] == 0.0f) {
                continue;
            }
            const size_t joint = influence.joints[k];
            // Boxes are added on demand: if joint 5 comes first, six exist and 0 to 4 stay
            // inverted until a vertex uses them.
            if (joint >= deformation.jointBoundsMin.size()) {
                deformation.jointBoundsMin.resize(joint + 1, none);
                deformation.jointBoundsMax.resize(joint + 1, noneHigh);
            }
            // The vertex counts in full for each joint, however small its weight.
            grow(deformation.jointBoundsMin[joint], deformation.jointBoundsMax[joint], vertices[i].position);
            weighted = true;
        }
        if (!weighted) {
            grow(deformation.unskinnedBoundsMin, deformation.unskinnedBoundsMax, vertices[i].position);
        }
    }
    for (const MorphTarget& target : deformation.targets) {
        // Largest offset per axis, regardless of sign: x offsets of -0.3 and 0.2 give 0.3. A
        // target without positions still adds a zero entry, which keeps the indices aligned.
        Vec3 reach{0.0f, 0.0f, 0.0f};
        for (const Vec3& d : target.positions) {
            reach = {std::max(reach.x, std::fabs(d.x)), std::max(reach.y, std::fabs(d.y)),
                     std::max(reach.z, std::fabs(d.z))};
        }
        deformation.targetReach.push_back(reach);
    }
}

// Joint matrices and weights must already be set. Placing comes before writing because the
// vertices are transformed by the nodeWorld it saves.
void attachDeformedInstances(Scene& scene)
{
    giveOwnPrimitives(scene);
    placeDeformedInstances(scene);
    writeDeformedVertices(scene);
}
