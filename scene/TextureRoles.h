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
