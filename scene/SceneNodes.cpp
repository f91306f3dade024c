// Node side of SceneLoader::load: rest transforms, instances, camera, lights, sky sphere.
#include <utility>

#include "GltfConventions.h"
#include "SceneLoader.h"

namespace {

const char* const SKY_SPHERE_NODE_NAME = "__SkySphere__";

} // namespace

void SceneLoader::computeNodeWorldMatrices(const tinygltf::Model& model)
{
    const size_t count = model.nodes.size();
    nodeWorldMatrices.assign(count, identityMatrix());
    std::vector<char> isChild(count, 0);
    for (const tinygltf::Node& node : model.nodes) {
        for (int child : node.children) {
            if (child >= 0 && static_cast<size_t>(child) < count) {
                isChild[static_cast<size_t>(child)] = 1;
            }
        }
    }
    // Depth first with an explicit stack: deep hierarchies must not exhaust the call stack.
    // The model has been checked to be a forest, so every node is visited once.
    std::vector<std::pair<size_t, Mat4>> stack;
    for (size_t root = 0; root < count; ++root) {
        if (isChild[root]) {
            continue;
        }
        stack.emplace_back(root, identityMatrix());
        while (!stack.empty()) {
            auto [n, parentWorld] = stack.back();
            stack.pop_back();
            nodeWorldMatrices[n] = multiply(parentWorld, nodeLocalMatrix(model.nodes[n]));
            const std::vector<int>& children = model.nodes[n].children;
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                stack.emplace_back(static_cast<size_t>(*it), nodeWorldMatrices[n]);
            }
        }
    }
}

void SceneLoader::processNodes(const tinygltf::Model& model, Scene& scene)
{
    scene.pointLights.clear();
    scene.spotLights.clear();
    scene.instances.clear();
    scene.nodeFirstInstance.assign(model.nodes.size(), -1);

    int cameraNode = -1;
    bool haveSun = false;
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const tinygltf::Node& node = model.nodes[i];
        int nodeIndex = static_cast<int>(i);
        if (node.mesh >= 0) {
            createInstances(model, nodeIndex, scene);
        }
        if (node.camera >= 0) {
            cameraNode = nodeIndex; // the last camera node wins
        }
        int light = nodeLightIndex(node);
        if (light >= 0) {
            loadLight(model, nodeIndex, light, scene);
            haveSun = haveSun || model.lights[static_cast<size_t>(light)].type == "directional";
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

    // The camera's far plane may depend on where all instances are, so it comes last.
    if (cameraNode >= 0) {
        const tinygltf::Camera& camera = model.cameras[static_cast<size_t>(model.nodes[static_cast<size_t>(cameraNode)].camera)];
        SceneBounds bounds = cameraNeedsBounds(camera) ? computeSceneBounds(scene) : SceneBounds{};
        applyGltfCamera(camera, nodeWorldMatrices[static_cast<size_t>(cameraNode)], bounds, scene.camera);
    } else {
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
    instance.model = nodeWorldMatrices[static_cast<size_t>(nodeIndex)];
    instance.inverseModel = inverse(instance.model);
    for (uint32_t primitive : meshPrimitiveIndices[static_cast<size_t>(node.mesh)]) {
        instance.primitiveIndex = primitive;
        scene.instances.push_back(instance);
    }
}

void SceneLoader::loadLight(const tinygltf::Model& model, int nodeIndex, int lightIndex, Scene& scene)
{
    const tinygltf::Node& node = model.nodes[static_cast<size_t>(nodeIndex)];
    const tinygltf::Light& light = model.lights[static_cast<size_t>(lightIndex)];
    const Mat4& world = nodeWorldMatrices[static_cast<size_t>(nodeIndex)];
    Vec3 position = matrixTranslation(world);
    if (light.type == "directional") {
        scene.sunDirection = towardLight(world);
        scene.sunIntensity = static_cast<float>(light.intensity / 50000.0);
        scene.sunColor = lightColor(light);
        scene.sunPadding = 0.0f;
    } else if (light.type == "point") {
        PointLight point;
        point.position = position;
        point.intensity = static_cast<float>(light.intensity / 500.0);
        point.color = lightColor(light);
        point.range = pointLightRange(light);
        point.castsShadows = readLightNodeFlag(node.extras, "castsShadows");
        point.animated = readLightNodeFlag(node.extras, "animated");
        scene.pointLights.push_back(point);
    } else if (light.type == "spot") {
        SpotLight spot;
        spot.position = position;
        spot.intensity = static_cast<float>(light.intensity / 500.0);
        spot.direction = towardLight(world);
        spot.innerConeAngle = static_cast<float>(light.spot.innerConeAngle);
        spot.color = lightColor(light);
        spot.outerConeAngle = static_cast<float>(light.spot.outerConeAngle);
        spot.castsShadows = readLightNodeFlag(node.extras, "castsShadows");
        spot.animated = readLightNodeFlag(node.extras, "animated");
        scene.spotLights.push_back(spot);
    }
}
