// Skin and morph side of SceneLoader::load: joints, weights and target deltas, checked as
// they are read, and the instances they deform.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "AccessorReader.h"
#include "GltfConventions.h"
#include "SceneDeformer.h"
#include "SceneError.h"
#include "SceneLoader.h"

namespace {

using std::to_string;

// Deltas decoded over all morph targets. Targets may share one accessor, so the file's size
// alone does not bound them.
constexpr size_t MAX_MORPH_DELTAS = size_t{1} << 26;

// A per-vertex accessor of `type` holding at least `vertexCount` elements.
AccessorData resolvePerVertex(const tinygltf::Model& model, int accessor, int type, size_t vertexCount,
                              const std::string& what)
{
    // The count requirement follows the type and is what lets the callers decode `vertexCount`
    // elements into buffers sized by that count.
    AccessorData data = resolveTypedAttribute(model, accessor, type, what);
    requireVertexCount(data, vertexCount, what);
    return data;
}

// Turns the two accessors into one cleaned record per vertex: weights that add up to one, or four
// zeros where none is usable, and a joint index for each weight that counts. The indices are not
// compared with a joint count here, because the node chooses the skin; loadDeformations compares
// them once it knows both.
std::vector<JointInfluences> readInfluences(const tinygltf::Model& model, int jointsAccessor, int weightsAccessor,
                                            size_t vertexCount, const std::string& owner)
{
    const AccessorData joints =
        resolvePerVertex(model, jointsAccessor, TINYGLTF_TYPE_VEC4, vertexCount, owner + " attribute JOINTS_0");
    if (joints.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        joints.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
        throwInvalidScene(owner + " attribute JOINTS_0 (accessor " + to_string(jointsAccessor) +
                          ") is not unsigned byte or unsigned short");
    }
    const AccessorData weights =
        resolvePerVertex(model, weightsAccessor, TINYGLTF_TYPE_VEC4, vertexCount, owner + " attribute WEIGHTS_0");
    // Integers count as weights only with the accessor's normalised flag, under which an unsigned
    // byte of 255 means 1.0. Without the flag the same byte is a plain 255, so the accessor is
    // refused.
    const bool normalizedInteger =
        weights.normalized && (weights.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                               weights.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    if (weights.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT && !normalizedInteger) {
        throwInvalidScene(owner + " attribute WEIGHTS_0 (accessor " + to_string(weightsAccessor) +
                          ") is not float or normalised unsigned byte or short");
    }

    std::vector<float> jointValues(vertexCount * 4), weightValues(vertexCount * 4);
    decodeFloats(joints, vertexCount, jointValues.data(), 4, 4);
    decodeFloats(weights, vertexCount, weightValues.data(), 4, 4);
    std::vector<JointInfluences> influences(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
        JointInfluences& influence = influences[i];
        float sum = 0.0f;
        for (size_t k = 0; k < 4; ++k) {
            const float w = weightValues[i * 4 + k];
            // Negative and non-finite weights carry nothing.
            influence.weights[k] = std::isfinite(w) && w > 0.0f ? w : 0.0f;
            // A float can hold every unsigned short exactly, so the cast back to an integer does
            // not round.
            influence.joints[k] = static_cast<uint16_t>(jointValues[i * 4 + k]);
            sum += influence.weights[k];
        }
        // Weights 2, -1, 1, 1 arrive here as 2, 0, 1, 1 with sum 4 and become 0.5, 0, 0.25, 0.25,
        // and the second joint index becomes 0. When every weight was dropped the sum is 0; the
        // test then avoids the division and the vertex keeps four zero weights on joint 0.
        for (size_t k = 0; k < 4; ++k) {
            influence.weights[k] = sum > 0.0f ? influence.weights[k] / sum : 0.0f;
            if (influence.weights[k] == 0.0f) {
                influence.joints[k] = 0; // an unused joint never reaches a matrix list
            }
        }
    }
    return influences;
}

// Reads one MorphTarget per target of the primitive. `deltaBudget` is the caller's running
// allowance and is lowered here, so the limit holds over the whole model and not per primitive.
std::vector<MorphTarget> readTargets(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                                     size_t vertexCount, const std::string& owner, size_t& deltaBudget)
{
    std::vector<MorphTarget> targets(primitive.targets.size());
    for (size_t t = 0; t < targets.size(); ++t) {
        const std::pair<const char*, std::vector<Vec3>*> parts[] = {
            {"POSITION", &targets[t].positions}, {"NORMAL", &targets[t].normals}, {"TANGENT", &targets[t].tangents}};
        for (const auto& [name, deltas] : parts) {
            const int accessor = attributeAccessor(primitive.targets[t], name);
            // An attribute the target leaves out keeps an empty vector. The target itself keeps
            // its place in the list, so the positions of the others do not shift.
            if (accessor < 0) {
                continue;
            }
            const std::string what = owner + " morph target " + to_string(t) + " " + name;
            const AccessorData data = resolvePerVertex(model, accessor, TINYGLTF_TYPE_VEC3, vertexCount, what);
            // Each attribute costs one delta per vertex, and the test comes before the resize so
            // that the memory is not requested first. With 100,000 vertices, POSITION and NORMAL
            // in 10 targets take 2,000,000 from the budget.
            if (vertexCount > deltaBudget) {
                throw std::runtime_error("Scene too large: " + what + " brings the morph target deltas over " +
                                         to_string(MAX_MORPH_DELTAS));
            }
            deltaBudget -= vertexCount;
            deltas->resize(vertexCount);
            // The vector is filled as one run of floats, three to a Vec3. Taking element 0 needs
            // at least one vertex, which holds because loadDeformations skips primitives without
            // any.
            decodeFloats(data, vertexCount, &(*deltas)[0].x, 3, 3);
        }
    }
    return targets;
}

} // namespace

// Works in three passes: the skins, then the deformation data of each drawn primitive, then one
// record per instance that is skinned or morphed. It reads meshPrimitiveIndices, nodeWorldMatrices
// and the scene's primitives, vertices, nodes and instances, so those must be filled before the
// call.
void SceneLoader::loadDeformations(const tinygltf::Model& model, Scene& scene)
{
    scene.skins.clear();
    scene.primitiveDeformations.clear();
    scene.deformedInstances.clear();

    for (const tinygltf::Skin& gltfSkin : model.skins) {
        Skin skin;
        skin.skeleton = gltfSkin.skeleton;
        skin.joints.assign(gltfSkin.joints.begin(), gltfSkin.joints.end()); // checked: existing nodes
        // Identity is the value for a skin without inverse bind matrices; when the file has them,
        // the decode below overwrites every entry.
        skin.inverseBindMatrices.assign(skin.joints.size(), identityMatrix());
        // The joint list must not be empty, since element 0 is taken as the start of the output.
        // Each matrix takes 16 floats.
        if (gltfSkin.inverseBindMatrices >= 0 && !skin.joints.empty()) {
            const AccessorData matrices = resolveAccessor(model, gltfSkin.inverseBindMatrices);
            decodeFloats(matrices, skin.joints.size(), skin.inverseBindMatrices[0].data(), 16, 16);
        }
        scene.skins.push_back(std::move(skin));
    }

    std::vector<PrimitiveDeformation> deformations(scene.primitives.size());
    // Highest joint a vertex of each primitive leans on, checked against each skin using it.
    std::vector<int> highestJoint(scene.primitives.size(), -1);
    // Stays false when no primitive has influences or targets, in which case the instance pass is
    // skipped.
    bool any = false;
    size_t deltaBudget = MAX_MORPH_DELTAS;
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        const auto& primitives = model.meshes[m].primitives;
        for (size_t p = 0; p < primitives.size(); ++p) {
            const tinygltf::Primitive& primitive = primitives[p];
            // Maps the file's mesh and primitive numbers to the scene's primitive list, which also
            // indexes `deformations` and `highestJoint`.
            const uint32_t index = meshPrimitiveIndices[m][p];
            const size_t vertexCount = scene.primitives[index].vertexCount;
            if (vertexCount == 0) {
                continue; // not drawn
            }
            const std::string owner = "mesh " + to_string(m) + " primitive " + to_string(p);
            PrimitiveDeformation& deformation = deformations[index];
            const int joints = attributeAccessor(primitive.attributes, "JOINTS_0");
            const int weights = attributeAccessor(primitive.attributes, "WEIGHTS_0");
            // True when exactly one of the two attributes is present. Neither can be used alone,
            // so the primitive gets no influences, but its morph targets are still read below.
            if ((joints < 0) != (weights < 0)) {
                std::cerr << "WARNING: " << owner << " has "
                          << (joints < 0 ? "WEIGHTS_0 without JOINTS_0" : "JOINTS_0 without WEIGHTS_0")
                          << ", drawn unskinned" << std::endl;
            } else if (joints >= 0) {
                deformation.influences = readInfluences(model, joints, weights, vertexCount, owner);
                for (const JointInfluences& influence : deformation.influences) {
                    for (size_t k = 0; k < 4; ++k) {
                        // Only joints with weight count, so an index left in an unused slot cannot
                        // make a skin look too small.
                        if (influence.weights[k] > 0.0f) {
                            highestJoint[index] = std::max(highestJoint[index], static_cast<int>(influence.joints[k]));
                        }
                    }
                }
                if (attributeAccessor(primitive.attributes, "JOINTS_1") >= 0 ||
                    attributeAccessor(primitive.attributes, "WEIGHTS_1") >= 0) {
                    std::cerr << "WARNING: " << owner
                              << " has a second set of joint influences; only JOINTS_0 and WEIGHTS_0 are used"
                              << std::endl;
                }
            }
            deformation.targets = readTargets(model, primitive, vertexCount, owner, deltaBudget);
            // Comes after the influences and targets are stored, because it is handed the
            // deformation together with the primitive's vertices as they are at rest.
            measureDeformationReach(scene.vertices.data() + scene.primitives[index].vertexOffset, deformation);
            any = any || !deformation.influences.empty() || !deformation.targets.empty();
        }
    }
    // Leaves the skins in place but the deformation and instance lists empty, as cleared at the
    // start.
    if (!any) {
        return;
    }

    for (size_t n = 0; n < model.nodes.size(); ++n) {
        const tinygltf::Node& node = model.nodes[n];
        if (node.mesh < 0 || scene.nodeFirstInstance[n] < 0) {
            continue; // no instances: outside the default scene
        }
        // A node's instances lie next to each other, one per primitive of its mesh: with first
        // instance 7 and three primitives they are 7, 8 and 9.
        const auto first = static_cast<size_t>(scene.nodeFirstInstance[n]);
        const size_t count = meshPrimitiveIndices[static_cast<size_t>(node.mesh)].size();
        for (size_t j = 0; j < count; ++j) {
            const uint32_t instance = static_cast<uint32_t>(first + j);
            const uint32_t primitive = scene.instances[instance].primitiveIndex;
            const PrimitiveDeformation& deformation = deformations[primitive];
            // Decided per primitive: one mesh may mix primitives with and without influences, and
            // a mesh with influences may hang on a node without a skin.
            const bool skinned = node.skin >= 0 && !deformation.influences.empty();
            if (!skinned && deformation.targets.empty()) {
                continue;
            }
            if (skinned) {
                const size_t jointCount = scene.skins[static_cast<size_t>(node.skin)].joints.size();
                // Indices count from zero, so a skin of 20 joints accepts 19 and refuses 20. The
                // test is made per node because different nodes may pair the same mesh with
                // different skins. A primitive without weighted joints has -1 and passes even with
                // an empty skin.
                if (highestJoint[primitive] >= static_cast<int>(jointCount)) {
                    throwInvalidScene("node " + to_string(n) + " skins mesh " + to_string(node.mesh) + " with skin " +
                                      to_string(node.skin) + " of " + to_string(jointCount) +
                                      " joints, but a vertex names joint " + to_string(highestJoint[primitive]));
                }
            }
            DeformedInstance deformed;
            deformed.instance = instance;
            deformed.node = static_cast<uint32_t>(n);
            // -1 marks an instance that is only morphed, even if its node names a skin.
            deformed.skin = skinned ? node.skin : -1;
            deformed.weights = scene.nodes[n].restWeights;
            scene.deformedInstances.push_back(std::move(deformed));
        }
    }
    // Moved only now because the loop above still reads it. The two calls below work on the scene,
    // so its skins, deformations and deformed instances are stored first.
    scene.primitiveDeformations = std::move(deformations);
    placeJoints(nodeWorldMatrices, scene);
    attachDeformedInstances(scene);
}
