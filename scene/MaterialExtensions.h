#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "Scene.h"

// The KHR_materials extensions the scene model reads beyond emissive strength and unlit: which
// bit of Material::extensions each sets, and each factor with its key, its field and the range
// its extension allows. The loader, its checks and the reports follow these tables.
struct MaterialExtensionInfo {
    const char* name;
    uint32_t bit; // MATERIAL_EXTENSION_*
};

inline constexpr std::array<MaterialExtensionInfo, 10> MATERIAL_EXTENSIONS = {{
    {"KHR_materials_ior", MATERIAL_EXTENSION_IOR},
    {"KHR_materials_specular", MATERIAL_EXTENSION_SPECULAR},
    {"KHR_materials_clearcoat", MATERIAL_EXTENSION_CLEARCOAT},
    {"KHR_materials_sheen", MATERIAL_EXTENSION_SHEEN},
    {"KHR_materials_transmission", MATERIAL_EXTENSION_TRANSMISSION},
    {"KHR_materials_volume", MATERIAL_EXTENSION_VOLUME},
    {"KHR_materials_iridescence", MATERIAL_EXTENSION_IRIDESCENCE},
    {"KHR_materials_anisotropy", MATERIAL_EXTENSION_ANISOTROPY},
    {"KHR_materials_dispersion", MATERIAL_EXTENSION_DISPERSION},
    {"KHR_materials_diffuse_transmission", MATERIAL_EXTENSION_DIFFUSE_TRANSMISSION},
}};

// One number (`scalar`) or colour (`color`) an extension gives. A value outside
// [minimum, maximum] is clamped into it, except where the checks refuse it first (an ior
// between 0 and 1, an attenuation distance of 0 or less).
struct MaterialFactorInfo {
    const char* extension;
    const char* key;
    float Material::*scalar; // null for a colour
    Vec3 Material::*color;   // null for a number
    float minimum;
    float maximum;
};

namespace material_factor_limits {
inline constexpr float INF = std::numeric_limits<float>::infinity();
}

inline constexpr std::array<MaterialFactorInfo, 21> MATERIAL_FACTORS = {{
    {"KHR_materials_ior", "ior", &Material::ior, nullptr, 0.0f, material_factor_limits::INF},
    {"KHR_materials_specular", "specularFactor", &Material::specularFactor, nullptr, 0.0f, 1.0f},
    {"KHR_materials_specular", "specularColorFactor", nullptr, &Material::specularColorFactor, 0.0f,
     material_factor_limits::INF},
    {"KHR_materials_clearcoat", "clearcoatFactor", &Material::clearcoatFactor, nullptr, 0.0f, 1.0f},
    {"KHR_materials_clearcoat", "clearcoatRoughnessFactor", &Material::clearcoatRoughnessFactor, nullptr, 0.0f, 1.0f},
    {"KHR_materials_sheen", "sheenColorFactor", nullptr, &Material::sheenColorFactor, 0.0f, 1.0f},
    {"KHR_materials_sheen", "sheenRoughnessFactor", &Material::sheenRoughnessFactor, nullptr, 0.0f, 1.0f},
    {"KHR_materials_transmission", "transmissionFactor", &Material::transmissionFactor, nullptr, 0.0f, 1.0f},
    {"KHR_materials_volume", "thicknessFactor", &Material::thicknessFactor, nullptr, 0.0f, material_factor_limits::INF},
    {"KHR_materials_volume", "attenuationDistance", &Material::attenuationDistance, nullptr, 0.0f,
     material_factor_limits::INF},
    {"KHR_materials_volume", "attenuationColor", nullptr, &Material::attenuationColor, 0.0f, 1.0f},
    {"KHR_materials_iridescence", "iridescenceFactor", &Material::iridescenceFactor, nullptr, 0.0f, 1.0f},
    {"KHR_materials_iridescence", "iridescenceIor", &Material::iridescenceIor, nullptr, 1.0f,
     material_factor_limits::INF},
    {"KHR_materials_iridescence", "iridescenceThicknessMinimum", &Material::iridescenceThicknessMinimum, nullptr, 0.0f,
     material_factor_limits::INF},
    {"KHR_materials_iridescence", "iridescenceThicknessMaximum", &Material::iridescenceThicknessMaximum, nullptr, 0.0f,
     material_factor_limits::INF},
    {"KHR_materials_anisotropy", "anisotropyStrength", &Material::anisotropyStrength, nullptr, 0.0f, 1.0f},
    {"KHR_materials_anisotropy", "anisotropyRotation", &Material::anisotropyRotation, nullptr,
     -material_factor_limits::INF, material_factor_limits::INF},
    {"KHR_materials_dispersion", "dispersion", &Material::dispersion, nullptr, 0.0f, material_factor_limits::INF},
    {"KHR_materials_diffuse_transmission", "diffuseTransmissionFactor", &Material::diffuseTransmissionFactor, nullptr,
     0.0f, 1.0f},
    {"KHR_materials_diffuse_transmission", "diffuseTransmissionColorFactor", nullptr,
     &Material::diffuseTransmissionColorFactor, 0.0f, 1.0f},
    // Not a factor of the extension's own but its normal texture's, read the same way.
    {"KHR_materials_clearcoat", "clearcoatNormalTexture.scale", &Material::clearcoatNormalScale, nullptr,
     -material_factor_limits::INF, material_factor_limits::INF},
}};

// Whether light passes through the material's surface as KHR_materials_transmission says: such
// surfaces show what lies behind them and tint the shadows they cast instead of blocking them.
inline bool transmitsLight(const Material& material)
{
    return (material.extensions & MATERIAL_EXTENSION_TRANSMISSION) != 0 && material.transmissionFactor > 0.0f;
}
