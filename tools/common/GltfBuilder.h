#pragma once

#include "SceneMath.h"
#include "TinyGltf.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

// Appends glTF objects to a model whose first buffer becomes the binary chunk of a .glb. The
// scene generator and the importer write their files with it; the tests build fixtures with
// it, so each test states exactly the file it loads. Every add* returns the new object's index.
class GltfBuilder {
public:
    tinygltf::Model model;

    GltfBuilder();
    // Continues an existing model, appending to its first buffer.
    explicit GltfBuilder(tinygltf::Model existing);

    // Appends raw bytes to buffer 0 (4-byte aligned) as a new buffer view; a `target` of 0
    // leaves the hint out.
    int addView(const void* bytes, size_t size, size_t byteStride = 0, int target = 0);

    template <typename T>
    int addAccessor(const std::vector<T>& values, int componentType, int type, bool normalized = false, int target = 0)
    {
        const int view = addView(values.data(), values.size() * sizeof(T), 0, target);
        return addAccessorOnView(view, values.size() / componentCount(type), componentType, type, normalized);
    }
    int addAccessorOnView(int view, size_t count, int componentType, int type, bool normalized = false,
                          size_t byteOffset = 0);
    int addFloats(const std::vector<float>& values, int type, int target = 0)
    {
        return addAccessor(values, TINYGLTF_COMPONENT_TYPE_FLOAT, type, false, target);
    }
    // With the per-component min and max that POSITION and animation inputs must carry.
    int addBoundedFloats(const std::vector<float>& values, int type, int target = 0);

    // A mesh of one primitive with all four attributes over `positions` (unit +Z normals,
    // zero UVs, +X tangents) and 16-bit indices; returns the mesh index.
    int addMesh(const std::vector<Vec3>& positions, const std::vector<uint16_t>& indices, int material = -1);
    int addMesh(const tinygltf::Mesh& mesh);
    // Adds a primitive to mesh `mesh` and returns its index in the mesh.
    int addPrimitive(int mesh, const std::vector<Vec3>& positions, const std::vector<uint16_t>& indices,
                     int material = -1);
    int addTriangleMesh(int material = -1) { return addMesh(triangle(), {0, 1, 2}, material); }
    static std::vector<Vec3> triangle() { return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; }
    // Another mesh drawing the same accessors with a different material.
    int addMeshVariant(const std::string& name, int mesh, int material);

    int addNode(const tinygltf::Node& node);
    int addNode(int mesh = -1, const std::string& name = "");
    void addChild(int parent, int child);
    int addScene(const std::string& name);

    int addMaterial(const tinygltf::Material& material);
    int addMaterial(const std::string& alphaMode = "OPAQUE");
    int addSampler(int wrapS, int wrapT);
    // An 8-bit RGBA image of w x h, pixel (x, y) = (x, y, 7, 255) truncated to bytes.
    int addImage(int width, int height);
    int addTexture(int image);
    // A texture whose image is the PNG file `png`, stored in the buffer.
    int addPngTexture(const std::string& name, const std::vector<uint8_t>& png, int sampler);

    int addCamera(const tinygltf::Camera& camera);
    int addPerspectiveCamera(double yfov, double aspect, double znear, double zfar);
    int addLight(const tinygltf::Light& light);
    int addLight(const std::string& type, double intensity = 1.0, double range = 0.0);
    void attachLight(int node, int light);

    // Key times, shared by the animation channels that use them.
    int addTimes(const std::vector<float>& times) { return addBoundedFloats(times, TINYGLTF_TYPE_SCALAR); }
    // A channel on `node` ("translation", "rotation" or "scale") with one value per key.
    void addChannel(tinygltf::Animation& animation, int node, const std::string& path, int timesAccessor,
                    const std::vector<float>& values, const std::string& interpolation = "LINEAR");
    int addAnimation(tinygltf::Animation animation);
    // Adds a one-channel animation; returns the animation index.
    int addAnimation(int node, const std::string& path, const std::vector<float>& times,
                     const std::vector<float>& values, const std::string& interpolation = "LINEAR");

    // The model as it stands, so a fixture is exactly what its test built; an empty buffer is
    // left out, as an empty binary chunk is not valid.
    std::vector<uint8_t> glb() const;
    // Lists the root nodes that no scene lists in the default scene, pads the buffer to four
    // bytes and writes the .glb; throws on failure.
    void writeGlb(const std::string& path);

private:
    static size_t componentCount(int type);
    void ensureDefaultScene();
};

// The node carries light `light` of KHR_lights_punctual.
void attachLight(tinygltf::Node& node, int light);

tinygltf::Value object(std::initializer_list<std::pair<const std::string, tinygltf::Value>> entries);
// Extras object of flags, e.g. flags({{"animated", true}}).
tinygltf::Value flags(const std::vector<std::pair<std::string, bool>>& entries);
