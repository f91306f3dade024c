/*
 * Turns node world matrices into the positions the renderer uses for instances, cameras and
 * lights. worldMatrices combines the local matrices down the hierarchy, and the place functions
 * then copy the results into the scene's records. Instances must be placed before cameras, because
 * a far plane may come from the scene bounds, which are built from instance matrices. The
 * remaining functions choose between cameras or supply a default camera and sun.
 */
#include "ScenePlacement.h"

#include <algorithm>
#include <cmath>

namespace {

float farPlaneFor(const SceneBounds& bounds, Vec3 eye, float znear)
{
    float farthest = 0.0f;
    if (!bounds.empty) {
        for (int i = 0; i < 8; ++i) {
            // The point of a box farthest from the eye is a corner, so eight distances are enough.
            farthest = std::max(farthest, length(boxCorner(bounds.min, bounds.max, i) - eye));
        }
    }
    // An empty scene, an eye exactly on a single-point box or an infinite distance falls back to
    // 1000, giving a far plane of 1100 unless the near plane demands more.
    if (!(farthest > 0.0f) || !std::isfinite(farthest)) {
        farthest = 1000.0f;
    }
    // The tenth on top keeps the farthest corner inside the view (100 becomes 110), and twice
    // znear keeps the far plane beyond a positive near plane.
    return std::max(farthest * 1.1f, znear * 2.0f);
}

// The record of the next light of a kind: the existing one, one appended with its node's
// flags, or none.
template <typename Record>
Record* nextLightRecord(std::vector<Record>& records, size_t index, const SceneNode& node, bool appendMissing)
{
    // Flags are copied only when a record is appended; placeLights does not rewrite them on later
    // calls. The returned pointer is good only until the next append, which may move the list.
    if (index == records.size() && appendMissing) {
        Record added;
        added.castsShadows = node.lightCastsShadows;
        added.animated = node.lightAnimated;
        records.push_back(added);
    }
    return index < records.size() ? &records[index] : nullptr;
}

} // namespace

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
        // Unlike modelBounds, this counts the sky sphere as well, so far planes derived from it
        // reach the sky.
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

void worldMatrices(const Scene& scene, const std::vector<Mat4>& local, std::vector<Mat4>& world)
{
    world.assign(scene.nodes.size(), identityMatrix());
    // The order must list each parent before its children, as the parent's world matrix is read
    // here. Nodes missing from the list keep the identity.
    for (const HierarchyStep& step : scene.hierarchyOrder) {
        // The conditional produces a temporary copy whose life the reference extends, so it stays
        // valid through the multiplication.
        const Mat4& parent = step.parent == NO_PARENT ? identityMatrix() : world[step.parent];
        world[step.node] = multiply(parent, local[step.node]);
    }
}

void placeInstances(const std::vector<Mat4>& world, Scene& scene)
{
    const size_t nodes = std::min(scene.nodes.size(), scene.nodeFirstInstance.size());
    for (size_t i = 0; i < nodes; ++i) {
        const uint32_t count = scene.nodes[i].instanceCount;
        if (count == 0 || scene.nodeFirstInstance[i] < 0) {
            continue;
        }
        const auto first = static_cast<size_t>(scene.nodeFirstInstance[i]);
        // The inverse is computed once per node because all its instances share one matrix.
        const Mat4 inverseWorld = inverse(world[i]);
        // A node whose run starts at 5 with a count of 3 updates instances 5 to 7; the second test
        // stops at the end of the list if the count reaches past it.
        for (size_t j = 0; j < count && first + j < scene.instances.size(); ++j) {
            scene.instances[first + j].model = world[i];
            scene.instances[first + j].inverseModel = inverseWorld;
        }
    }
}

bool placeCamera(const std::vector<Mat4>& world, Scene& scene)
{
    const bool needsBounds = std::any_of(scene.cameras.begin(), scene.cameras.end(),
                                         [](const FileCamera& camera) { return camera.lens.needsBounds; });
    // The bounds walk over all instances is skipped when no lens asks for it.
    const SceneBounds bounds = needsBounds ? computeSceneBounds(scene) : SceneBounds{};
    // Every camera is placed, not just the followed one, so followCamera can switch by copying. On
    // a false return scene.camera is left unchanged for the caller to fill.
    for (FileCamera& camera : scene.cameras) {
        applyCameraLens(camera.lens, world[camera.node], bounds, camera.placed);
    }
    if (scene.followedCamera < 0 || static_cast<size_t>(scene.followedCamera) >= scene.cameras.size()) {
        return false;
    }
    scene.camera = scene.cameras[static_cast<size_t>(scene.followedCamera)].placed;
    return true;
}

bool followCamera(Scene& scene, size_t index)
{
    if (index >= scene.cameras.size()) {
        return false;
    }
    scene.followedCamera = static_cast<int32_t>(index);
    scene.camera = scene.cameras[index].placed;
    return true;
}

int32_t pathCamera(const Scene& scene)
{
    // The first camera on a path wins; -1 means there is none.
    for (size_t i = 0; i < scene.cameras.size(); ++i) {
        if (scene.cameras[i].onPath) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void applyCameraLens(const CameraLens& lens, const Mat4& transform, const SceneBounds& bounds, SceneCamera& camera)
{
    camera.transform = transform;
    camera.yfov = lens.yfov;
    camera.aspectRatio = lens.aspectRatio;
    camera.znear = lens.znear;
    camera.zfar = lens.farFromBounds ? farPlaneFor(bounds, matrixTranslation(transform), lens.znear) : lens.zfar;
}

// Point and spot lights are matched to records by counting each kind in node order. The same nodes
// therefore reach the same records on each call, as long as the order of lights is unchanged. With
// appendMissing false, a light without a record is skipped. Returns whether a directional light
// was found.
bool placeLights(const std::vector<Mat4>& world, Scene& scene, bool appendMissing)
{
    bool sun = false;
    size_t pointIndex = 0;
    size_t spotIndex = 0;
    for (size_t i = 0; i < scene.nodes.size(); ++i) {
        const SceneNode& node = scene.nodes[i];
        if (node.light < 0) {
            continue;
        }
        const LightSource& light = scene.lights[static_cast<size_t>(node.light)];
        const Mat4& w = world[i];
        if (light.type == LightType::Directional) {
            // The scene holds one sun, so with several directional lights the last in node order
            // is kept.
            scene.sunDirection = towardLight(w);
            scene.sunIntensity = static_cast<float>(light.intensity / SUN_LUX_PER_UNIT);
            scene.sunColor = light.color;
            scene.sunPadding = 0.0f;
            sun = true;
        } else if (light.type == LightType::Point) {
            if (PointLight* point = nextLightRecord(scene.pointLights, pointIndex++, node, appendMissing)) {
                point->position = matrixTranslation(w);
                point->intensity = static_cast<float>(light.intensity / PUNCTUAL_CANDELA_PER_UNIT);
                point->color = light.color;
                point->range = light.range;
                point->pad0 = point->pad1 = 0;
            }
        } else if (light.type == LightType::Spot) {
            if (SpotLight* spot = nextLightRecord(scene.spotLights, spotIndex++, node, appendMissing)) {
                spot->position = matrixTranslation(w);
                spot->intensity = static_cast<float>(light.intensity / PUNCTUAL_CANDELA_PER_UNIT);
                spot->direction = towardLight(w);
                spot->innerConeAngle = light.innerConeAngle;
                spot->color = light.color;
                spot->outerConeAngle = light.outerConeAngle;
                spot->range = light.range;
                spot->pad1 = 0;
            }
        }
    }
    return sun;
}

SceneCamera defaultCamera(const SceneBounds& bounds)
{
    Vec3 centre{0.0f, 0.0f, 0.0f};
    float radius = 1.0f;
    if (!bounds.empty) {
        centre = (bounds.min + bounds.max) * 0.5f;
        // Half the box diagonal is the radius of the sphere around it; the floor keeps a
        // single-point scene from giving zero distance and equal clip planes.
        radius = std::max(length(bounds.max - bounds.min) * 0.5f, 1e-3f);
    }
    SceneCamera camera;
    camera.yfov = DEFAULT_CAMERA_YFOV;
    camera.aspectRatio = DEFAULT_CAMERA_ASPECT;
    // Far enough back that the bounding sphere fits the vertical field of view.
    float distance = radius / std::sin(DEFAULT_CAMERA_YFOV * 0.5f) * 1.05f;
    // The eye sits above the centre on its +Z side.
    Vec3 eye = centre + normalizeOr({0.0f, 0.5f, 1.0f}, {0.0f, 0.0f, 1.0f}) * distance;
    // The near plane lies halfway to the sphere, and the far plane well behind it. For radius 1
    // and a 60 degree view, distance is 2.1, znear 0.55 and zfar 4.65.
    camera.znear = std::max((distance - radius) * 0.5f, radius * 1e-3f);
    camera.zfar = (distance + radius) * 1.5f;
    camera.transform = lookAtCameraToWorld(eye, centre, {0.0f, 1.0f, 0.0f});
    return camera;
}

void setDefaultSun(Scene& scene)
{
    // Points from the scene toward the sun, as towardLight does; normalised it is about (0.36,
    // 0.89, 0.27).
    scene.sunDirection = normalizeOr({0.4f, 1.0f, 0.3f}, {0.0f, 1.0f, 0.0f});
    scene.sunIntensity = 1.0f; // a 50000 lux sun
    scene.sunColor = {1.0f, 1.0f, 1.0f};
    scene.sunPadding = 0.0f;
}

Vec3 towardLight(const Mat4& world)
{
    // A glTF light shines along its local -Z, so the axis is negated to point back at the source:
    // an unrotated light gives (0, 0, 1). Normalising removes node scale, and a collapsed axis
    // yields straight up.
    Vec3 axis = transformDirection(world, {0.0f, 0.0f, -1.0f});
    return normalizeOr(-axis, {0.0f, 1.0f, 0.0f});
}
