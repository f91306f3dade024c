// Materials, the texture list and its roles, and image decoding under the quality limits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "GltfFixtures.h"
#include "MaterialVariants.h"
#include "TextureDecode.h"
#include "TextureRoles.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using ::testing::ElementsAre;

// A written alpha mode and the number the loaded material must hold for it.
struct AlphaCase {
    const char* mode;
    int32_t expected;
};

TEST(SceneMaterial, AlphaModeIsMatchedExactly)
{
    // Lower-case "blend" and an empty mode both read as 0, the value for OPAQUE, so an unknown
    // mode is neither refused nor matched loosely.
    const AlphaCase cases[] = {{"OPAQUE", 0}, {"BLEND", 1}, {"MASK", 2}, {"blend", 0}, {"", 0}};
    GltfBuilder b;
    for (const AlphaCase& c : cases) {
        b.addMaterial(c.mode);
    }
    auto scene = loadGlb(b.model);
    // Stops before the loop if the counts differ, since the loop uses a case's position as the
    // material's index.
    ASSERT_EQ(scene->materials.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(scene->materials[i].alphaMode, cases[i].expected) << '"' << cases[i].mode << '"';
    }
}

TEST(SceneMaterial, AlphaCutoffIsTheFilesOrHalf)
{
    // The value is written as a double and held as a float, so the table can include numbers that
    // a float cannot represent.
    struct CutoffCase {
        double written;
        float expected;
    };
    // Beyond a float's range reads as the default; below glTF's minimum, as the minimum.
    const CutoffCase cases[] = {{0.25, 0.25f}, {0.5, 0.5f}, {0.75, 0.75f}, {0.0, 0.0f}, {-0.25, 0.0f}, {1e40, 0.5f}};
    GltfBuilder b;
    // Material 0 is the one with nothing written, so case i is found at material i + 1 below.
    b.addMaterial("MASK"); // no cutoff written
    for (const CutoffCase& c : cases) {
        // The material is added before the subscript is applied, so the assignment reaches the
        // element in its final place even if the vector has grown.
        b.model.materials[size_t(b.addMaterial("MASK"))].alphaCutoff = c.written;
    }
    auto scene = loadGlb(b.model);
    ASSERT_EQ(scene->materials.size(), std::size(cases) + 1);
    EXPECT_EQ(scene->materials[0].alphaCutoff, 0.5f);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(scene->materials[i + 1].alphaCutoff, cases[i].expected) << cases[i].written;
    }
}

TEST(SceneMaterial, NormalScaleOcclusionStrengthAndEmissiveStrengthComeFromTheFile)
{
    // What a file gives for three strengths, and what the loader keeps. In the second row -1 stays
    // as a normal scale, occlusion 2 is cut to 1 and emissive -3 is raised to 0. In the third,
    // 1e40 falls back to 1 for both the scale and the emissive strength, while occlusion -0.5
    // becomes 0.
    struct StrengthCase {
        double normalScale, occlusionStrength, emissiveStrength;
        float expectedScale, expectedOcclusion, expectedEmissive;
    };
    // Occlusion strength is a fraction, emissive strength has no ceiling, a normal scale may
    // flip; numbers beyond a float read as the default.
    const StrengthCase cases[] = {
        {0.5, 0.25, 4.0, 0.5f, 0.25f, 4.0f},
        {-1.0, 2.0, -3.0, -1.0f, 1.0f, 0.0f},
        {1e40, -0.5, 1e40, 1.0f, 0.0f, 1.0f},
    };
    GltfBuilder b;
    // One texture serves the normal and occlusion slots of the cases, since its pixels play no
    // part here.
    const int texture = b.addTexture(b.addImage(2, 2));
    b.addMaterial(); // none of the fields
    for (const StrengthCase& c : cases) {
        tinygltf::Material& m = b.model.materials[size_t(b.addMaterial())];
        // Scale and strength are stored inside a texture reference, so the slot needs a texture
        // before the file has a place for them.
        m.normalTexture.index = texture;
        m.normalTexture.scale = c.normalScale;
        m.occlusionTexture.index = texture;
        m.occlusionTexture.strength = c.occlusionStrength;
        // Emissive strength is no core field of glTF, so it goes in through its extension.
        m.extensions["KHR_materials_emissive_strength"] =
            tinygltf::Value(tinygltf::Value::Object{{"emissiveStrength", tinygltf::Value(c.emissiveStrength)}});
    }
    auto scene = loadGlb(b.model);
    ASSERT_EQ(scene->materials.size(), std::size(cases) + 1);
    // The material with none of these fields gives the defaults, and they are 1 for all three.
    EXPECT_EQ(scene->materials[0].normalScale, 1.0f);
    EXPECT_EQ(scene->materials[0].occlusionStrength, 1.0f);
    EXPECT_EQ(scene->materials[0].emissiveStrength, 1.0f);
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Shifted by one, because material 0 is the plain one.
        const Material& m = scene->materials[i + 1];
        EXPECT_EQ(m.normalScale, cases[i].expectedScale) << i;
        EXPECT_EQ(m.occlusionStrength, cases[i].expectedOcclusion) << i;
        EXPECT_EQ(m.emissiveStrength, cases[i].expectedEmissive) << i;
    }
}

// One material is left untouched and one is given factors, and both are read from the same load.
// That shows the second material's values do not spill into the first.
TEST(SceneMaterial, FactorsAndDefaultsComeFromTheFile)
{
    GltfBuilder b;
    b.addMaterial();
    int m = b.addMaterial();
    b.model.materials[size_t(m)].pbrMetallicRoughness.baseColorFactor = {0.5, 0.25, 0.125, 0.75};
    b.model.materials[size_t(m)].pbrMetallicRoughness.metallicFactor = 0.3;
    b.model.materials[size_t(m)].pbrMetallicRoughness.roughnessFactor = 0.6;
    // Values above 1 are used on purpose: blue must come back as 3, so the emissive factor is not
    // clamped to 1.
    b.model.materials[size_t(m)].emissiveFactor = {1, 2, 3};
    auto scene = loadGlb(b.model);
    const Material& plain = scene->materials[0];
    EXPECT_EQ(plain.baseColorFactor.w, 1.0f);
    EXPECT_EQ(plain.metallicFactor, 1.0f);
    EXPECT_EQ(plain.roughnessFactor, 1.0f);
    EXPECT_EQ(plain.emissiveFactor.x, 0.0f);
    // -1 is how a material says that a slot has no texture; 0 would be the first entry of the
    // scene's list.
    EXPECT_EQ(plain.baseColorTexture, -1);
    EXPECT_EQ(plain.occlusionTexture, -1);
    EXPECT_EQ(plain.alphaCutoff, 0.5f);
    EXPECT_EQ(plain.doubleSided, 0);
    const Material& set = scene->materials[1];
    EXPECT_EQ(set.baseColorFactor.y, 0.25f);
    // The file's double 0.3 is narrowed to a float, so it is compared with the float literal and
    // not with 0.3.
    EXPECT_EQ(set.metallicFactor, 0.3f);
    EXPECT_EQ(set.roughnessFactor, 0.6f);
    EXPECT_EQ(set.emissiveFactor.z, 3.0f);
}

// An extras value as a file might give it, and the three flags the material must end up with.
struct ExtrasCase {
    const char* name;
    // The default-constructed value in the first case means that the material has no extras at
    // all.
    tinygltf::Value extras;
    // The flags are integers, 0 or 1, and the three follow the order used in the table.
    int32_t reflective, castsShadows, receivesLighting;
};

// A bool counts as it stands, and a number is cut to an integer first and counts as true when that
// is not 0. So 0.9 becomes 0 and turns the flag off, while -1.7 becomes -1 and leaves it on. A
// string or an absent key leaves the default of 1, and a number far too large for an integer still
// gives 1.
TEST(SceneMaterial, ExtrasFlagsFollowTheTruthValueRule)
{
    using tinygltf::Value;
    const ExtrasCase cases[] = {
        {"absent", Value(), 1, 1, 1},
        {"false bool", object({{"reflective", Value(false)}}), 0, 1, 1},
        {"real 0.9 truncates to 0", object({{"castsShadows", Value(0.9)}}), 1, 0, 1},
        {"real -1.7 truncates to -1", object({{"castsShadows", Value(-1.7)}}), 1, 1, 1},
        {"string is ignored", object({{"receivesLighting", Value(std::string("no"))}}), 1, 1, 1},
        {"integer 0", object({{"reflective", Value(0)}, {"receivesLighting", Value(5)}}), 0, 1, 1},
        {"huge real", object({{"reflective", Value(1e300)}}), 1, 1, 1},
    };
    GltfBuilder b;
    for (const ExtrasCase& c : cases) {
        // One material per case, in table order, so a material's index is the index of its case.
        int m = b.addMaterial();
        b.model.materials[size_t(m)].extras = c.extras;
    }
    auto scene = loadGlb(b.model);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Material& m = scene->materials[i];
        EXPECT_EQ(m.reflective, cases[i].reflective) << cases[i].name;
        EXPECT_EQ(m.castsShadows, cases[i].castsShadows) << cases[i].name;
        EXPECT_EQ(m.receivesLighting, cases[i].receivesLighting) << cases[i].name;
    }
}

// One list: a file's image is decoded once for each colour space it is read in, whatever
// roles, materials and textures share it, and each role still has its own first-use numbering.
TEST(SceneMaterial, EachTextureIsListedOncePerColourSpace)
{
    GltfBuilder b;
    // The images are 2, 3, 4 and 5 pixels wide, so the width alone tells later which source image
    // an entry was decoded from.
    for (int i = 0; i < 4; ++i) {
        b.addTexture(b.addImage(2 + i, 2));
    }
    int first = b.addMaterial();
    int second = b.addMaterial();
    int third = b.addMaterial();
    int fourth = b.addMaterial();
    // The list is filled by first use, material by material. Base colour 3 opens entry 0 and
    // normal map 1 opens entry 1. The second material adds nothing new, the third opens entry 2
    // with texture 2, and the fourth opens entry 3 because texture 1 had been listed as linear
    // data only.
    b.model.materials[size_t(first)].pbrMetallicRoughness.baseColorTexture.index = 3;
    b.model.materials[size_t(first)].normalTexture.index = 1;
    b.model.materials[size_t(second)].pbrMetallicRoughness.baseColorTexture.index = 3;
    b.model.materials[size_t(second)].occlusionTexture.index = 1;
    // This texture is already listed as sRGB for base colour, so the emissive role joins entry 0
    // instead of adding another.
    b.model.materials[size_t(third)].emissiveTexture.index = 3;
    b.model.materials[size_t(third)].pbrMetallicRoughness.baseColorTexture.index = 2;
    b.model.materials[size_t(fourth)].pbrMetallicRoughness.baseColorTexture.index = 1; // texture 1 as colour too
    auto scene = loadGlb(b.model);

    // What one entry of the scene's texture list must hold.
    struct Expected {
        // The file's texture number, as opposed to the position in the scene's list.
        int32_t source;
        ColorSpace space;
        // One bit per role, numbered by the TEXTURE_ROLE constants, so one entry can serve several
        // roles.
        uint32_t roles;
        uint32_t format;
    };
    const Expected expected[] = {
        {3, ColorSpace::Srgb, 1u << TEXTURE_ROLE_BASE_COLOR | 1u << TEXTURE_ROLE_EMISSIVE, FORMAT_R8G8B8A8_SRGB},
        {1, ColorSpace::Linear, 1u << TEXTURE_ROLE_NORMAL | 1u << TEXTURE_ROLE_OCCLUSION, FORMAT_R8G8B8A8_UNORM},
        {2, ColorSpace::Srgb, 1u << TEXTURE_ROLE_BASE_COLOR, FORMAT_R8G8B8A8_SRGB},
        {1, ColorSpace::Srgb, 1u << TEXTURE_ROLE_BASE_COLOR, FORMAT_R8G8B8A8_SRGB},
    };
    // The count must match before the loop indexes the list by the position of the expectation.
    ASSERT_EQ(scene->textures.size(), std::size(expected)); // texture 0 is used by nobody
    for (size_t i = 0; i < std::size(expected); ++i) {
        const SceneTexture& t = scene->textures[i];
        EXPECT_EQ(t.source, expected[i].source) << i;
        EXPECT_EQ(t.colorSpace, expected[i].space) << i;
        EXPECT_EQ(t.roles, expected[i].roles) << i;
        EXPECT_EQ(t.image.format, expected[i].format) << i;
        // Width is 2 plus the source number, so this checks that the pixels came from the right
        // image and not just that the number was copied.
        EXPECT_EQ(t.image.width, uint32_t(2 + t.source)) << i;
    }
    // Both readings of texture 1 hold its pixels: the one that took the image's did not
    // leave the other without.
    EXPECT_EQ(scene->textures[1].image.pixels, scene->textures[3].image.pixels);
    // Source 1 is 3 by 2 pixels with four bytes each. The size check rules out that the comparison
    // above passed on two empty buffers.
    EXPECT_EQ(scene->textures[1].image.pixels.size(), 3u * 2u * 4u);

    // Materials refer to the scene's list and not to the file's numbers: the file's texture 3 is
    // entry 0 here.
    EXPECT_EQ(scene->materials[0].baseColorTexture, 0);
    EXPECT_EQ(scene->materials[0].normalTexture, 1);
    EXPECT_EQ(scene->materials[1].baseColorTexture, 0);
    EXPECT_EQ(scene->materials[1].occlusionTexture, 1);
    EXPECT_EQ(scene->materials[2].baseColorTexture, 2);
    EXPECT_EQ(scene->materials[2].emissiveTexture, 0);
    EXPECT_EQ(scene->materials[0].occlusionTexture, -1);
    // The result keeps list order. Entry 0 is included although it also serves the emissive role,
    // and entry 1 is left out because it holds no base colour.
    EXPECT_THAT(texturesOfRole(*scene, TEXTURE_ROLE_BASE_COLOR), ElementsAre(0u, 2u, 3u));
    EXPECT_THAT(texturesOfRole(*scene, TEXTURE_ROLE_OCCLUSION), ElementsAre(1u));
    EXPECT_TRUE(texturesOfRole(*scene, TEXTURE_ROLE_METALLIC_ROUGHNESS).empty());

    // Entry 0 comes from source 3, the image that is 5 by 2 pixels.
    const TextureData& t = scene->textures[0].image;
    EXPECT_EQ(t.height, 2u);
    EXPECT_EQ(t.mipLevels, 3u); // floor(log2(5)) + 1
    // Guards the read of the last pixel below, which would run outside a shorter buffer.
    ASSERT_EQ(t.pixels.size(), 5u * 2u * 4u);
    // Pixel (4, 1) of the fixture image is (4, 1, 7, 255).
    EXPECT_THAT(std::vector<uint8_t>(t.pixels.begin() + (1 * 5 + 4) * 4, t.pixels.begin() + (1 * 5 + 5) * 4),
                ElementsAre(4, 1, 7, 255));
}

// A texture that names no image is accepted, unlike one that names an image that does not exist.
// The slot reads as unused and nothing is added to the list.
TEST(SceneMaterial, TextureWithoutSourceLeavesTheSlotEmpty)
{
    GltfBuilder b;
    int texture = b.addTexture(-1);
    int m = b.addMaterial();
    b.model.materials[size_t(m)].pbrMetallicRoughness.baseColorTexture.index = texture;
    auto scene = loadGlb(b.model);
    EXPECT_EQ(scene->materials[0].baseColorTexture, -1);
    EXPECT_TRUE(scene->textures.empty());
}

// Builds a JSON array of real numbers, for colours, offsets and scales.
tinygltf::Value numbers(std::initializer_list<double> values)
{
    tinygltf::Value::Array array;
    for (double v : values)
        array.emplace_back(v);
    return tinygltf::Value(array);
}

// The same for whole numbers. It is kept apart because the stored kind of number follows the C++
// type, and the variant lists hold indices.
tinygltf::Value integers(std::initializer_list<int> values)
{
    tinygltf::Value::Array array;
    for (int v : values)
        array.emplace_back(v);
    return tinygltf::Value(array);
}

// Every factor the extensions define, by field, with the default the extension gives it.
struct FactorDefault {
    // This is the name of the material's field. It is mostly the key in the file as well, but not
    // for clearcoatNormalScale, which the file keeps inside a texture reference.
    const char* name;
    // A pointer to the member, so one loop can go through fields of different names. Exactly one
    // of scalar and color is set in a row.
    float Material::*scalar;
    Vec3 Material::*color;
    // For a colour this one number is expected in each of the three channels.
    float value;
};
// Covers the fields the factor test compares. A factor added to the extensions needs a row here,
// or the test will neither notice a wrong default nor find the field for a case. The attenuation
// distance defaults to infinity, meaning that light is not absorbed along the way.
const FactorDefault FACTOR_DEFAULTS[] = {
    {"ior", &Material::ior, nullptr, 1.5f},
    {"specularFactor", &Material::specularFactor, nullptr, 1.0f},
    {"specularColorFactor", nullptr, &Material::specularColorFactor, 1.0f},
    {"clearcoatFactor", &Material::clearcoatFactor, nullptr, 0.0f},
    {"clearcoatRoughnessFactor", &Material::clearcoatRoughnessFactor, nullptr, 0.0f},
    {"clearcoatNormalScale", &Material::clearcoatNormalScale, nullptr, 1.0f},
    {"sheenColorFactor", nullptr, &Material::sheenColorFactor, 0.0f},
    {"sheenRoughnessFactor", &Material::sheenRoughnessFactor, nullptr, 0.0f},
    {"transmissionFactor", &Material::transmissionFactor, nullptr, 0.0f},
    {"thicknessFactor", &Material::thicknessFactor, nullptr, 0.0f},
    {"attenuationDistance", &Material::attenuationDistance, nullptr, std::numeric_limits<float>::infinity()},
    {"attenuationColor", nullptr, &Material::attenuationColor, 1.0f},
    {"iridescenceFactor", &Material::iridescenceFactor, nullptr, 0.0f},
    {"iridescenceIor", &Material::iridescenceIor, nullptr, 1.3f},
    {"iridescenceThicknessMinimum", &Material::iridescenceThicknessMinimum, nullptr, 100.0f},
    {"iridescenceThicknessMaximum", &Material::iridescenceThicknessMaximum, nullptr, 400.0f},
    {"anisotropyStrength", &Material::anisotropyStrength, nullptr, 0.0f},
    {"anisotropyRotation", &Material::anisotropyRotation, nullptr, 0.0f},
    {"dispersion", &Material::dispersion, nullptr, 0.0f},
    {"diffuseTransmissionFactor", &Material::diffuseTransmissionFactor, nullptr, 0.0f},
    {"diffuseTransmissionColorFactor", nullptr, &Material::diffuseTransmissionColorFactor, 1.0f},
};

// A factor the file gives and what the material holds of it: read as written, clamped into
// the extension's range, or left at the default when it is no number.
struct FactorCase {
    // The extension the key is written under.
    const char* extension;
    // The bit the extension must set in the material's mask; it is compared with the whole mask,
    // so no other bit may be set.
    uint32_t bit;
    const char* key;
    // Kept as a JSON value so that a case can also give a string where a number belongs.
    tinygltf::Value written;
    const char* field; // FACTOR_DEFAULTS name
    Vec3 expected;     // x alone for a number
};

// Each case gets a material of its own with one key written. The test then checks that field
// against the case and the other fields against FACTOR_DEFAULTS, so a value read into the wrong
// field shows up as well.
TEST(SceneMaterial, ExtensionFactorsAreReadClampedOrLeftAtTheirDefaults)
{
    using tinygltf::Value;
    // The rows show three outcomes. A specular factor of 2 is clamped to 1, a clearcoat factor
    // given as "high" stays at its default of 0, and a clearcoat normal scale of -0.5 is kept
    // because a scale may be negative. An ior of 0 is also read as written.
    const FactorCase cases[] = {
        {"KHR_materials_ior", MATERIAL_EXTENSION_IOR, "ior", Value(1.33), "ior", {1.33f, 0, 0}},
        {"KHR_materials_ior", MATERIAL_EXTENSION_IOR, "ior", Value(0.0), "ior", {0.0f, 0, 0}},
        {"KHR_materials_specular",
         MATERIAL_EXTENSION_SPECULAR,
         "specularFactor",
         Value(0.25),
         "specularFactor",
         {0.25f, 0, 0}},
        {"KHR_materials_specular",
         MATERIAL_EXTENSION_SPECULAR,
         "specularFactor",
         Value(2.0),
         "specularFactor",
         {1.0f, 0, 0}},
        // Specular colour has no ceiling.
        {"KHR_materials_specular",
         MATERIAL_EXTENSION_SPECULAR,
         "specularColorFactor",
         numbers({2.0, 0.5, -1.0}),
         "specularColorFactor",
         {2.0f, 0.5f, 0.0f}},
        {"KHR_materials_clearcoat",
         MATERIAL_EXTENSION_CLEARCOAT,
         "clearcoatFactor",
         Value(0.5),
         "clearcoatFactor",
         {0.5f, 0, 0}},
        {"KHR_materials_clearcoat",
         MATERIAL_EXTENSION_CLEARCOAT,
         "clearcoatFactor",
         Value(std::string("high")),
         "clearcoatFactor",
         {0.0f, 0, 0}},
        {"KHR_materials_clearcoat",
         MATERIAL_EXTENSION_CLEARCOAT,
         "clearcoatRoughnessFactor",
         Value(0.25),
         "clearcoatRoughnessFactor",
         {0.25f, 0, 0}},
        {"KHR_materials_clearcoat",
         MATERIAL_EXTENSION_CLEARCOAT,
         "clearcoatNormalTexture",
         object({{"index", Value(0)}, {"scale", Value(-0.5)}}),
         "clearcoatNormalScale",
         {-0.5f, 0, 0}},
        {"KHR_materials_sheen",
         MATERIAL_EXTENSION_SHEEN,
         "sheenColorFactor",
         numbers({0.5, 1.5, 0.25}),
         "sheenColorFactor",
         {0.5f, 1.0f, 0.25f}},
        {"KHR_materials_sheen",
         MATERIAL_EXTENSION_SHEEN,
         "sheenRoughnessFactor",
         Value(0.75),
         "sheenRoughnessFactor",
         {0.75f, 0, 0}},
        {"KHR_materials_transmission",
         MATERIAL_EXTENSION_TRANSMISSION,
         "transmissionFactor",
         Value(0.8),
         "transmissionFactor",
         {0.8f, 0, 0}},
        {"KHR_materials_volume",
         MATERIAL_EXTENSION_VOLUME,
         "thicknessFactor",
         Value(2.5),
         "thicknessFactor",
         {2.5f, 0, 0}},
        {"KHR_materials_volume",
         MATERIAL_EXTENSION_VOLUME,
         "attenuationDistance",
         Value(0.75),
         "attenuationDistance",
         {0.75f, 0, 0}},
        {"KHR_materials_volume",
         MATERIAL_EXTENSION_VOLUME,
         "attenuationColor",
         numbers({0.5, 0.25, 1.0}),
         "attenuationColor",
         {0.5f, 0.25f, 1.0f}},
        // A short colour keeps the default where it says nothing.
        {"KHR_materials_volume",
         MATERIAL_EXTENSION_VOLUME,
         "attenuationColor",
         numbers({0.5}),
         "attenuationColor",
         {0.5f, 1.0f, 1.0f}},
        {"KHR_materials_iridescence",
         MATERIAL_EXTENSION_IRIDESCENCE,
         "iridescenceFactor",
         Value(1.0),
         "iridescenceFactor",
         {1.0f, 0, 0}},
        {"KHR_materials_iridescence",
         MATERIAL_EXTENSION_IRIDESCENCE,
         "iridescenceIor",
         Value(1.8),
         "iridescenceIor",
         {1.8f, 0, 0}},
        {"KHR_materials_iridescence",
         MATERIAL_EXTENSION_IRIDESCENCE,
         "iridescenceThicknessMinimum",
         Value(50.0),
         "iridescenceThicknessMinimum",
         {50.0f, 0, 0}},
        {"KHR_materials_iridescence",
         MATERIAL_EXTENSION_IRIDESCENCE,
         "iridescenceThicknessMaximum",
         Value(800.0),
         "iridescenceThicknessMaximum",
         {800.0f, 0, 0}},
        {"KHR_materials_anisotropy",
         MATERIAL_EXTENSION_ANISOTROPY,
         "anisotropyStrength",
         Value(0.6),
         "anisotropyStrength",
         {0.6f, 0, 0}},
        {"KHR_materials_anisotropy",
         MATERIAL_EXTENSION_ANISOTROPY,
         "anisotropyRotation",
         Value(-1.5),
         "anisotropyRotation",
         {-1.5f, 0, 0}},
        {"KHR_materials_dispersion",
         MATERIAL_EXTENSION_DISPERSION,
         "dispersion",
         Value(0.1),
         "dispersion",
         {0.1f, 0, 0}},
        {"KHR_materials_diffuse_transmission",
         MATERIAL_EXTENSION_DIFFUSE_TRANSMISSION,
         "diffuseTransmissionFactor",
         Value(0.3),
         "diffuseTransmissionFactor",
         {0.3f, 0, 0}},
        {"KHR_materials_diffuse_transmission",
         MATERIAL_EXTENSION_DIFFUSE_TRANSMISSION,
         "diffuseTransmissionColorFactor",
         numbers({0.1, 0.2, 0.3}),
         "diffuseTransmissionColorFactor",
         {0.1f, 0.2f, 0.3f}},
    };
    GltfBuilder b;
    // Texture 0 has to exist because the clearcoat normal scale case refers to it; otherwise the
    // file would be refused.
    b.addTexture(b.addImage(2, 2));
    // Material 0 carries no extension and comes before the cases, so case i is material i + 1.
    b.addMaterial(); // no extension
    for (const FactorCase& c : cases) {
        tinygltf::Material& m = b.model.materials[size_t(b.addMaterial())];
        // A single key is written, so the rest of the extension has to come from the defaults.
        m.extensions[c.extension] = object({{c.key, c.written}});
    }
    // Present but empty: the extension is carried, at its defaults.
    b.model.materials[size_t(b.addMaterial())].extensions["KHR_materials_sheen"] = object({});
    auto scene = loadGlb(b.model);
    // Two more than the cases: the plain material in front and the empty sheen extension at the
    // end.
    ASSERT_EQ(scene->materials.size(), std::size(cases) + 2);

    // Checks the factors of one material against the table, leaving out the one named. Passing
    // null leaves out nothing.
    const auto expectDefaultsBut = [](const Material& m, const char* except, const std::string& label) {
        for (const FactorDefault& d : FACTOR_DEFAULTS) {
            // Compares the text of the names, since two equal literals need not share an address.
            if (except != nullptr && std::string(d.name) == except) continue;
            if (d.scalar != nullptr) {
                // Exact comparison is right for defaults, which are not computed, and it also
                // holds for infinity, which equals itself.
                EXPECT_EQ(m.*d.scalar, d.value) << label << ": " << d.name;
            } else {
                EXPECT_EQ((m.*d.color).x, d.value) << label << ": " << d.name;
                EXPECT_EQ((m.*d.color).y, d.value) << label << ": " << d.name;
                EXPECT_EQ((m.*d.color).z, d.value) << label << ": " << d.name;
            }
        }
    };
    // No extension in the file means no bit in the mask.
    EXPECT_EQ(scene->materials[0].extensions, 0u);
    expectDefaultsBut(scene->materials[0], nullptr, "plain");
    EXPECT_TRUE(std::isinf(scene->materials[0].attenuationDistance));
    const Material& empty = scene->materials.back();
    // An extension that is present but empty still sets its bit, so the mask records that it was
    // there and not that a value was given.
    EXPECT_EQ(empty.extensions, uint32_t{MATERIAL_EXTENSION_SHEEN});
    expectDefaultsBut(empty, nullptr, "empty sheen");

    for (size_t i = 0; i < std::size(cases); ++i) {
        const FactorCase& c = cases[i];
        const Material& m = scene->materials[i + 1];
        // Several rows share a key, so the row number is added to tell them apart in a failure.
        const std::string label = std::string(c.key) + " #" + std::to_string(i);
        EXPECT_EQ(m.extensions, c.bit) << label;
        // The field under test is left out because its expected value is checked separately below.
        expectDefaultsBut(m, c.field, label);
        // Looks up which member the case is about, and whether it is a number or a colour.
        const FactorDefault* d = std::find_if(std::begin(FACTOR_DEFAULTS), std::end(FACTOR_DEFAULTS),
                                              [&](const FactorDefault& f) { return std::string(f.name) == c.field; });
        // A misspelt field name in the table ends the test here, before the end iterator could be
        // used.
        ASSERT_NE(d, std::end(FACTOR_DEFAULTS)) << label;
        if (d->scalar != nullptr) {
            // Allows for a few steps of rounding, because the value has been through the file's
            // text and a double on its way to a float.
            EXPECT_FLOAT_EQ(m.*d->scalar, c.expected.x) << label;
        } else {
            EXPECT_FLOAT_EQ((m.*d->color).x, c.expected.x) << label;
            EXPECT_FLOAT_EQ((m.*d->color).y, c.expected.y) << label;
            EXPECT_FLOAT_EQ((m.*d->color).z, c.expected.z) << label;
        }
    }
}

// Each extension texture: where a file names it, what it reads of the record, its colour space.
struct ExtensionTextureCase {
    // Extension and key together give the place in the file where the texture is named.
    const char* extension;
    const char* key;
    // The bit this use must set in the list entry, and the role to ask texturesOfRole for.
    TextureRole role;
    // The member holding the position in the scene's texture list, or -1 when the slot is unused.
    int32_t Material::*field;
    // The member holding how the texture is read: its coordinate set, transform and sampler.
    TextureReference Material::*reference;
    // Colour maps are sRGB and measured data is linear. This decides which of the two decoded
    // copies the slot must point to.
    ColorSpace space;
};
// Three of the slots are sRGB: the specular, sheen and diffuse transmission colours. The rest are
// linear. The tests use this table both to build the materials and to check that a slot did not
// fill another one.
const ExtensionTextureCase EXTENSION_TEXTURES[] = {
    {"KHR_materials_specular", "specularTexture", TEXTURE_ROLE_SPECULAR, &Material::specularTexture,
     &Material::specularReference, ColorSpace::Linear},
    {"KHR_materials_specular", "specularColorTexture", TEXTURE_ROLE_SPECULAR_COLOR, &Material::specularColorTexture,
     &Material::specularColorReference, ColorSpace::Srgb},
    {"KHR_materials_clearcoat", "clearcoatTexture", TEXTURE_ROLE_CLEARCOAT, &Material::clearcoatTexture,
     &Material::clearcoatReference, ColorSpace::Linear},
    {"KHR_materials_clearcoat", "clearcoatRoughnessTexture", TEXTURE_ROLE_CLEARCOAT_ROUGHNESS,
     &Material::clearcoatRoughnessTexture, &Material::clearcoatRoughnessReference, ColorSpace::Linear},
    {"KHR_materials_clearcoat", "clearcoatNormalTexture", TEXTURE_ROLE_CLEARCOAT_NORMAL,
     &Material::clearcoatNormalTexture, &Material::clearcoatNormalReference, ColorSpace::Linear},
    {"KHR_materials_sheen", "sheenColorTexture", TEXTURE_ROLE_SHEEN_COLOR, &Material::sheenColorTexture,
     &Material::sheenColorReference, ColorSpace::Srgb},
    {"KHR_materials_sheen", "sheenRoughnessTexture", TEXTURE_ROLE_SHEEN_ROUGHNESS, &Material::sheenRoughnessTexture,
     &Material::sheenRoughnessReference, ColorSpace::Linear},
    {"KHR_materials_transmission", "transmissionTexture", TEXTURE_ROLE_TRANSMISSION, &Material::transmissionTexture,
     &Material::transmissionReference, ColorSpace::Linear},
    {"KHR_materials_volume", "thicknessTexture", TEXTURE_ROLE_THICKNESS, &Material::thicknessTexture,
     &Material::thicknessReference, ColorSpace::Linear},
    {"KHR_materials_iridescence", "iridescenceTexture", TEXTURE_ROLE_IRIDESCENCE, &Material::iridescenceTexture,
     &Material::iridescenceReference, ColorSpace::Linear},
    {"KHR_materials_iridescence", "iridescenceThicknessTexture", TEXTURE_ROLE_IRIDESCENCE_THICKNESS,
     &Material::iridescenceThicknessTexture, &Material::iridescenceThicknessReference, ColorSpace::Linear},
    {"KHR_materials_anisotropy", "anisotropyTexture", TEXTURE_ROLE_ANISOTROPY, &Material::anisotropyTexture,
     &Material::anisotropyReference, ColorSpace::Linear},
    {"KHR_materials_diffuse_transmission", "diffuseTransmissionTexture", TEXTURE_ROLE_DIFFUSE_TRANSMISSION,
     &Material::diffuseTransmissionTexture, &Material::diffuseTransmissionReference, ColorSpace::Linear},
    {"KHR_materials_diffuse_transmission", "diffuseTransmissionColorTexture", TEXTURE_ROLE_DIFFUSE_TRANSMISSION_COLOR,
     &Material::diffuseTransmissionColorTexture, &Material::diffuseTransmissionColorReference, ColorSpace::Srgb},
};

TEST(SceneMaterial, ExtensionTexturesAreReadWithTheirTransformAndColourSpace)
{
    GltfBuilder b;
    // The slots share one texture, so the number of list entries shows directly how often it was
    // decoded.
    const int texture = b.addTexture(b.addImage(4, 2));
    // There is no rotation here, so the scale can be read straight from the diagonal of the
    // transform. Naming coordinate set 1 is accepted because no mesh uses these materials, so no
    // primitive lacks the set.
    const tinygltf::Value transform =
        object({{"offset", numbers({0.5, 0.25})}, {"scale", numbers({2.0, 3.0})}, {"texCoord", tinygltf::Value(1)}});
    for (const ExtensionTextureCase& c : EXTENSION_TEXTURES) {
        tinygltf::Material& m = b.model.materials[size_t(b.addMaterial())];
        m.extensions[c.extension] =
            object({{c.key, object({{"index", tinygltf::Value(texture)},
                                    {"extensions", object({{"KHR_texture_transform", transform}})}})}});
    }
    auto scene = loadGlb(b.model);
    ASSERT_EQ(scene->materials.size(), std::size(EXTENSION_TEXTURES));
    // With the counts equal, material i belongs to table row i. The two entries are the sRGB and
    // the linear reading of the same image.
    ASSERT_EQ(scene->textures.size(), 2u); // the one image, once per colour space
    for (size_t i = 0; i < std::size(EXTENSION_TEXTURES); ++i) {
        const ExtensionTextureCase& c = EXTENSION_TEXTURES[i];
        const Material& m = scene->materials[i];
        // Must hold before the value is used as an index: -1 turned into size_t would be a huge
        // position.
        ASSERT_GE(m.*c.field, 0) << c.key;
        const SceneTexture& t = scene->textures[size_t(m.*c.field)];
        EXPECT_EQ(t.colorSpace, c.space) << c.key;
        EXPECT_EQ(t.image.format, c.space == ColorSpace::Srgb ? FORMAT_R8G8B8A8_SRGB : FORMAT_R8G8B8A8_UNORM) << c.key;
        // Tests one bit instead of the whole mask, since the entry collects the roles of the other
        // slots in its colour space.
        EXPECT_NE(t.roles & (1u << c.role), 0u) << c.key;
        // The role table must agree with the extension table here, so the two cannot drift apart
        // unnoticed.
        EXPECT_EQ(textureRole(c.role).colorSpace, c.space) << c.key;
        const TextureReference& r = m.*c.reference;
        // The set comes from the transform, since the texture reference itself names none.
        EXPECT_EQ(r.texCoord, 1) << c.key;
        // Scale 2 is the x of the first column and scale 3 the y of the second, which holds
        // because the transform does not rotate.
        EXPECT_FLOAT_EQ(r.column0.x, 2.0f) << c.key;
        EXPECT_FLOAT_EQ(r.column1.y, 3.0f) << c.key;
        EXPECT_FLOAT_EQ(r.offset.x, 0.5f) << c.key;
        EXPECT_FLOAT_EQ(r.offset.y, 0.25f) << c.key;
        // Colour maps filter anisotropically, as base colour does.
        EXPECT_EQ(scene->samplers[size_t(r.samplerIndex)].anisotropic, c.space == ColorSpace::Srgb) << c.key;
        // A texture read with a transform and from set 1 is no plain read, so the material must
        // use its references. Both samplers say so with -1.
        EXPECT_EQ(m.plainColorSampler, -1) << c.key;
        EXPECT_EQ(m.plainDataSampler, -1) << c.key;
        // The role lists one entry although the image backs two, because its slot uses just one of
        // the colour spaces.
        EXPECT_THAT(texturesOfRole(*scene, c.role), ElementsAre(uint32_t(m.*c.field))) << c.key;
        // No other slot took it.
        for (const ExtensionTextureCase& other : EXTENSION_TEXTURES) {
            // Compares pointers to members, so the slot under test is skipped whatever value it
            // holds.
            if (other.field != c.field) {
                EXPECT_EQ(m.*other.field, -1) << c.key << " / " << other.key;
            }
        }
    }
}

// The plain-read samplers count the extension textures: read plainly through their group's one
// sampler they keep the material plain, through another sampler they make it read references.
TEST(SceneMaterial, ExtensionTexturesTakePartInThePlainSamplerMarking)
{
    GltfBuilder b;
    // Both textures show the same image, so what separates them is the sampler.
    const int image = b.addImage(2, 2);
    // This texture is given no sampler of its own. It serves as the base colour and the normal map
    // of the materials below.
    const int repeat = b.addTexture(image);
    const int clamped = b.addTexture(image);
    b.model.textures[size_t(clamped)].sampler =
        b.addSampler(TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE, TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE);
    const auto info = [](int texture) { return object({{"index", tinygltf::Value(texture)}}); };
    struct Case {
        const char* name;
        const char* extension;
        const char* key;
        int texture;
        // Whether the material may be read without looking at its texture references.
        bool plain;
    };
    // There are two groups, colour maps and data maps. Sheen colour is compared with the base
    // colour's sampler and clearcoat with the normal map's, and for each there is one matching
    // case and one that differs.
    const Case cases[] = {
        {"sheen colour, base colour's sampler", "KHR_materials_sheen", "sheenColorTexture", repeat, true},
        {"sheen colour, another sampler", "KHR_materials_sheen", "sheenColorTexture", clamped, false},
        {"clearcoat, the normal map's sampler", "KHR_materials_clearcoat", "clearcoatTexture", repeat, true},
        {"clearcoat, another sampler", "KHR_materials_clearcoat", "clearcoatTexture", clamped, false},
    };
    for (const Case& c : cases) {
        tinygltf::Material& m = b.model.materials[size_t(b.addMaterial())];
        // The base colour and the normal map set the sampler of their group. The extension texture
        // then either agrees with it or not.
        m.pbrMetallicRoughness.baseColorTexture.index = repeat;
        m.normalTexture.index = repeat;
        m.extensions[c.extension] = object({{c.key, info(c.texture)}});
    }
    auto scene = loadGlb(b.model);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Material& m = scene->materials[i];
        if (cases[i].plain) {
            // When the material is plain, the two fields hold the samplers its own references use,
            // one for colour and one for data.
            EXPECT_EQ(m.plainColorSampler, m.baseColorReference.samplerIndex) << cases[i].name;
            EXPECT_EQ(m.plainDataSampler, m.normalReference.samplerIndex) << cases[i].name;
        } else {
            // A different sampler in one group clears both fields, so the material is treated as a
            // whole and not group by group.
            EXPECT_EQ(m.plainColorSampler, -1) << cases[i].name;
            EXPECT_EQ(m.plainDataSampler, -1) << cases[i].name;
        }
    }
}

// Variants: material 0 is the file's; variant "red" maps the first primitive to 1, "blue" and
// the unnamed one map it to 2; the second primitive has no mappings and keeps its own.
GltfBuilder variantScene()
{
    GltfBuilder b;
    // Three materials, so that the file's choice and the two mapped ones can be told apart by
    // number.
    for (int i = 0; i < 3; ++i)
        b.addMaterial();
    const int mapped = b.addTriangleMesh(0);
    // This mesh uses material 2, which differs from the other mesh's 0. A result taken from the
    // wrong primitive would therefore show.
    const int unmapped = b.addTriangleMesh(2);
    // Variant 0 leads to material 1, and variants 1 and 2 both lead to material 2, so one mapping
    // can serve several variants.
    b.model.meshes[size_t(mapped)].primitives[0].extensions["KHR_materials_variants"] =
        object({{"mappings", tinygltf::Value(tinygltf::Value::Array{
                                 object({{"material", tinygltf::Value(1)}, {"variants", integers({0})}}),
                                 object({{"material", tinygltf::Value(2)}, {"variants", integers({1, 2})}})})}});
    // The third variant has extras but no name. It still takes number 2, and the mapping above
    // refers to it.
    b.model.extensions["KHR_materials_variants"] =
        object({{"variants", tinygltf::Value(tinygltf::Value::Array{
                                 object({{"name", tinygltf::Value(std::string("red"))}}),
                                 object({{"name", tinygltf::Value(std::string("blue"))}}),
                                 object({{"extras", object({{"unnamed", tinygltf::Value(true)}})}})})}});
    b.addNode(mapped);
    b.addNode(unmapped);
    return b;
}

TEST(SceneMaterial, VariantsAreReadAndApplied)
{
    GltfBuilder b = variantScene();
    // A morphed instance of the mapped mesh draws a primitive of its own, under the same mappings.
    const int morphed = b.addMeshVariant("morphed", 0, 0);
    // The target moves the three vertices by 1 along z. A morph target is what makes the instance
    // need vertices of its own.
    b.model.meshes[size_t(morphed)].primitives[0].targets = {
        {{"POSITION", b.addFloats({0, 0, 1, 0, 0, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC3)}}};
    // A weight of one half puts the mesh partway into the target.
    b.model.meshes[size_t(morphed)].weights = {0.5};
    b.addNode(morphed);
    auto scene = loadGlb(b.model);
    const MaterialVariants& variants = scene->materialVariants;
    // A variant without a name is given one from its number, so the position in this list stays
    // the number to choose by.
    EXPECT_THAT(variants.names, ElementsAre("red", "blue", "variant 2"));
    ASSERT_EQ(scene->deformedInstances.size(), 1u);
    ASSERT_EQ(scene->primitives.size(), 4u); // two file meshes, the morphed one and its copy
    // The instance no longer draws the mesh's own primitive, so the index of its copy has to be
    // taken from the instance.
    const uint32_t copy = scene->instances[scene->deformedInstances[0].instance].primitiveIndex;
    EXPECT_EQ(copy, 3u);
    // The material each primitive has in the file. It is kept apart from the primitives so that
    // choosing -1 can put it back.
    EXPECT_THAT(variants.fileMaterials, ElementsAre(0, 2, 0, 0));
    // One row per primitive, including the copy, with one column for each variant.
    ASSERT_EQ(variants.variantMaterials.size(), 4u);
    EXPECT_THAT(variants.variantMaterials[0], ElementsAre(1, 2, 2));
    // The primitive without mappings repeats its own material in the three columns, so applying a
    // variant needs no special case for it.
    EXPECT_THAT(variants.variantMaterials[1], ElementsAre(2, 2, 2));
    EXPECT_THAT(variants.variantMaterials[2], ElementsAre(1, 2, 2)); // the copied mesh keeps the mappings
    EXPECT_THAT(variants.variantMaterials[3], ElementsAre(1, 2, 2));
    // Loading leaves the file's materials in place; -1 stands for that state.
    EXPECT_EQ(variants.applied, -1);

    // A variant to choose and the materials the two file primitives must then have.
    struct Step {
        int32_t variant;
        int32_t first, second;
    };
    // The order matters because the steps run on one scene. Going back to -1 after variant 2 must
    // restore material 0, and the last step leaves variant 0 applied for the checks after the
    // loop.
    const Step steps[] = {{0, 1, 2}, {2, 2, 2}, {-1, 0, 2}, {1, 2, 2}, {0, 1, 2}};
    for (const Step& step : steps) {
        applyMaterialVariant(*scene, step.variant);
        EXPECT_EQ(scene->primitives[0].materialIndex, step.first) << step.variant;
        EXPECT_EQ(scene->primitives[1].materialIndex, step.second) << step.variant;
        // The copy must follow the primitive it was made from, or the morphed mesh would keep its
        // old look.
        EXPECT_EQ(scene->primitives[copy].materialIndex, step.first) << step.variant;
        EXPECT_EQ(scene->materialVariants.applied, step.variant);
    }
    // With three variants the accepted numbers run from -1 to 2, so 3 and -2 are the nearest ones
    // outside on either side.
    EXPECT_THROW(applyMaterialVariant(*scene, 3), std::out_of_range);
    EXPECT_THROW(applyMaterialVariant(*scene, -2), std::out_of_range);
    EXPECT_EQ(scene->primitives[0].materialIndex, 1); // a refused choice changes nothing
    EXPECT_EQ(scene->materialVariants.applied, 0);
}

TEST(SceneMaterial, AFileWithoutVariantsHasNoneToApply)
{
    GltfBuilder b;
    b.addNode(b.addTriangleMesh(b.addMaterial()));
    auto scene = loadGlb(b.model);
    EXPECT_TRUE(scene->materialVariants.names.empty());
    EXPECT_TRUE(scene->materialVariants.variantMaterials.empty());
    // Asking for the file's own materials is allowed even when there is no variant, and it changes
    // nothing.
    applyMaterialVariant(*scene, -1);
    EXPECT_EQ(scene->primitives[0].materialIndex, 0);
    // Even 0 is out of range when the list of names is empty.
    EXPECT_THROW(applyMaterialVariant(*scene, 0), std::out_of_range);
}

// A source size with a limit on its longer side, and the size that must result.
struct DownscaleCase {
    uint32_t width, height, maxSize;
    uint32_t expectedWidth, expectedHeight;
};

TEST(TextureDecode, DownscaledSizeUsesSinglePrecision)
{
    // Both sides are multiplied by the limit over the longer side and cut to whole pixels. 2048 by
    // 1024 at 512 gives a factor of 0.25 and so 512 by 256. For 564 by 300 the shorter side is
    // about 272.3 and becomes 272.
    const DownscaleCase cases[] = {
        {2048, 1024, 512, 512, 256},
        {564, 300, 512, 511, 272}, // 564 * (512 / 564) is 511.99997 in float
        {4096, 4096, 2048, 2048, 2048},
        {100000, 3, 512, 512, 1}, // a side that truncates to 0 becomes 1
    };
    for (const DownscaleCase& c : cases) {
        TextureSize size = downscaledSize(c.width, c.height, c.maxSize);
        EXPECT_EQ(size.width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.expectedHeight) << c.width << "x" << c.height;
    }
    // The same computation in double precision lands on 512: the reason for float.
    EXPECT_EQ(static_cast<uint32_t>(564.0 * (512.0 / 564.0)), 512u);
}

TEST(TextureDecode, MipLevelCountIsCappedByTheTier)
{
    struct Case {
        uint32_t w, h, maxLevels, expected;
    };
    // A full chain has floor(log2(longer side)) + 1 levels. 512 by 256 gives 10, which a limit of
    // 16 leaves alone and a limit of 8 cuts to 8. For 3 by 5 the longer side counts:
    // floor(log2(5)) is 2, so there are 3 levels.
    const Case cases[] = {{1, 1, 16, 1}, {512, 256, 8, 8}, {512, 256, 16, 10}, {4096, 4096, 16, 13}, {3, 5, 16, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(mipLevelCount(c.w, c.h, c.maxLevels), c.expected) << c.w << "x" << c.h;
    }
}

// Makes an image whose pixels record where they are, so a test can tell from a decoded pixel which
// source pixel it came from.
tinygltf::Image makeImage(int w, int h, int components, int bits)
{
    tinygltf::Image image;
    image.width = w;
    image.height = h;
    image.component = components;
    image.bits = bits;
    // The size of a pixel in bytes: four 8-bit components take 4, four 16-bit ones take 8.
    size_t pixel = size_t(components * bits / 8);
    image.image.resize(size_t(w) * size_t(h) * pixel);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // First two bytes of every pixel hold its column, the next two its row.
            uint8_t* p = &image.image[(size_t(y) * size_t(w) + size_t(x)) * pixel];
            p[0] = uint8_t(x);
            // A pixel of a single byte has room for the low half of the column only, so the column
            // is exact up to 255 there.
            if (pixel > 1) {
                p[1] = uint8_t(x >> 8);
            }
            // The row is stored when the pixel has at least four bytes. With 16-bit components
            // this makes the first channel the column and the second the row.
            if (pixel > 3) {
                p[2] = uint8_t(y);
                p[3] = uint8_t(y >> 8);
            }
        }
    }
    return image;
}

// Sets the three texture limits and leaves the other settings at their defaults.
QualitySettings tier(uint32_t maxSize, uint32_t maxLevels, bool downscale)
{
    QualitySettings q;
    q.maxTextureSize = maxSize;
    q.maxMipLevels = maxLevels;
    q.downscaleTextures = downscale;
    return q;
}

// Fills in the arguments these tests do not vary. Linear is the default because 8-bit and 16-bit
// data with four channels then keeps its bytes, and the recorded positions can be read back.
TextureData decoded(tinygltf::Image image, const QualitySettings& quality, ColorSpace space = ColorSpace::Linear)
{
    return decodeImage(image, 0, quality, space, false);
}

// Going from 2048 by 1024 to 512 by 256 is a factor of exactly 4 on both sides, so each checked
// pixel has one known source. A filter that averaged neighbours would change the recorded
// positions.
TEST(TextureDecode, DownscaleSamplesNearestSourcePixels)
{
    TextureData t = decoded(makeImage(2048, 1024, 4, 8), tier(512, 8, true));
    EXPECT_EQ(t.width, 512u);
    EXPECT_EQ(t.height, 256u);
    // A 512-pixel side would allow 10 levels; the limit of 8 applies.
    EXPECT_EQ(t.mipLevels, 8u);
    ASSERT_EQ(t.pixels.size(), 512u * 256u * 4u);
    // Destination (x, y) holds source (4x, 4y).
    for (uint32_t y : {0u, 1u, 255u}) {
        for (uint32_t x : {0u, 1u, 2u, 511u}) {
            const uint8_t* p = &t.pixels[(y * 512 + x) * 4];
            // Puts the column together from its two bytes. The last one checked is 4 * 511 = 2044,
            // which does not fit in one byte.
            EXPECT_EQ(p[0] | (p[1] << 8), int(4 * x));
            EXPECT_EQ(p[2] | (p[3] << 8), int(4 * y));
        }
    }
}

TEST(TextureDecode, ImagesWithinTheLimitOrWithDownscalingOffKeepTheirSize)
{
    // A side equal to the limit counts as within it, so nothing is scaled. The level count is
    // still cut from 10 to 8.
    TextureData within = decoded(makeImage(512, 512, 4, 8), tier(512, 8, true));
    EXPECT_EQ(within.width, 512u);
    EXPECT_EQ(within.mipLevels, 8u);
    // The width is twice the limit, but downscaling is switched off and the size stays.
    TextureData off = decoded(makeImage(1024, 16, 4, 8), tier(512, 16, false));
    EXPECT_EQ(off.width, 1024u);
    // Counted from the size that was kept: floor(log2(1024)) + 1 is 11, below the limit of 16.
    EXPECT_EQ(off.mipLevels, 11u);
}

// Every texture reaches the device as four channels in a format of its colour space: sRGB
// colour maps in 8 bits, linear data maps in UNORM at the image's own depth.
TEST(TextureDecode, FormatFollowsColourSpaceAndDepth)
{
    struct Case {
        int components, bits;
        ColorSpace space;
        uint32_t format;
    };
    // The channel count does not affect the format: one, two or three channels give the same
    // format as four. Depth matters for linear data alone, since a 16-bit sRGB image still ends up
    // in 8 bits.
    const Case cases[] = {
        {4, 8, ColorSpace::Srgb, FORMAT_R8G8B8A8_SRGB},         {3, 8, ColorSpace::Srgb, FORMAT_R8G8B8A8_SRGB},
        {1, 8, ColorSpace::Srgb, FORMAT_R8G8B8A8_SRGB},         {4, 16, ColorSpace::Srgb, FORMAT_R8G8B8A8_SRGB},
        {4, 8, ColorSpace::Linear, FORMAT_R8G8B8A8_UNORM},      {2, 8, ColorSpace::Linear, FORMAT_R8G8B8A8_UNORM},
        {4, 16, ColorSpace::Linear, FORMAT_R16G16B16A16_UNORM}, {1, 16, ColorSpace::Linear, FORMAT_R16G16B16A16_UNORM},
    };
    for (const Case& c : cases) {
        const TextureData t = decoded(makeImage(3, 2, c.components, c.bits), tier(512, 16, false), c.space);
        EXPECT_EQ(t.format, c.format) << c.components << " components, " << c.bits << " bits";
        // Four channels of two bytes or of one. The size check shows that missing channels were
        // really added and not just announced by the format.
        const size_t pixelBytes = c.format == FORMAT_R16G16B16A16_UNORM ? 8 : 4;
        EXPECT_EQ(t.pixels.size(), 3u * 2u * pixelBytes) << c.components << " components, " << c.bits << " bits";
    }
}

// Grey spreads to red, green and blue, a missing alpha is opaque, and 16-bit channels
// become 8-bit ones for an sRGB image, rounded.
TEST(TextureDecode, ChannelsAreWidenedAndNarrowedByValue)
{
    // Two components mean grey and alpha. makeImage is used for the header fields, and its pixel
    // is replaced on the next line.
    tinygltf::Image grey = makeImage(1, 1, 2, 8);
    grey.image = {90, 17};
    EXPECT_THAT(decoded(grey, tier(512, 16, false), ColorSpace::Linear).pixels, ElementsAre(90, 90, 90, 17));
    tinygltf::Image deep = makeImage(1, 1, 3, 16);
    // Each pair is one channel with the low byte first. Narrowing 32768 gives 32768 * 255 / 65535,
    // about 127.5, which rounds up to 128, while 128 gives about 0.5 in the same scale and rounds
    // down to 0.
    deep.image = {0xFF, 0xFF, 0x00, 0x80, 0x80, 0x00}; // 65535, 32768, 128
    EXPECT_THAT(decoded(deep, tier(512, 16, false), ColorSpace::Srgb).pixels, ElementsAre(255, 128, 0, 255));
    // Linear data keeps its 16 bits, so the bytes pass through unchanged and the added alpha is
    // the 16-bit maximum, 0xFF 0xFF.
    EXPECT_THAT(decoded(deep, tier(512, 16, false), ColorSpace::Linear).pixels,
                ElementsAre(0xFF, 0xFF, 0x00, 0x80, 0x80, 0x00, 0xFF, 0xFF));
}

TEST(TextureDecode, SixteenBitPixelsKeepEightBytesWhenDownscaled)
{
    // 1024 by 8 at a limit of 512 is halved on both sides.
    TextureData t = decoded(makeImage(1024, 8, 4, 16), tier(512, 16, true));
    EXPECT_EQ(t.format, FORMAT_R16G16B16A16_UNORM);
    EXPECT_EQ(t.width, 512u);
    EXPECT_EQ(t.height, 4u);
    ASSERT_EQ(t.pixels.size(), 512u * 4u * 8u);
    // The step is 8 bytes per pixel. Copying with a step of 4 would take halves of different
    // pixels, and the position read below would be wrong.
    const uint8_t* p = &t.pixels[(1 * 512 + 3) * 8]; // source (6, 2)
    EXPECT_EQ(p[0] | (p[1] << 8), 6);
    EXPECT_EQ(p[2] | (p[3] << 8), 2);
}

// Pixel data that does not fill the stated size must end in an exception, not in a read past the
// buffer.
TEST(TextureDecode, ImageWithoutPixelsIsRefused)
{
    tinygltf::Image empty = makeImage(4, 4, 4, 8);
    // Four by four pixels of four bytes need 64, and 10 are left.
    empty.image.resize(10);
    EXPECT_THROW(decodeImage(empty, 3, tier(512, 16, false), ColorSpace::Srgb, true), std::runtime_error);
    tinygltf::Image undecoded;
    // A negative width with no pixel data: the size has to be checked before it is used to compute
    // how many bytes to expect.
    undecoded.width = -1;
    EXPECT_THROW(decodeImage(undecoded, 3, tier(512, 16, false), ColorSpace::Srgb, true), std::runtime_error);
}

TEST(SceneMaterial, LoaderDecodesWithinTheQualitySettingsItIsGiven)
{
    GltfBuilder b;
    int m = b.addMaterial();
    b.model.materials[size_t(m)].pbrMetallicRoughness.baseColorTexture.index = b.addTexture(b.addImage(16, 8));
    // The settings reach decoding through the loader, so this covers the path from its constructor
    // to the texture list, which the decodeImage tests skip.
    SceneLoader loader(tier(4, 2, true));
    auto scene = loadGlb(b.model, &loader);
    ASSERT_EQ(scene->textures.size(), 1u);
    // 16 by 8 at a limit of 4 is scaled by a quarter to 4 by 2.
    EXPECT_EQ(scene->textures[0].image.width, 4u);
    EXPECT_EQ(scene->textures[0].image.height, 2u);
    // A 4-pixel side would allow 3 levels, and the limit of 2 applies.
    EXPECT_EQ(scene->textures[0].image.mipLevels, 2u);
}

} // namespace
