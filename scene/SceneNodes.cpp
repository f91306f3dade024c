// Node side of SceneLoader::load: the compiled hierarchy, rest transforms, instances, camera,
// lights, sky sphere.
#include <string>

#include "GltfConventions.h"
#include "SceneLoader.h"
#include "ScenePlacement.h"

namespace {

// The sky is picked out by exact node name; processNodes compares it only for shown nodes that
// have a mesh.
const char* const SKY_SPHERE_NODE_NAME = "__SkySphere__";

// The pose animation starts from. A matrix is decomposed into translation, rotation and a
// per-axis scale (a zero axis counts as 1); the rotation is normalised either way.
NodePose restPose(const tinygltf::Node& node)
{
    // Parts the node leaves out keep the defaults of NodePose, since the branches below write only
    // what they find.
    NodePose pose;
    // A full matrix takes precedence over separate translation, rotation and scale. glTF stores it
    // column by column, as Mat4 does, so elements copy across by index.
    if (node.matrix.size() == 16) {
        Mat4 m;
        for (size_t i = 0; i < 16; ++i) {
            m[i] = static_cast<float>(node.matrix[i]);
        }
        pose.translation = matrixTranslation(m);
        float scales[3];
        for (int k = 0; k < 3; ++k) {
            // The length of column k is the scale along axis k: a column (0, 3, 0) gives scale 3
            // and leaves (0, 1, 0) for the rotation. Counting a zero length as 1 keeps the
            // division below from producing NaN.
            float len = length(Vec3{m[k * 4 + 0], m[k * 4 + 1], m[k * 4 + 2]});
            scales[k] = len == 0.0f ? 1.0f : len;
        }
        pose.scale = {scales[0], scales[1], scales[2]};
        Mat4 rotation = m;
        for (int k = 0; k < 3; ++k) {
            for (int row = 0; row < 3; ++row) {
                rotation[k * 4 + row] /= scales[k];
            }
        }
        // The quaternion formula expects a pure rotation, so the scale has to be divided out of
        // the columns first.
        pose.rotation = quatFromRotationMatrix(rotation);
    } else {
        if (node.translation.size() == 3) {
            pose.translation = {static_cast<float>(node.translation[0]), static_cast<float>(node.translation[1]),
                                static_cast<float>(node.translation[2])};
        }
        if (node.rotation.size() == 4) {
            pose.rotation = {static_cast<float>(node.rotation[0]), static_cast<float>(node.rotation[1]),
                             static_cast<float>(node.rotation[2]), static_cast<float>(node.rotation[3])};
        }
        if (node.scale.size() == 3) {
            pose.scale = {static_cast<float>(node.scale[0]), static_cast<float>(node.scale[1]),
                          static_cast<float>(node.scale[2])};
        }
    }
    // This also turns an all-zero quaternion into the identity, so later code gets a usable
    // rotation.
    pose.rotation = normalizeQuat(pose.rotation);
    return pose;
}

} // namespace

// First of the two node passes. It fills shownNodes and nodeWorldMatrices, which processNodes
// reads, so it has to run before it. Per-node lists are indexed by the glTF node index.
void SceneLoader::compileNodes(const tinygltf::Model& model, Scene& scene)
{
    // One compiled light per file light, in the same order, so a node's light index is valid in
    // both lists.
    scene.lights.clear();
    for (const tinygltf::Light& light : model.lights) {
        scene.lights.push_back(compileLight(light));
    }
    // Nodes outside the default scene keep their place in the hierarchy (a joint or an
    // animation may name them) but show nothing: no instance, light or camera.
    shownNodes = defaultSceneNodes(model);
    scene.nodes.assign(model.nodes.size(), {});
    std::vector<Mat4> local(model.nodes.size());
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const tinygltf::Node& node = model.nodes[i];
        SceneNode& compiled = scene.nodes[i];
        compiled.name = node.name;
        compiled.rest = restPose(node);
        const bool shown = shownNodes[i] != 0;
        // Each primitive of the mesh becomes one instance. A hidden node or a mesh index out of
        // range leaves the count at its default.
        if (shown && node.mesh >= 0 && static_cast<size_t>(node.mesh) < model.meshes.size()) {
            compiled.instanceCount =
                static_cast<uint32_t>(model.meshes[static_cast<size_t>(node.mesh)].primitives.size());
        }
        const int light = nodeLightIndex(node);
        if (shown && light >= 0 && static_cast<size_t>(light) < model.lights.size()) {
            compiled.light = light;
            // The flags are kept on the node because the point and spot records do not exist yet;
            // nextLightRecord copies them when it appends one.
            compiled.lightCastsShadows = readLightNodeFlag(node.extras, "castsShadows");
            compiled.lightAnimated = readLightNodeFlag(node.extras, "animated");
        }
        compiled.restWeights = restMorphWeights(model, node);
        local[i] = nodeLocalMatrix(node);
    }
    scene.hierarchyOrder = hierarchyOrder(model);
    // Cameras are appended in node order. If none qualifies, followedCamera below becomes 0 - 1 =
    // -1, which placeCamera reports as having no camera to follow.
    scene.cameras.clear();
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const int camera = model.nodes[i].camera;
        if (!shownNodes[i] || camera < 0 || static_cast<size_t>(camera) >= model.cameras.size()) {
            continue;
        }
        FileCamera compiled;
        compiled.node = static_cast<uint32_t>(i);
        // An unnamed camera is numbered by its place in this list: with two already added it
        // becomes "camera 2".
        compiled.name =
            model.nodes[i].name.empty() ? "camera " + std::to_string(scene.cameras.size()) : model.nodes[i].name;
        compiled.lens = compileCameraLens(model.cameras[static_cast<size_t>(camera)]);
        scene.cameras.push_back(std::move(compiled));
    }
    // The last camera node wins, as it always has.
    scene.followedCamera = static_cast<int32_t>(scene.cameras.size()) - 1;
    // Needs hierarchyOrder and all local matrices to be complete.
    worldMatrices(scene, local, nodeWorldMatrices);
}

// Second pass: creates the instances, then places them, the lights and the cameras from the
// matrices compileNodes left behind. Primitives, materials and textures must already be loaded, as
// the sky lookup indexes them.
void SceneLoader::processNodes(const tinygltf::Model& model, Scene& scene)
{
    scene.pointLights.clear();
    scene.spotLights.clear();
    scene.instances.clear();
    // -1 marks a node without instances, which placeInstances skips.
    scene.nodeFirstInstance.assign(model.nodes.size(), -1);

    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const tinygltf::Node& node = model.nodes[i];
        if (!shownNodes[i]) {
            continue;
        }
        if (node.mesh >= 0) {
            createInstances(model, static_cast<int>(i), scene);
        }
        if (node.mesh >= 0 && node.name == SKY_SPHERE_NODE_NAME) {
            const std::vector<uint32_t>& primitives = meshPrimitiveIndices[static_cast<size_t>(node.mesh)];
            if (!primitives.empty()) {
                // Only the first primitive of the mesh serves as the sky. If several shown nodes
                // carry the name, the last one with primitives wins.
                scene.skyPrimitiveIndex = static_cast<int32_t>(primitives[0]);
                scene.skyTextureIndex = -1;
                int material = model.meshes[static_cast<size_t>(node.mesh)].primitives[0].material;
                if (material >= 0) {
                    // The sky shows its material's emissive picture.
                    scene.skyTextureIndex = scene.materials[static_cast<size_t>(material)].emissiveTexture;
                    if (scene.skyTextureIndex >= 0) {
                        // The bit is added to the existing roles, so a texture that is also used
                        // elsewhere keeps its other uses.
                        scene.textures[static_cast<size_t>(scene.skyTextureIndex)].roles |= 1u << TEXTURE_ROLE_SKY;
                    }
                }
            }
        }
    }

    // Instances come first because scene bounds are computed from their model matrices. Passing
    // true to placeLights lets it append records to the lists cleared above.
    placeInstances(nodeWorldMatrices, scene);
    const bool haveSun = placeLights(nodeWorldMatrices, scene, true);
    // The cameras' far planes may depend on where all instances are, so they come last.
    if (!placeCamera(nodeWorldMatrices, scene)) {
        scene.camera = defaultCamera(computeSceneBounds(scene));
    }
    if (!haveSun) {
        setDefaultSun(scene);
    }
}

void SceneLoader::createInstances(const tinygltf::Model& model, int nodeIndex, Scene& scene)
{
    const tinygltf::Node& node = model.nodes[static_cast<size_t>(nodeIndex)];
    // Recorded before anything is appended, so the node's instances form one run: with 10
    // instances present and 3 primitives, the run starts at 10 and ends at 12. Their matrices are
    // written later by placeInstances.
    scene.nodeFirstInstance[static_cast<size_t>(nodeIndex)] = static_cast<int32_t>(scene.instances.size());

    // One instance is filled in and copied per primitive, so the flags are shared and only
    // primitiveIndex differs.
    MeshInstance instance;
    instance.reflective = 0;
    instance.castsShadows = 0;
    instance.receivesLighting = 1;
    instance.animated = 0;
    readExtrasFlag(node.extras, "reflective", instance.reflective);
    readExtrasFlag(node.extras, "castsShadows", instance.castsShadows);
    readExtrasFlag(node.extras, "receivesLighting", instance.receivesLighting);
    readExtrasFlag(node.extras, "animated", instance.animated);
    for (uint32_t primitive : meshPrimitiveIndices[static_cast<size_t>(node.mesh)]) {
        instance.primitiveIndex = primitive;
        scene.instances.push_back(instance);
    }
}
