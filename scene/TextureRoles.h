#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Scene.h"

// What each kind of texture a material can name is for. A new role is one entry here (and
// its Material field, and the shader's use of it): the loader reads it from the path given,
// in its colour space, and the checks and the reports follow the table.
struct TextureRoleInfo {
    TextureRole role;
    const char* name; // in reports: "<name>Texture" in a material, "<name>Textures" for the list
    // Where a glTF material names it: "pbrMetallicRoughness.<key>", "<key>" or
    // "extensions.<extension>.<key>"; null for a role no material names.
    const char* gltfPath;
    ColorSpace colorSpace;
    int32_t Material::*field;              // the record's texture index; null with gltfPath
    TextureReference Material::*reference; // how the record reads it; null with gltfPath
};

inline constexpr std::array<TextureRoleInfo, TEXTURE_ROLE_COUNT> TEXTURE_ROLES = {{
    {TEXTURE_ROLE_BASE_COLOR, "baseColor", "pbrMetallicRoughness.baseColorTexture", ColorSpace::Srgb,
     &Material::baseColorTexture, &Material::baseColorReference},
    {TEXTURE_ROLE_METALLIC_ROUGHNESS, "metallicRoughness", "pbrMetallicRoughness.metallicRoughnessTexture",
     ColorSpace::Linear, &Material::metallicRoughnessTexture, &Material::metallicRoughnessReference},
    {TEXTURE_ROLE_NORMAL, "normal", "normalTexture", ColorSpace::Linear, &Material::normalTexture,
     &Material::normalReference},
    {TEXTURE_ROLE_EMISSIVE, "emissive", "emissiveTexture", ColorSpace::Srgb, &Material::emissiveTexture,
     &Material::emissiveReference},
    {TEXTURE_ROLE_OCCLUSION, "occlusion", "occlusionTexture", ColorSpace::Linear, &Material::occlusionTexture,
     &Material::occlusionReference},
    {TEXTURE_ROLE_SKY, "sky", nullptr, ColorSpace::Srgb, nullptr, nullptr},
    {TEXTURE_ROLE_SPECULAR, "specular", "extensions.KHR_materials_specular.specularTexture", ColorSpace::Linear,
     &Material::specularTexture, &Material::specularReference},
    {TEXTURE_ROLE_SPECULAR_COLOR, "specularColor", "extensions.KHR_materials_specular.specularColorTexture",
     ColorSpace::Srgb, &Material::specularColorTexture, &Material::specularColorReference},
    {TEXTURE_ROLE_CLEARCOAT, "clearcoat", "extensions.KHR_materials_clearcoat.clearcoatTexture", ColorSpace::Linear,
     &Material::clearcoatTexture, &Material::clearcoatReference},
    {TEXTURE_ROLE_CLEARCOAT_ROUGHNESS, "clearcoatRoughness",
     "extensions.KHR_materials_clearcoat.clearcoatRoughnessTexture", ColorSpace::Linear,
     &Material::clearcoatRoughnessTexture, &Material::clearcoatRoughnessReference},
    {TEXTURE_ROLE_CLEARCOAT_NORMAL, "clearcoatNormal", "extensions.KHR_materials_clearcoat.clearcoatNormalTexture",
     ColorSpace::Linear, &Material::clearcoatNormalTexture, &Material::clearcoatNormalReference},
    {TEXTURE_ROLE_SHEEN_COLOR, "sheenColor", "extensions.KHR_materials_sheen.sheenColorTexture", ColorSpace::Srgb,
     &Material::sheenColorTexture, &Material::sheenColorReference},
    {TEXTURE_ROLE_SHEEN_ROUGHNESS, "sheenRoughness", "extensions.KHR_materials_sheen.sheenRoughnessTexture",
     ColorSpace::Linear, &Material::sheenRoughnessTexture, &Material::sheenRoughnessReference},
    {TEXTURE_ROLE_TRANSMISSION, "transmission", "extensions.KHR_materials_transmission.transmissionTexture",
     ColorSpace::Linear, &Material::transmissionTexture, &Material::transmissionReference},
    {TEXTURE_ROLE_THICKNESS, "thickness", "extensions.KHR_materials_volume.thicknessTexture", ColorSpace::Linear,
     &Material::thicknessTexture, &Material::thicknessReference},
    {TEXTURE_ROLE_IRIDESCENCE, "iridescence", "extensions.KHR_materials_iridescence.iridescenceTexture",
     ColorSpace::Linear, &Material::iridescenceTexture, &Material::iridescenceReference},
    {TEXTURE_ROLE_IRIDESCENCE_THICKNESS, "iridescenceThickness",
     "extensions.KHR_materials_iridescence.iridescenceThicknessTexture", ColorSpace::Linear,
     &Material::iridescenceThicknessTexture, &Material::iridescenceThicknessReference},
    {TEXTURE_ROLE_ANISOTROPY, "anisotropy", "extensions.KHR_materials_anisotropy.anisotropyTexture", ColorSpace::Linear,
     &Material::anisotropyTexture, &Material::anisotropyReference},
    {TEXTURE_ROLE_DIFFUSE_TRANSMISSION, "diffuseTransmission",
     "extensions.KHR_materials_diffuse_transmission.diffuseTransmissionTexture", ColorSpace::Linear,
     &Material::diffuseTransmissionTexture, &Material::diffuseTransmissionReference},
    {TEXTURE_ROLE_DIFFUSE_TRANSMISSION_COLOR, "diffuseTransmissionColor",
     "extensions.KHR_materials_diffuse_transmission.diffuseTransmissionColorTexture", ColorSpace::Srgb,
     &Material::diffuseTransmissionColorTexture, &Material::diffuseTransmissionColorReference},
}};

constexpr const TextureRoleInfo& textureRole(TextureRole role) { return TEXTURE_ROLES[role]; }

static_assert(
    [] {
        for (size_t i = 0; i < TEXTURE_ROLES.size(); ++i) {
            if (TEXTURE_ROLES[i].role != i) {
                return false;
            }
        }
        return true;
    }(),
    "TEXTURE_ROLES lists the roles in their enum order");

// The textures a role reads, as indices in scene.textures, in the order materials first name
// them (the sky: its one texture): a role's own numbering, for reports.
std::vector<uint32_t> texturesOfRole(const Scene& scene, TextureRole role);
