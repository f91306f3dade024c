#pragma once

// Small scenes built in code for the rendering tests: axis-aligned boxes with all four
// vertex attributes, counter-clockwise seen from outside, as glTF has them.

#include "Scene.h"
#include "SceneDeformer.h"

#include <array>
#include <cmath>
#include <cstdint>

inline uint32_t addBoxPrimitive(Scene& scene, Vec3 half, int32_t material)
{
    MeshPrimitive primitive;
    primitive.vertexOffset = static_cast<int32_t>(scene.vertices.size());
    primitive.firstIndex = static_cast<uint32_t>(scene.indices.size());
    primitive.materialIndex = material;
    primitive.boundsMin = {-half.x, -half.y, -half.z};
    primitive.boundsMax = half;
    // Each face: normal n, tangent u, bitangent v with u x v = n.
    const Vec3 faces[6][3] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    auto scaled = [half](Vec3 v) { return Vec3{v.x * half.x, v.y * half.y, v.z * half.z}; };
    for (const auto& face : faces) {
        const uint32_t base = static_cast<uint32_t>(scene.vertices.size()) - primitive.vertexOffset;
        for (auto [a, b] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
            Vertex v;
            v.position = scaled(face[0] + face[1] * a + face[2] * b);
            v.normal = face[0];
            v.texCoord = {a * 0.5f + 0.5f, b * 0.5f + 0.5f};
            v.tangent = {face[1].x, face[1].y, face[1].z, 1.0f};
            scene.vertices.push_back(v);
        }
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
            scene.indices.push_back(base + i);
    }
    primitive.vertexCount = 24;
    primitive.indexCount = 36;
    scene.primitives.push_back(primitive);
    scene.primitiveInstances.emplace_back();
    return static_cast<uint32_t>(scene.primitives.size() - 1);
}

// A 1 x 1 texture of one texel, for the material role `role`.
inline SceneTexture texel(std::array<uint8_t, 4> rgba, ColorSpace space, TextureRole role)
{
    TextureData image;
    image.format = space == ColorSpace::Srgb ? FORMAT_R8G8B8A8_SRGB : FORMAT_R8G8B8A8_UNORM;
    image.width = image.height = 1;
    image.pixels.assign(rgba.begin(), rgba.end());
    return {image, space, 1u << role, -1};
}

inline Material coloredMaterial(Vec4 color, float metallic, float roughness)
{
    Material material;
    material.baseColorFactor = color;
    material.metallicFactor = metallic;
    material.roughnessFactor = roughness;
    return material;
}

inline uint32_t addInstance(Scene& scene, uint32_t primitive, Vec3 position, int32_t castsShadows = 1,
                            int32_t reflective = 0)
{
    MeshInstance instance;
    instance.model = composeTRS(position, {0, 0, 0, 1}, {1, 1, 1});
    instance.inverseModel = inverse(instance.model);
    instance.primitiveIndex = primitive;
    instance.castsShadows = castsShadows;
    instance.reflective = reflective;
    scene.instances.push_back(instance);
    const uint32_t index = static_cast<uint32_t>(scene.instances.size() - 1);
    scene.primitiveInstances[primitive].push_back(index);
    return index;
}

// Puts an instance at `position` (no rotation, unit scale), keeping model and inverseModel in step.
inline void placeInstance(Scene& scene, uint32_t instance, Vec3 position)
{
    scene.instances[instance].model = composeTRS(position, {0, 0, 0, 1}, {1, 1, 1});
    scene.instances[instance].inverseModel = inverse(scene.instances[instance].model);
}

// Joint 1 of skin 0 turned by `degrees` about +Z around the elbow at (0, 1, 0), and the
// deformed instances placed again, as the animator leaves them after it moves joints.
inline void bendElbow(Scene& scene, float degrees)
{
    const float half = degrees * 3.14159265f / 360.0f;
    Mat4 toElbow = identityMatrix();
    toElbow[13] = -1;
    scene.skins[0].jointMatrices[1] =
        multiply(composeTRS({0, 1, 0}, {0, 0, std::sin(half), std::cos(half)}, {1, 1, 1}), toElbow);
    for (const DeformedInstance& deformed : scene.deformedInstances) {
        scene.instances[deformed.instance].model = deformed.nodeWorld;
    }
    placeDeformedInstances(scene);
}
