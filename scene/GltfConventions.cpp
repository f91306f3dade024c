#include "GltfConventions.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float DEFAULT_ASPECT_RATIO = 16.0f / 9.0f;
constexpr float DEFAULT_YFOV = 0.785398163f; // 45 degrees

const tinygltf::Value* extrasEntry(const tinygltf::Value& extras, const char* key)
{
    if (!extras.IsObject() || !extras.Has(key)) {
        return nullptr;
    }
    return &extras.Get(key);
}

// Newer tinygltf versions parse the light reference into Node::light.
template <typename N>
int lightField(const N& node)
{
    if constexpr (requires { node.light; }) {
        return node.light;
    } else {
        return -1;
    }
}

float farPlaneFor(const SceneBounds& bounds, Vec3 eye, float znear)
{
    float farthest = 0.0f;
    if (!bounds.empty) {
        for (int i = 0; i < 8; ++i) {
            farthest = std::max(farthest, length(boxCorner(bounds.min, bounds.max, i) - eye));
        }
    }
    if (!(farthest > 0.0f) || !std::isfinite(farthest)) {
        farthest = 1000.0f;
    }
    return std::max(farthest * 1.1f, znear * 2.0f);
}

} // namespace

void readExtrasFlag(const tinygltf::Value& extras, const char* key, int32_t& field)
{
    const tinygltf::Value* v = extrasEntry(extras, key);
    if (v == nullptr) {
        return;
    }
    if (v->IsBool()) {
        field = v->Get<bool>() ? 1 : 0;
    } else if (v->IsInt()) {
        field = v->Get<int>() != 0 ? 1 : 0;
    } else if (v->IsReal()) {
        // Truncation toward zero is non-zero exactly when |x| >= 1 (no out-of-range cast).
        field = std::fabs(v->Get<double>()) >= 1.0 ? 1 : 0;
    }
}

int32_t readLightNodeFlag(const tinygltf::Value& extras, const char* key)
{
    const tinygltf::Value* v = extrasEntry(extras, key);
    if (v == nullptr) {
        return 0;
    }
    if (v->IsBool()) {
        return v->Get<bool>() ? 1 : 0;
    }
    if (v->IsInt()) {
        return v->Get<int>();
    }
    return 0;
}

int nodeLightIndex(const tinygltf::Node& node)
{
    int field = lightField(node);
    if (field >= 0) {
        return field;
    }
    auto it = node.extensions.find("KHR_lights_punctual");
    if (it == node.extensions.end()) {
        return -1;
    }
    const tinygltf::Value& ext = it->second;
    if (!ext.IsObject() || !ext.Has("light")) {
        return INVALID_LIGHT_REFERENCE;
    }
    const tinygltf::Value& light = ext.Get("light");
    if (!light.IsInt() || light.Get<int>() < 0) {
        return INVALID_LIGHT_REFERENCE;
    }
    return light.Get<int>();
}

Vec3 lightColor(const tinygltf::Light& light)
{
    if (light.color.size() != 3) {
        return {1.0f, 1.0f, 1.0f};
    }
    return {static_cast<float>(light.color[0]), static_cast<float>(light.color[1]), static_cast<float>(light.color[2])};
}

float pointLightRange(const tinygltf::Light& light)
{
    if (static_cast<float>(light.range) > 0.0f) {
        return static_cast<float>(light.range);
    }
    return static_cast<float>(2.0 * std::sqrt(light.intensity));
}

SceneBounds computeSceneBounds(const Scene& scene)
{
    SceneBounds bounds;
    for (const MeshInstance& instance : scene.instances) {
        if (instance.primitiveIndex >= scene.primitives.size()) {
            continue;
        }
        const MeshPrimitive& primitive = scene.primitives[instance.primitiveIndex];
        if (primitive.vertexCount == 0) {
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            Vec3 p = transformPoint(instance.model, boxCorner(primitive.boundsMin, primitive.boundsMax, i));
            if (bounds.empty) {
                bounds.min = bounds.max = p;
                bounds.empty = false;
            }
            bounds.min = componentMin(bounds.min, p);
            bounds.max = componentMax(bounds.max, p);
        }
    }
    return bounds;
}

bool cameraNeedsBounds(const tinygltf::Camera& gltfCamera)
{
    if (gltfCamera.type == "orthographic") {
        return !(gltfCamera.orthographic.zfar > gltfCamera.orthographic.znear);
    }
    return !(gltfCamera.perspective.zfar > 0.0);
}

void applyGltfCamera(const tinygltf::Camera& gltfCamera, const Mat4& transform, const SceneBounds& bounds,
                     SceneCamera& camera)
{
    camera.transform = transform;
    Vec3 eye = matrixTranslation(transform);
    if (gltfCamera.type == "orthographic") {
        const tinygltf::OrthographicCamera& o = gltfCamera.orthographic;
        float xmag = std::fabs(static_cast<float>(o.xmag));
        float ymag = std::fabs(static_cast<float>(o.ymag));
        float znear = static_cast<float>(o.znear);
        float zfar = static_cast<float>(o.zfar);
        float middle = (znear + zfar) * 0.5f;
        if (!(middle > 0.0f)) {
            middle = 1.0f;
        }
        camera.aspectRatio = xmag > 0.0f && ymag > 0.0f ? xmag / ymag : DEFAULT_ASPECT_RATIO;
        camera.yfov = ymag > 0.0f ? 2.0f * std::atan(ymag / middle) : DEFAULT_YFOV;
        camera.znear = znear > 0.0f ? znear : middle * 0.01f;
        camera.zfar = zfar > camera.znear ? zfar : farPlaneFor(bounds, eye, camera.znear);
        return;
    }
    const tinygltf::PerspectiveCamera& p = gltfCamera.perspective;
    camera.yfov = static_cast<float>(p.yfov);
    camera.aspectRatio = p.aspectRatio > 0.0 ? static_cast<float>(p.aspectRatio) : DEFAULT_ASPECT_RATIO;
    camera.znear = static_cast<float>(p.znear);
    camera.zfar = p.zfar > 0.0 ? static_cast<float>(p.zfar) : farPlaneFor(bounds, eye, camera.znear);
}

SceneCamera defaultCamera(const SceneBounds& bounds)
{
    Vec3 centre{0.0f, 0.0f, 0.0f};
    float radius = 1.0f;
    if (!bounds.empty) {
        centre = (bounds.min + bounds.max) * 0.5f;
        radius = std::max(length(bounds.max - bounds.min) * 0.5f, 1e-3f);
    }
    SceneCamera camera;
    camera.yfov = DEFAULT_YFOV;
    camera.aspectRatio = DEFAULT_ASPECT_RATIO;
    // Far enough back that the bounding sphere fits the vertical field of view.
    float distance = radius / std::sin(DEFAULT_YFOV * 0.5f) * 1.05f;
    Vec3 eye = centre + normalizeOr({0.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 1.0f}) * distance;
    camera.znear = std::max((distance - radius) * 0.5f, radius * 1e-3f);
    camera.zfar = (distance + radius) * 1.5f;
    camera.transform = lookAtCameraToWorld(eye, centre, {0.0f, 1.0f, 0.0f});
    return camera;
}

void setDefaultSun(Scene& scene)
{
    scene.sunDirection = normalizeOr({0.4f, 1.0f, 0.3f}, {0.0f, 1.0f, 0.0f});
    scene.sunIntensity = 1.0f; // a 50000 lux sun
    scene.sunColor = {1.0f, 1.0f, 1.0f};
    scene.sunPadding = 0.0f;
}

Vec3 towardLight(const Mat4& world)
{
    Vec3 axis = transformDirection(world, {0.0f, 0.0f, -1.0f});
    return normalizeOr(-axis, {0.0f, 1.0f, 0.0f});
}

Mat4 nodeLocalMatrix(const tinygltf::Node& node)
{
    if (node.matrix.size() == 16) {
        Mat4 m;
        for (size_t i = 0; i < 16; ++i) {
            m[i] = static_cast<float>(node.matrix[i]);
        }
        return m;
    }
    Vec3 t{0.0f, 0.0f, 0.0f};
    Vec4 r{0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 s{1.0f, 1.0f, 1.0f};
    if (node.translation.size() == 3) {
        t = {static_cast<float>(node.translation[0]), static_cast<float>(node.translation[1]),
             static_cast<float>(node.translation[2])};
    }
    if (node.rotation.size() == 4) {
        r = {static_cast<float>(node.rotation[0]), static_cast<float>(node.rotation[1]),
             static_cast<float>(node.rotation[2]), static_cast<float>(node.rotation[3])};
    }
    if (node.scale.size() == 3) {
        s = {static_cast<float>(node.scale[0]), static_cast<float>(node.scale[1]), static_cast<float>(node.scale[2])};
    }
    return composeTRS(t, r, s);
}

size_t morphTargetCount(const tinygltf::Model& model, int mesh)
{
    if (mesh < 0 || static_cast<size_t>(mesh) >= model.meshes.size()) {
        return 0;
    }
    const auto& primitives = model.meshes[static_cast<size_t>(mesh)].primitives;
    return primitives.empty() ? 0 : primitives[0].targets.size();
}

std::vector<float> restMorphWeights(const tinygltf::Model& model, const tinygltf::Node& node)
{
    const size_t count = morphTargetCount(model, node.mesh);
    if (count == 0) {
        return {};
    }
    const std::vector<double>& given =
        !node.weights.empty() ? node.weights : model.meshes[static_cast<size_t>(node.mesh)].weights;
    std::vector<float> weights(count, 0.0f);
    for (size_t t = 0; t < count && t < given.size(); ++t) {
        weights[t] = static_cast<float>(given[t]);
    }
    return weights;
}
