// Materials and their textures: the material step of SceneLoader::load.
#include "GltfConventions.h"
#include "MaterialExtensions.h"
#include "SceneLoader.h"
#include "TextureDecode.h"
#include "TextureRoles.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>

namespace {

// A number as a float, or `fallback` where it is not one a float can hold.
float finiteOr(double value, float fallback)
{
    const float f = static_cast<float>(value);
    return std::isfinite(f) ? f : fallback;
}

// KHR_materials_emissive_strength's multiplier, 1 when the material has none.
double emissiveStrengthOf(const tinygltf::Material& material)
{
    const auto extension = material.extensions.find("KHR_materials_emissive_strength");
    if (extension == material.extensions.end() || !extension->second.IsObject() ||
        !extension->second.Has("emissiveStrength") || !extension->second.Get("emissiveStrength").IsNumber()) {
        return 1.0;
    }
    return extension->second.Get("emissiveStrength").GetNumberAsDouble();
}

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

bool readsPlainly(const TextureReference& r)
{
    return r.texCoord == 0 && r.column0.x == 1.0f && r.column0.y == 0.0f && r.column1.x == 0.0f &&
           r.column1.y == 1.0f && r.offset.x == 0.0f && r.offset.y == 0.0f;
}

// Sets the material's plain-read samplers where its textures allow (Material says when).
void findPlainReads(Material& material)
{
    // Per group (colour maps, data maps): the one sampler, or -1 while none is seen.
    int32_t shared[2] = {-1, -1};
    for (const TextureRoleInfo& role : TEXTURE_ROLES) {
        if (role.field == nullptr || material.*role.field < 0) {
            continue;
        }
        const TextureReference& reference = material.*role.reference;
        int32_t& group = shared[role.colorSpace == ColorSpace::Srgb ? 0 : 1];
        if (!readsPlainly(reference) || (group >= 0 && group != reference.samplerIndex)) {
            return;
        }
        group = reference.samplerIndex;
    }
    // A group without textures reads nothing: any sampler will do.
    material.plainColorSampler = std::max(shared[0], 0);
    material.plainDataSampler = std::max(shared[1], 0);
}

// The KHR_materials extensions' factors, at their defaults unless the file gives them;
// validation has refused the numbers a float cannot hold and those the clamp must not hide.
void readExtensionFactors(const tinygltf::Material& source, Material& material)
{
    for (const MaterialExtensionInfo& extension : MATERIAL_EXTENSIONS) {
        const auto found = source.extensions.find(extension.name);
        if (found != source.extensions.end() && found->second.IsObject()) {
            material.extensions |= extension.bit;
        }
    }
    for (const MaterialFactorInfo& factor : MATERIAL_FACTORS) {
        const FactorRead read = materialFactor(source, factor.extension, factor.key, factor.scalar ? 1 : 3);
        const auto clamped = [&](double value) {
            return std::clamp(static_cast<float>(value), factor.minimum, factor.maximum);
        };
        if (factor.scalar != nullptr) {
            if (read.values[0]) material.*factor.scalar = clamped(*read.values[0]);
            continue;
        }
        Vec3& color = material.*factor.color;
        if (read.values[0]) color.x = clamped(*read.values[0]);
        if (read.values[1]) color.y = clamped(*read.values[1]);
        if (read.values[2]) color.z = clamped(*read.values[2]);
    }
}

} // namespace

void SceneLoader::loadMaterials(tinygltf::Model& model, Scene& scene)
{
    scene.textures.clear();
    scene.samplers.clear();
    textureSlots.clear();
    size_t otherUvSets = 0; // texture references naming a set other than 0 or 1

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
        // glTF's minimum is 0, which already keeps every fragment; a number beyond a float
        // reads as the default rather than cutting everything away.
        material.alphaCutoff = std::max(finiteOr(source.alphaCutoff, 0.5f), 0.0f);
        material.normalScale = finiteOr(source.normalTexture.scale, 1.0f);
        material.occlusionStrength = std::clamp(finiteOr(source.occlusionTexture.strength, 1.0f), 0.0f, 1.0f);
        material.emissiveStrength = std::max(finiteOr(emissiveStrengthOf(source), 1.0f), 0.0f);
        readExtrasFlag(source.extras, "reflective", material.reflective);
        readExtrasFlag(source.extras, "castsShadows", material.castsShadows);
        readExtrasFlag(source.extras, "receivesLighting", material.receivesLighting);
        material.doubleSided = source.doubleSided ? 1 : 0;
        material.unlit = source.extensions.count("KHR_materials_unlit") > 0 ? 1 : 0;
        readExtensionFactors(source, material);

        for (const TextureRoleInfo& role : TEXTURE_ROLES) {
            if (role.gltfPath == nullptr) {
                continue;
            }
            const TextureInfoRead info = materialTextureInfo(source, role.gltfPath);
            material.*role.field = addTexture(info.index, role, model, scene);
            if (material.*role.field < 0) {
                continue;
            }
            bool otherSet = false;
            TextureReference& reference = material.*role.reference;
            reference = textureReference(info, otherSet);
            reference.samplerIndex = addSampler(samplerSettingOf(model, info.index, role.role), scene);
            otherUvSets += otherSet ? 1 : 0;
        }
        findPlainReads(material);
    }
    if (otherUvSets > 0) {
        std::cerr << "WARNING: " << otherUvSets << (otherUvSets == 1 ? " texture reads" : " textures read")
                  << " a UV set other than 0 or 1, read as set 0" << std::endl;
    }
    decodeTextures(model, scene);
}

void SceneLoader::loadMaterialVariants(const tinygltf::Model& model, Scene& scene) const
{
    MaterialVariants& variants = scene.materialVariants;
    variants = MaterialVariants{};
    variants.names = materialVariantNames(model);
    if (variants.names.empty()) {
        return;
    }
    variants.fileMaterials.resize(scene.primitives.size());
    variants.variantMaterials.resize(scene.primitives.size());
    for (size_t p = 0; p < scene.primitives.size(); ++p) {
        variants.fileMaterials[p] = scene.primitives[p].materialIndex;
        variants.variantMaterials[p].assign(variants.names.size(), scene.primitives[p].materialIndex);
    }
    // Validation has checked every material and variant a mapping names.
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        for (size_t p = 0; p < model.meshes[m].primitives.size(); ++p) {
            std::vector<int32_t>& own = variants.variantMaterials[meshPrimitiveIndices[m][p]];
            for (const VariantMapping& mapping : variantMappings(model.meshes[m].primitives[p])) {
                for (int variant : mapping.variants) {
                    own[static_cast<size_t>(variant)] = mapping.material;
                }
            }
        }
    }
    // A deformed instance draws a copy of its file primitive, under the same mappings.
    for (const DeformedInstance& deformed : scene.deformedInstances) {
        const uint32_t copy = scene.instances[deformed.instance].primitiveIndex;
        variants.variantMaterials[copy] = variants.variantMaterials[deformed.sourcePrimitive];
    }
}

int32_t SceneLoader::addTexture(int textureIndex, const TextureRoleInfo& role, const tinygltf::Model& model,
                                Scene& scene)
{
    if (textureIndex < 0) {
        return -1;
    }
    // A texture whose image comes from an extension we do not read has nothing to show.
    const int image = model.textures[static_cast<size_t>(textureIndex)].source;
    if (image < 0) {
        return -1;
    }
    // Keyed by image, not texture: textures that differ only in sampler share their pixels.
    const auto key = std::make_pair(image, role.colorSpace);
    auto found = textureSlots.find(key);
    if (found != textureSlots.end()) {
        scene.textures[found->second].roles |= 1u << role.role;
        return static_cast<int32_t>(found->second);
    }
    const auto slot = static_cast<uint32_t>(scene.textures.size());
    textureSlots[key] = slot;
    SceneTexture texture;
    texture.colorSpace = role.colorSpace;
    texture.roles = 1u << role.role;
    texture.source = image;
    scene.textures.push_back(std::move(texture));
    return static_cast<int32_t>(slot);
}

int32_t SceneLoader::addSampler(const SamplerSetting& setting, Scene& scene)
{
    // A scene names a handful of distinct samplers: a linear search is the cheapest.
    const auto found = std::find(scene.samplers.begin(), scene.samplers.end(), setting);
    if (found != scene.samplers.end()) {
        return static_cast<int32_t>(found - scene.samplers.begin());
    }
    scene.samplers.push_back(setting);
    return static_cast<int32_t>(scene.samplers.size() - 1);
}

void SceneLoader::decodeTextures(tinygltf::Model& model, Scene& scene)
{
    // The last texture to read an image takes its pixels; the image's copy goes then, so a
    // decoded picture is never held twice for longer than one conversion.
    std::vector<size_t> lastUse(model.images.size(), SIZE_MAX);
    for (size_t i = 0; i < scene.textures.size(); ++i) {
        lastUse[static_cast<size_t>(scene.textures[i].source)] = i;
    }
    for (size_t i = 0; i < scene.textures.size(); ++i) {
        SceneTexture& texture = scene.textures[i];
        const auto image = static_cast<size_t>(texture.source);
        texture.image =
            decodeImage(model.images[image], texture.source, quality, texture.colorSpace, lastUse[image] == i);
    }
}
