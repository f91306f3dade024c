#include "RayWorkSample.h"

#include "AccelerationInstances.h"

#include <cmath>

#include "constants.h"

namespace {

// RAY_T_MAX of ray_queries.glsl: the far end of rays that should escape the scene.
constexpr float RAY_T_MAX = 1.0e5f;

bool isSky(const Scene& scene, const MeshInstance& instance)
{
    return scene.skyPrimitiveIndex >= 0 && instance.primitiveIndex == static_cast<uint32_t>(scene.skyPrimitiveIndex);
}

// candidateBlocks of ray_queries.glsl for shadow rays, alpha aside: emitters and the sky
// let the light through.
bool shadowBlocks(const Scene& scene, uint32_t id)
{
    const MeshInstance& instance = scene.instances[id];
    if (isSky(scene, instance) || instance.receivesLighting == 0) {
        return false;
    }
    if (instance.primitiveIndex >= scene.primitives.size()) {
        return true;
    }
    const int32_t m = scene.primitives[instance.primitiveIndex].materialIndex;
    return m < 0 || static_cast<size_t>(m) >= scene.materials.size() || scene.materials[m].receivesLighting != 0;
}

// The fragment shader's `lit`: only lit surfaces evaluate lights, so only they cast rays to
// point and spot lights. KHR_materials_unlit surfaces evaluate none either.
bool litSurface(const Scene& scene, const MeshInstance& instance)
{
    if (instance.receivesLighting == 0) {
        return false;
    }
    const int32_t m = instance.primitiveIndex < scene.primitives.size()
                          ? scene.primitives[instance.primitiveIndex].materialIndex
                          : -1;
    return m < 0 || static_cast<size_t>(m) >= scene.materials.size() ||
           (scene.materials[m].receivesLighting != 0 && scene.materials[m].unlit == 0);
}

// Whether a light of `range` reaches `distance`: a range of 0 is no cut-off.
bool withinRange(float distance, float range) { return range <= 0.0f || distance < range; }

// directLighting's reach test for a light at `position` seen from surface point `p` with
// face normal `n`; the direction toward it in `l`. The BRDF is 0 below the surface.
bool lightFacing(Vec3 p, Vec3 n, Vec3 position, Vec3& l)
{
    const Vec3 toLight = position - p;
    const float distance = length(toLight);
    if (distance < 1e-4f) {
        return false;
    }
    l = toLight * (1.0f / distance);
    return dot(n, l) > 0.0f;
}

void record(RayKindWork& work, const TraceHit& hit, const TraversalCounts& counts)
{
    ++work.rays;
    work.hits += hit.hit ? 1 : 0;
    work.counts += counts;
}

} // namespace

TraversalScene traversalSceneOf(const Scene& scene, std::span<const uint32_t> order)
{
    TraversalScene out;
    out.meshes.reserve(scene.primitives.size());
    for (const MeshPrimitive& primitive : scene.primitives) {
        TriangleMesh mesh;
        mesh.opaque = opaqueGeometry(scene, primitive);
        const uint32_t triangles = primitive.indexCount / 3;
        mesh.triangles.reserve(triangles);
        for (uint32_t t = 0; t < triangles; ++t) {
            std::array<Vec3, 3> corners{};
            for (uint32_t k = 0; k < 3; ++k) {
                const size_t index = size_t{primitive.firstIndex} + 3 * t + k;
                const size_t vertex = static_cast<size_t>(primitive.vertexOffset) + scene.indices.at(index);
                corners[k] = scene.vertices.at(vertex).position;
            }
            mesh.triangles.push_back(corners);
        }
        out.meshes.push_back(std::move(mesh));
    }

    auto add = [&](uint32_t i) {
        const MeshInstance& instance = scene.instances.at(i);
        if (instance.primitiveIndex >= scene.primitives.size()) {
            return; // the upload has no bottom level for it either
        }
        TopLevelInstance record;
        record.objectToWorld = transformRows(instance.model);
        record.mask = instanceMask(scene, i);
        record.mesh = instance.primitiveIndex;
        record.id = i;
        out.instances.push_back(record);
    };
    if (order.empty()) {
        for (uint32_t i = 0; i < scene.instances.size(); ++i) {
            add(i);
        }
    } else {
        for (uint32_t i : order) {
            add(i);
        }
    }
    buildTraversalTrees(out);
    return out;
}

namespace {

// A secondary ray that may leave the scene, as the shader casts it.
TraceRay escapingRay(Vec3 origin, Vec3 direction, uint8_t cullMask)
{
    TraceRay ray;
    ray.origin = origin;
    ray.direction = direction;
    ray.tMax = RAY_T_MAX;
    ray.cullMask = cullMask;
    return ray;
}

} // namespace

RayWork sampleRayWork(const Scene& scene, const TraversalScene& traversal, uint32_t width, uint32_t height,
                      bool nearChildFirst)
{
    RayWork work;
    const SceneCamera& camera = scene.camera;
    const float aspect = camera.aspectRatio > 0.0f ? camera.aspectRatio : float(width) / float(height);
    const float tanHalf = std::tan(camera.yfov * 0.5f);
    const Vec3 eye = matrixTranslation(camera.transform);
    const Vec3 sun = normalize(scene.sunDirection);

    TraversalOptions closest;
    closest.nearChildFirst = nearChildFirst;
    TraversalOptions shadowOptions = closest;
    shadowOptions.confirm = [&scene](uint32_t id, uint32_t) { return shadowBlocks(scene, id); };

    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const float sx = (2.0f * (float(x) + 0.5f) / float(width) - 1.0f) * tanHalf * aspect;
            const float sy = (1.0f - 2.0f * (float(y) + 0.5f) / float(height)) * tanHalf;
            TraceRay primary;
            primary.origin = eye;
            primary.direction = normalize(transformDirection(camera.transform, Vec3{sx, sy, -1.0f}));
            primary.tMax = RAY_T_MAX;
            TraversalCounts counts;
            const TraceHit hit = traceRay(traversal, primary, counts, closest);
            record(work.camera, hit, counts);
            if (!hit.hit || isSky(scene, scene.instances[hit.instance])) {
                continue;
            }

            // The face the camera sees, lifted off it as the fragment shader lifts its rays.
            const MeshInstance& instance = scene.instances[hit.instance];
            const auto& corners = traversal.meshes[instance.primitiveIndex].triangles[hit.triangle];
            const Vec3 a = transformPoint(instance.model, corners[0]);
            const Vec3 b = transformPoint(instance.model, corners[1]);
            const Vec3 c = transformPoint(instance.model, corners[2]);
            Vec3 n = normalizeOr(cross(b - a, c - a), -primary.direction);
            if (dot(n, primary.direction) > 0.0f) {
                n = -n;
            }
            const Vec3 origin = primary.origin + primary.direction * hit.t + n * (0.004f + 0.0004f * hit.t);

            if (dot(n, sun) > 0.0f) {
                // As the shader traces it: emitters and the sky are out of the shadow mask, so
                // an opaque hit ends the ray without a round trip.
                TraceRay shadow = escapingRay(origin, sun, RAY_MASK_SHADOW_CASTER);
                shadow.terminateOnFirstHit = true;
                TraversalCounts shadowCounts;
                record(work.sun, traceRay(traversal, shadow, shadowCounts, shadowOptions), shadowCounts);
            }

            if (litSurface(scene, instance)) {
                const Vec3 p = primary.origin + primary.direction * hit.t;
                // From the lifted origin to the light itself, stopping just short of it.
                auto traceToLight = [&](RayKindWork& kind, Vec3 position) {
                    const Vec3 toLight = position - origin;
                    const float distance = length(toLight);
                    TraceRay shadow;
                    shadow.origin = origin;
                    shadow.direction = toLight * (1.0f / distance);
                    shadow.tMax = distance * 0.999f;
                    shadow.cullMask = RAY_MASK_SHADOW_CASTER;
                    shadow.terminateOnFirstHit = true;
                    TraversalCounts shadowCounts;
                    record(kind, traceRay(traversal, shadow, shadowCounts, shadowOptions), shadowCounts);
                };
                for (const PointLight& light : scene.pointLights) {
                    Vec3 l;
                    if (light.castsShadows != 0 && withinRange(length(light.position - p), light.range) &&
                        lightFacing(p, n, light.position, l)) {
                        traceToLight(work.point, light.position);
                    }
                }
                for (const SpotLight& light : scene.spotLights) {
                    Vec3 l;
                    // spotConeAttenuation is above 0 exactly inside the outer cone.
                    if (light.castsShadows != 0 && withinRange(length(light.position - p), light.range) &&
                        lightFacing(p, n, light.position, l) &&
                        dot(normalize(light.direction), l) > std::cos(light.outerConeAngle)) {
                        traceToLight(work.spot, light.position);
                    }
                }
            }

            Vec3 r = primary.direction - n * (2.0f * dot(primary.direction, n));
            if (dot(r, n) < 0.02f) {
                r = normalize(r + n * (0.02f - dot(r, n)));
            }
            const TraceRay reflection = escapingRay(origin, r, RAY_MASK_REFLECTIVE);
            TraversalCounts reflectionCounts;
            record(work.reflection, traceRay(traversal, reflection, reflectionCounts, closest), reflectionCounts);
        }
    }
    return work;
}
