#pragma once

#include "ContentMath.h"
#include "Geometry.h"

#include <tiny_gltf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lumenvale::content {

enum class IndexWidth { Bits16, Bits32 };

// Appends glTF objects to a model whose single buffer becomes the binary chunk of a .glb.
// Every add* returns the index of the new object.
class GltfBuilder {
public:
    GltfBuilder();
    // Continues an existing model, appending to its first buffer.
    explicit GltfBuilder(tinygltf::Model model);

    int addMesh(const std::string& name, const MeshData& mesh, int material, IndexWidth width);
    // Another mesh drawing the same accessors with a different material.
    int addMeshVariant(const std::string& name, int mesh, int material);
    int addPngTexture(const std::string& name, const std::vector<uint8_t>& png, int sampler);
    int addSampler(int wrapS, int wrapT);
    int addMaterial(const tinygltf::Material& material);
    int addNode(const tinygltf::Node& node);
    void addChild(int parent, int child);
    int addCamera(const tinygltf::Camera& camera);
    int addLight(const tinygltf::Light& light);
    // Key times shared by the animation channels that use them.
    int addTimes(const std::vector<float>& times);
    // A LINEAR channel on `node` ("translation", "rotation" or "scale") with one value per key.
    void addChannel(tinygltf::Animation& animation, int node, const std::string& path, int timesAccessor,
                    const std::vector<float>& values);
    void addAnimation(tinygltf::Animation animation);

    // Writes the .glb; throws on failure.
    void writeGlb(const std::string& path);
    const tinygltf::Model& model() const { return model_; }
    tinygltf::Model& model() { return model_; }

private:
    int addBufferView(const void* data, size_t bytes, int target);
    int addAccessor(int bufferView, int componentType, size_t count, int type, std::vector<double> minValues = {},
                    std::vector<double> maxValues = {});
    int addFloatAccessor(const std::vector<float>& values, int type, int components, int target, bool withBounds);

    tinygltf::Model model_;
};

// Extras object from key/value pairs, e.g. flags({{"animated", true}}).
tinygltf::Value flags(const std::vector<std::pair<std::string, bool>>& entries);

} // namespace lumenvale::content
