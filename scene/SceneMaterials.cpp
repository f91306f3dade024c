// Materials and their textures: the material step of SceneLoader::load.
#include "GltfConventions.h"
#include "SceneLoader.h"
#include "TextureDecode.h"

namespace {

int32_t alphaModeOf(const std::string& mode)
{
    if (mode == "MASK") {
        return ALPHA_MODE_MASK;
    }
    if (mode == "BLEND") {
        return ALPHA_MODE_BLEND;
    }
    return ALPHA_MODE_OPAQUE;
}

float numberAt(const std::vector<double>& values, size_t i, float fallback)
{
    return i < values.size() ? static_cast<float>(values[i]) : fallback;
}

} // namespace

void SceneLoader::loadMaterials(const tinygltf::Model& model, Scene& scene)
{
    scene.baseColorTextures.clear();
    scene.metallicRoughnessTextures.clear();
    scene.normalTextures.clear();
    scene.emissiveTextures.clear();
    scene.occlusionTextures.clear();
    baseColorTextureSlots.clear();
    metallicRoughnessTextureSlots.clear();
    normalTextureSlots.clear();
    emissiveTextureSlots.clear();
    occlusionTextureSlots.clear();

    scene.materials.assign(model.materials.size(), Material{});
    for (size_t i = 0; i < model.materials.size(); ++i) {
        const tinygltf::Material& source = model.materials[i];
        const tinygltf::PbrMetallicRoughness& pbr = source.pbrMetallicRoughness;
        Material& material = scene.materials[i];
        material.metallicFactor = static_cast<float>(pbr.metallicFactor);
        material.roughnessFactor = static_cast<float>(pbr.roughnessFactor);
        // The library fills defaults; a short array from a sloppy file reads as the default.
        material.baseColorFactor = {numberAt(pbr.baseColorFactor, 0, 1.0f), numberAt(pbr.baseColorFactor, 1, 1.0f),
                                    numberAt(pbr.baseColorFactor, 2, 1.0f), numberAt(pbr.baseColorFactor, 3, 1.0f)};
        material.emissiveFactor = {numberAt(source.emissiveFactor, 0, 0.0f), numberAt(source.emissiveFactor, 1, 0.0f),
                                   numberAt(source.emissiveFactor, 2, 0.0f)};
        material.alphaMode = alphaModeOf(source.alphaMode);
        readExtrasFlag(source.extras, "reflective", material.reflective);
        readExtrasFlag(source.extras, "castsShadows", material.castsShadows);
        readExtrasFlag(source.extras, "receivesLighting", material.receivesLighting);

        material.baseColorTexture =
            loadTexture(pbr.baseColorTexture.index, baseColorTextureSlots, scene.baseColorTextures, model);
        material.metallicRoughnessTexture = loadTexture(
            pbr.metallicRoughnessTexture.index, metallicRoughnessTextureSlots, scene.metallicRoughnessTextures, model);
        material.normalTexture =
            loadTexture(source.normalTexture.index, normalTextureSlots, scene.normalTextures, model);
        material.emissiveTexture =
            loadTexture(source.emissiveTexture.index, emissiveTextureSlots, scene.emissiveTextures, model);
        material.occlusionTexture =
            loadTexture(source.occlusionTexture.index, occlusionTextureSlots, scene.occlusionTextures, model);
    }
}

int32_t SceneLoader::loadTexture(int textureIndex, TextureSlotMap& slots, std::vector<TextureData>& textures,
                                 const tinygltf::Model& model)
{
    if (textureIndex < 0) {
        return -1;
    }
    auto found = slots.find(textureIndex);
    if (found != slots.end()) {
        return static_cast<int32_t>(found->second);
    }
    const tinygltf::Texture& texture = model.textures[static_cast<size_t>(textureIndex)];
    // A texture whose image comes from an extension we do not read has nothing to show.
    if (texture.source < 0) {
        return -1;
    }
    uint32_t slot = static_cast<uint32_t>(textures.size());
    slots[textureIndex] = slot;
    textures.push_back(decodeTexture(texture, model));
    return static_cast<int32_t>(slot);
}

TextureData SceneLoader::decodeTexture(const tinygltf::Texture& texture, const tinygltf::Model& model)
{
    return decodeImage(model.images[static_cast<size_t>(texture.source)], texture.source, quality);
}
