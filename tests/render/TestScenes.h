#pragma once

#include <cmath>
#include <cstdint>

#include "Scene.h"
#include "SceneMath.h"

// Small scenes written in code for the render-core tests.
namespace testscene {

constexpr float PI = 3.14159265358979f;

inline Mat4 translation(Vec3 t)
{
    Mat4 m = identityMatrix();
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    return m;
}

// At the origin looking down -Z, 90 degrees vertically, square, near 1, far 100.
inline SceneCamera originCamera()
{
    SceneCamera c;
    c.yfov = PI / 2.0f;
    c.aspectRatio = 1.0f;
    c.znear = 1.0f;
    c.zfar = 100.0f;
    c.transform = identityMatrix();
    return c;
}

// A primitive whose bounding sphere is centred at its origin with the given radius: a
// segment along X, so the radius is exact.
inline uint32_t addPrimitive(Scene& scene, int32_t materialIndex, float radius = 1.0f)
{
    MeshPrimitive p;
    p.boundsMin = {-radius, 0.0f, 0.0f};
    p.boundsMax = {radius, 0.0f, 0.0f};
    auto index = static_cast<uint32_t>(scene.primitives.size());
    p.vertexOffset = static_cast<int32_t>(100 * index);
    p.firstIndex = 1000 * index;
    p.vertexCount = 4;
    p.indexCount = 6 + 3 * index;
    p.materialIndex = materialIndex;
    scene.primitives.push_back(p);
    return index;
}

inline int32_t addMaterial(Scene& scene, int32_t alphaMode)
{
    Material m;
    m.alphaMode = alphaMode;
    scene.materials.push_back(m);
    return static_cast<int32_t>(scene.materials.size() - 1);
}

inline uint32_t addInstance(Scene& scene, uint32_t primitiveIndex, Vec3 position, int32_t animated = 0)
{
    MeshInstance instance;
    instance.model = translation(position);
    instance.inverseModel = inverse(instance.model);
    instance.primitiveIndex = primitiveIndex;
    instance.animated = animated;
    scene.instances.push_back(instance);
    return static_cast<uint32_t>(scene.instances.size() - 1);
}

} // namespace testscene
