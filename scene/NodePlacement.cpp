/*
 * Turns a glTF node hierarchy into world matrices and writes them into the scene's instances,
 * camera and lights. Local matrices are multiplied down a parent-first walk, and the resulting
 * array, indexed by node, is what the placing functions read. They visit nodes in index order, not
 * walk order, and find existing records by position, so repeated calls must see the same model.
 * Instances have to be placed before the camera, whose lens may be fitted to the scene's bounds.
 */
#include "NodePlacement.h"

#include "GltfConventions.h"

namespace {

// The record of the next light of a kind: the existing one, one appended with the flags of
// its node's extras, or none.
template <typename Record>
Record* nextLightRecord(std::vector<Record>& records, size_t index, const tinygltf::Node& node, bool appendMissing)
{
    // Callers count indices up from 0, so an append always lands at the end of the list. The flags
    // are read only here, which is why a record rewritten later keeps its own.
    if (index == records.size() && appendMissing) {
        Record added;
        added.castsShadows = readLightNodeFlag(node.extras, "castsShadows");
        added.animated = readLightNodeFlag(node.extras, "animated");
        records.push_back(added);
    }
    // The pointer holds only until the next append, which may move the list's storage.
    return index < records.size() ? &records[index] : nullptr;
}

} // namespace

std::vector<HierarchyStep> hierarchyOrder(const tinygltf::Model& model, size_t* revisits)
{
    // Nodes in a cycle that no root leads to are never entered, so they appear neither in the
    // order nor in the count of revisits.
    const size_t count = model.nodes.size();
    std::vector<char> isChild(count, 0);
    for (const tinygltf::Node& node : model.nodes) {
        for (int child : node.children) {
            if (child >= 0 && static_cast<size_t>(child) < count) {
                isChild[static_cast<size_t>(child)] = 1;
            }
        }
    }
    std::vector<HierarchyStep> order;
    order.reserve(count);
    std::vector<char> entered(count, 0);
    std::vector<HierarchyStep> stack;
    size_t skipped = 0;
    for (size_t root = 0; root < count; ++root) {
        if (isChild[root]) {
            continue;
        }
        entered[root] = 1;
        stack.push_back({root, NO_PARENT});
        while (!stack.empty()) {
            // Copied because pop_back destroys the element, and the pushes below may reallocate
            // the stack.
            const HierarchyStep step = stack.back();
            stack.pop_back();
            order.push_back(step);
            const std::vector<int>& children = model.nodes[step.node].children;
            // Pushed in reverse so that the first listed child is popped first.
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                if (*it < 0 || static_cast<size_t>(*it) >= count) {
                    continue;
                }
                const auto child = static_cast<size_t>(*it);
                if (entered[child]) {
                    ++skipped;
                    continue;
                }
                // Marked when pushed, not when popped, so a node cannot wait on the stack twice.
                // If A lists B and C, and B also lists C, then C keeps A as its parent and B's
                // link is the one skipped.
                entered[child] = 1;
                stack.push_back({child, step.node});
            }
        }
    }
    if (revisits != nullptr) {
        *revisits = skipped;
    }
    return order;
}

std::vector<Mat4> worldMatrices(const tinygltf::Model& model, const std::vector<Mat4>& local)
{
    std::vector<Mat4> world(model.nodes.size(), identityMatrix());
    for (const HierarchyStep& step : hierarchyOrder(model)) {
        // The parent's matrix is already final because the walk puts it earlier. For a root the
        // reference keeps the temporary identity alive.
        const Mat4& parent = step.parent == NO_PARENT ? identityMatrix() : world[step.parent];
        world[step.node] = multiply(parent, local[step.node]);
    }
    return world;
}

int cameraNodeIndex(const tinygltf::Model& model)
{
    int cameraNode = -1;
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const int camera = model.nodes[i].camera;
        if (camera >= 0 && static_cast<size_t>(camera) < model.cameras.size()) {
            cameraNode = static_cast<int>(i); // the last camera node wins
        }
    }
    return cameraNode;
}

void placeInstances(const tinygltf::Model& model, const std::vector<Mat4>& world, Scene& scene)
{
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const int mesh = model.nodes[i].mesh;
        if (mesh < 0 || static_cast<size_t>(mesh) >= model.meshes.size() || i >= scene.nodeFirstInstance.size() ||
            scene.nodeFirstInstance[i] < 0) {
            continue;
        }
        // A node's instances are consecutive, one per primitive: first 5 with three primitives
        // covers 5, 6 and 7.
        const auto first = static_cast<size_t>(scene.nodeFirstInstance[i]);
        const size_t primitiveCount = model.meshes[static_cast<size_t>(mesh)].primitives.size();
        const Mat4 inverseWorld = inverse(world[i]);
        for (size_t j = 0; j < primitiveCount && first + j < scene.instances.size(); ++j) {
            scene.instances[first + j].model = world[i];
            scene.instances[first + j].inverseModel = inverseWorld;
        }
    }
}

bool placeCamera(const tinygltf::Model& model, const std::vector<Mat4>& world, Scene& scene)
{
    const int cameraNode = cameraNodeIndex(model);
    if (cameraNode < 0) {
        return false;
    }
    const auto node = static_cast<size_t>(cameraNode);
    // Indexed without a check, since cameraNodeIndex accepts only nodes whose camera exists.
    const tinygltf::Camera& camera = model.cameras[static_cast<size_t>(model.nodes[node].camera)];
    // The bounds are computed only for a lens that needs them.
    const SceneBounds bounds = cameraNeedsBounds(camera) ? computeSceneBounds(scene) : SceneBounds{};
    applyGltfCamera(camera, world[node], bounds, scene.camera);
    return true;
}

bool placeLights(const tinygltf::Model& model, const std::vector<Mat4>& world, Scene& scene, bool appendMissing)
{
    bool sun = false;
    // Each kind has its own count: nodes point, spot, point fill pointLights[0], spotLights[0] and
    // pointLights[1].
    size_t pointIndex = 0;
    size_t spotIndex = 0;
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const tinygltf::Node& node = model.nodes[i];
        const int lightIndex = nodeLightIndex(node);
        if (lightIndex < 0 || static_cast<size_t>(lightIndex) >= model.lights.size()) {
            continue;
        }
        const tinygltf::Light& light = model.lights[static_cast<size_t>(lightIndex)];
        const Mat4& w = world[i];
        if (light.type == "directional") {
            // There is one set of sun fields, so the last directional node in index order wins.
            scene.sunDirection = towardLight(w);
            // 100000 lux is stored as 2.
            scene.sunIntensity = static_cast<float>(light.intensity / SUN_LUX_PER_UNIT);
            scene.sunColor = lightColor(light);
            scene.sunPadding = 0.0f;
            sun = true;
        } else if (light.type == "point") {
            if (PointLight* point = nextLightRecord(scene.pointLights, pointIndex++, node, appendMissing)) {
                point->position = matrixTranslation(w);
                // 250 candela is stored as 0.5.
                point->intensity = static_cast<float>(light.intensity / PUNCTUAL_CANDELA_PER_UNIT);
                point->color = lightColor(light);
                point->range = pointLightRange(light);
                point->pad0 = point->pad1 = 0;
            }
        } else if (light.type == "spot") {
            if (SpotLight* spot = nextLightRecord(scene.spotLights, spotIndex++, node, appendMissing)) {
                spot->position = matrixTranslation(w);
                spot->intensity = static_cast<float>(light.intensity / PUNCTUAL_CANDELA_PER_UNIT);
                spot->direction = towardLight(w);
                spot->innerConeAngle = static_cast<float>(light.spot.innerConeAngle);
                spot->color = lightColor(light);
                spot->outerConeAngle = static_cast<float>(light.spot.outerConeAngle);
                spot->pad0 = spot->pad1 = 0;
            }
        }
    }
    return sun;
}
