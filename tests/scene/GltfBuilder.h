#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SceneLoader.h"

// Builds small glTF models in code and turns them into .glb bytes, so each test states
// exactly the file it loads.
class GltfBuilder {
public:
    tinygltf::Model model;

    GltfBuilder();

    // Appends raw bytes to buffer 0 (4-byte aligned) as a new buffer view.
    int addView(const void* bytes, size_t size, size_t byteStride = 0);

    template <typename T>
    int addAccessor(const std::vector<T>& values, int componentType, int type, bool normalized = false)
    {
        int view = addView(values.data(), values.size() * sizeof(T));
        return addAccessorOnView(view, count(values.size(), type), componentType, type, normalized);
    }
    int addAccessorOnView(int view, size_t count, int componentType, int type, bool normalized = false,
                          size_t byteOffset = 0);
    int addFloats(const std::vector<float>& values, int type)
    {
        return addAccessor(values, TINYGLTF_COMPONENT_TYPE_FLOAT, type);
    }

    // A mesh of one primitive with all four attributes over `positions` (unit +Z normals,
    // zero UVs, +X tangents) and 16-bit indices; returns the mesh index.
    int addMesh(const std::vector<Vec3>& positions, const std::vector<uint16_t>& indices, int material = -1);
    // Adds a primitive to mesh `mesh` and returns its index in the mesh.
    int addPrimitive(int mesh, const std::vector<Vec3>& positions, const std::vector<uint16_t>& indices,
                     int material = -1);
    int addTriangleMesh(int material = -1) { return addMesh(triangle(), {0, 1, 2}, material); }
    static std::vector<Vec3> triangle() { return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; }

    int addNode(int mesh = -1, const std::string& name = "");
    void addChild(int parent, int child) { model.nodes[size_t(parent)].children.push_back(child); }
    int addMaterial(const std::string& alphaMode = "OPAQUE");
    // An 8-bit RGBA image of w x h, pixel (x, y) = (x, y, 7, 255) truncated to bytes.
    int addImage(int width, int height);
    int addTexture(int image);
    int addLight(const std::string& type, double intensity = 1.0, double range = 0.0);
    void attachLight(int node, int light);
    int addPerspectiveCamera(double yfov, double aspect, double znear, double zfar);

    // Adds a one-channel animation; returns the animation index.
    int addAnimation(int node, const std::string& path, const std::vector<float>& times,
                     const std::vector<float>& values, const std::string& interpolation = "LINEAR");

    std::vector<uint8_t> glb() const;

private:
    static size_t count(size_t values, int type);
};

// Writes the model as .glb and loads it back through SceneLoader::loadFromMemory.
std::unique_ptr<Scene> loadGlb(const tinygltf::Model& model, SceneLoader* loader = nullptr);

// The message of the exception that loading `model` throws, "" when it loads.
std::string loadError(const tinygltf::Model& model);
std::string loadErrorFromBytes(const std::vector<uint8_t>& bytes);

tinygltf::Value object(std::initializer_list<std::pair<const std::string, tinygltf::Value>> entries);
