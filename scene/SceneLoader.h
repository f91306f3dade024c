#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QualitySettings.h"
#include "Scene.h"

// The parser stays behind the loader: only its own files (and tools that read glTF
// themselves) see the library.
namespace tinygltf {
class Model;
class Node;
struct Image;
struct Texture;
} // namespace tinygltf
struct TextureRoleInfo;

// Builds a Scene from a binary glTF (.glb) file. Never touches the GPU.
//
// The file is outside input: every reference, accessor range and index value is checked
// before it is used, and a file that fails a check makes load throw std::runtime_error
// ("Failed to load scene file: ..." when the library cannot parse it, "Invalid scene
// file: ..." naming the element otherwise). load either returns a complete Scene or throws.
// Only the default scene's nodes are shown (defaultSceneNodes); strips and fans become
// triangle lists, and points and lines are skipped with one warning line per mode.
class SceneLoader {
public:
    // Textures are decoded within `quality`'s limits (the application's tier; the top tier
    // when none is given).
    explicit SceneLoader(QualitySettings tier = {}) : quality(tier) {}

    std::unique_ptr<Scene> load(const std::string& path);

    // Same as load, from .glb bytes in memory; `name` stands for the path in messages.
    std::unique_ptr<Scene> loadFromMemory(const uint8_t* data, size_t size, const std::string& name);

    // Builds the Scene from a model that is already parsed (the conversion on its own). The
    // model is consumed: its decoded images move into the scene.
    std::unique_ptr<Scene> fromModel(tinygltf::Model&& model);

    // A primitive of the last load that will not be drawn, and why.
    struct PrimitiveWarning {
        uint32_t mesh = 0;
        uint32_t primitive = 0;      // within the mesh
        uint32_t primitiveIndex = 0; // in Scene::primitives
        std::vector<std::string> reasons;
    };
    const std::vector<PrimitiveWarning>& warnings() const { return primitiveWarnings; }
    // What the last loaded file uses that the viewer does not read (see ignoredParts).
    const std::vector<std::string>& ignored() const { return ignoredFileParts; }
    // The last loaded file's extensionsUsed, as it lists them.
    const std::vector<std::string>& extensionsUsed() const { return usedExtensions; }

private:
    // The hierarchy, lights and camera lens compiled, and the nodes' world matrices at rest.
    void compileNodes(const tinygltf::Model& model, Scene& scene);
    // The animation channels read out; needs the deformed instances made.
    void compileAnimations(const tinygltf::Model& model, Scene& scene);
    // The node pass: instances, lights and camera placed at rest.
    void processNodes(const tinygltf::Model& model, Scene& scene);
    void createInstances(const tinygltf::Model& model, int nodeIndex, Scene& scene);

    // Materials and textures. An image is listed once per colour space it is read in, and
    // decoded once every material has named its textures; samplers are listed once each.
    void loadMaterials(tinygltf::Model& model, Scene& scene);
    int32_t addTexture(int textureIndex, const TextureRoleInfo& role, const tinygltf::Model& model, Scene& scene);
    static int32_t addSampler(const SamplerSetting& setting, Scene& scene);
    void decodeTextures(tinygltf::Model& model, Scene& scene);

    // Geometry.
    void convertMeshes(const tinygltf::Model& model, Scene& scene);
    // Skins and morph targets; needs the meshes converted and the instances made.
    void loadDeformations(const tinygltf::Model& model, Scene& scene);
    void buildPrimitiveInstances(Scene& scene);
    // KHR_materials_variants; needs the deformed instances' own primitives made.
    void loadMaterialVariants(const tinygltf::Model& model, Scene& scene) const;

    std::vector<std::vector<uint32_t>> meshPrimitiveIndices;
    std::map<std::pair<int, ColorSpace>, uint32_t> textureSlots; // (file's image, space) -> list index
    std::vector<Mat4> nodeWorldMatrices;
    std::vector<char> shownNodes; // per glTF node: under the default scene

    std::vector<PrimitiveWarning> primitiveWarnings;
    std::vector<std::string> ignoredFileParts;
    std::vector<std::string> usedExtensions;
    QualitySettings quality;
};

// Whether an image stored in a buffer view lies inside its buffer (true for an image by URI);
// otherwise appends "Invalid scene file: image N ..." to `err`. Checked before decoding.
bool imageBytesInBounds(const tinygltf::Model& model, const tinygltf::Image& image, int index, std::string* err);
