/*
 * Sends test models through real .glb bytes: a GltfBuilder copies the model and writes it, then a
 * SceneLoader reads the result, and the error helpers turn a load exception into its text.
 */
#include "GltfFixtures.h"

#include <stdexcept>

std::unique_ptr<Scene> loadGlb(const tinygltf::Model& model, SceneLoader* loader)
{
    GltfBuilder builder;
    builder.model = model;
    std::vector<uint8_t> bytes = builder.glb();
    SceneLoader local;
    SceneLoader& used = loader != nullptr ? *loader : local;
    return used.loadFromMemory(bytes.data(), bytes.size(), "fixture.glb");
}

std::string loadErrorFromBytes(const std::vector<uint8_t>& bytes)
{
    try {
        SceneLoader loader;
        loader.loadFromMemory(bytes.data(), bytes.size(), "fixture.glb");
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

std::string loadError(const tinygltf::Model& model)
{
    GltfBuilder builder;
    builder.model = model;
    // glb() runs outside the try block, so a failure to write propagates.
    return loadErrorFromBytes(builder.glb());
}
