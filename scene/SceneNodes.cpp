// Node side of SceneLoader::load: rest transforms, instances, camera, lights, sky sphere.
#include "GltfConventions.h"
#include "NodePlacement.h"
#include "SceneLoader.h"

namespace {

const char* const SKY_SPHERE_NODE_NAME = "__SkySphere__";

} // namespace

void SceneLoader::computeNodeWorldMatrices(const tinygltf::Model& model)
{
    std::vector<Mat4> local(model.nodes.size());
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        local[i] = nodeLocalMatrix(model.nodes[i]);
    }
    nodeWorldMatrices = worldMatrices(model, local);
}

void SceneLoader::processNodes(const tinygltf::Model& model, Scene& scene)
{
    scene.pointLights.clear();
    scene.spotLights.clear();
    scene.instances.clear();
    scene.nodeFirstInstance.assign(model.nodes.size(), -1);

    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const tinygltf::Node& node = model.nodes[i];
        if (node.mesh >= 0) {
            createInstances(model, static_cast<int>(i), scene);
        }
        if (node.mesh >= 0 && node.name == SKY_SPHERE_NODE_NAME) {
            const std::vector<uint32_t>& primitives = meshPrimitiveIndices[static_cast<size_t>(node.mesh)];
            if (!primitives.empty()) {
                scene.skyPrimitiveIndex = static_cast<int32_t>(primitives[0]);
                scene.skyTextureIndex = -1;
                int material = model.meshes[static_cast<size_t>(node.mesh)].primitives[0].material;
                if (material >= 0) {
                    int texture = model.materials[static_cast<size_t>(material)].emissiveTexture.index;
                    auto slot = emissiveTextureSlots.find(texture);
                    if (slot != emissiveTextureSlots.end()) {
                        scene.skyTextureIndex = static_cast<int32_t>(slot->second);
                    }
                }
            }
        }
    }

    placeInstances(model, nodeWorldMatrices, scene);
    const bool haveSun = placeLights(model, nodeWorldMatrices, scene, true);
    // The camera's far plane may depend on where all instances are, so it comes last.
    if (!placeCamera(model, nodeWorldMatrices, scene)) {
        scene.camera = defaultCamera(computeSceneBounds(scene));
    }
    if (!haveSun) {
        setDefaultSun(scene);
    }
}

void SceneLoader::createInstances(const tinygltf::Model& model, int nodeIndex, Scene& scene)
{
    const tinygltf::Node& node = model.nodes[static_cast<size_t>(nodeIndex)];
    scene.nodeFirstInstance[static_cast<size_t>(nodeIndex)] = static_cast<int32_t>(scene.instances.size());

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
