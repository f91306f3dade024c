/*
 * Checks the CPU-side helpers that prepare ray tracing instance data: reordering a model matrix
 * into rows, choosing an instance's visibility mask, deciding whether geometry is opaque, and
 * writing animated transforms into raw record bytes. The mask and opacity tests run tables of
 * cases, each on a fresh scene, so indices start at 0 again and no flag carries over. The matrix
 * reordering is checked against literal numbers first. The record tests then use that same
 * function for their expected values, so they prove where the bytes land, not that the row order
 * is right.
 */
#include "AccelerationInstances.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestScenes.h"
#include "constants.h"

namespace {

TEST(TransformRows, RowsOfTheColumnMajorModel)
{
    Mat4 model;
    for (int i = 0; i < 16; ++i) {
        model[i] = static_cast<float>(i); // element [c][r] = 4c + r
    }
    TransformRows t = transformRows(model);
    // Row r takes elements r, r + 4, r + 8 and r + 12, so row 1 is 1, 5, 9, 13. The bottom row (3,
    // 7, 11, 15) is dropped, which leaves 12 floats.
    const std::array<float, 12> want = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14};
    EXPECT_EQ(t.values, want);
}

TEST(InstanceMask, InstanceAndMaterialFlagsCombine)
{
    struct Case {
        const char* name;
        int32_t instanceReflective, instanceCasts;
        int32_t materialReflective, materialCasts;
        int32_t materialIndex; // -1: the primitive has none; 5: out of range
        uint8_t mask;
        // These defaults must stay last: rows that stop at the mask rely on them to mean lit and
        // not the sky.
        int32_t instanceLit = 1, materialLit = 1;
        bool sky = false;
    };
    // A flag set on either the instance or its material is enough: casts 1|0 and reflective 0|1
    // give both bits. Being unlit on either side removes only the caster bit.
    const Case cases[] = {
        {"all flags clear", 0, 0, 0, 0, 0, 0},
        {"instance reflective", 1, 0, 0, 0, 0, RAY_MASK_REFLECTIVE},
        {"material casts shadows", 0, 0, 0, 1, 0, RAY_MASK_SHADOW_CASTER},
        {"instance casts, material reflects", 0, 1, 1, 0, 0, RAY_MASK_REFLECTIVE | RAY_MASK_SHADOW_CASTER},
        {"no material counts as both", 0, 0, 0, 0, -1, RAY_MASK_REFLECTIVE | RAY_MASK_SHADOW_CASTER},
        {"material out of range counts as both", 0, 0, 0, 0, 5, RAY_MASK_REFLECTIVE | RAY_MASK_SHADOW_CASTER},
        // Shadow rays pass through these whatever they hit: no caster.
        {"unlit instance", 1, 1, 0, 0, 0, RAY_MASK_REFLECTIVE, 0, 1},
        {"unlit material", 0, 1, 1, 1, 0, RAY_MASK_REFLECTIVE, 1, 0},
        {"unlit instance without material", 0, 0, 0, 0, -1, RAY_MASK_REFLECTIVE, 0, 1},
        {"the sky", 0, 1, 0, 1, 0, 0, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        Material material;
        material.reflective = c.materialReflective;
        material.castsShadows = c.materialCasts;
        material.receivesLighting = c.materialLit;
        scene.materials.push_back(material);
        // The scene holds one material, so 0 is the only valid index.
        testscene::addPrimitive(scene, c.materialIndex);
        uint32_t i = testscene::addInstance(scene, 0, {0, 0, 0});
        scene.instances[i].reflective = c.instanceReflective;
        scene.instances[i].castsShadows = c.instanceCasts;
        scene.instances[i].receivesLighting = c.instanceLit;
        // The instance uses primitive 0, so 0 here makes it the sky and -1 matches no primitive.
        scene.skyPrimitiveIndex = c.sky ? 0 : -1;
        EXPECT_EQ(instanceMask(scene, i), c.mask);
    }
}

TEST(InstanceMask, PrimitiveOutOfRangeCountsAsBoth)
{
    // The scene has no primitives at all, so index 3 cannot be looked up and the mask falls back
    // to both bits.
    Scene scene;
    testscene::addInstance(scene, 3, {0, 0, 0});
    EXPECT_EQ(instanceMask(scene, 0), RAY_MASK_REFLECTIVE | RAY_MASK_SHADOW_CASTER);
}

// Rays skip the candidate test only on opaque materials that let no light through: cut-outs,
// blended and transmissive surfaces are handed to the shader, which tints shadows through glass.
TEST(OpaqueGeometry, OnlyOpaqueMaterialsThatTransmitNothing)
{
    struct Case {
        const char* name;
        int32_t alphaMode;
        uint32_t extensions;
        float transmission;
        bool opaque;
    };
    // Transmission needs both the extension bit and a factor above 0. The last two rows each
    // supply just one of them and stay opaque.
    const Case cases[] = {
        {"opaque", ALPHA_MODE_OPAQUE, 0, 0.0f, true},
        {"mask", ALPHA_MODE_MASK, 0, 0.0f, false},
        {"blend", ALPHA_MODE_BLEND, 0, 0.0f, false},
        {"transmissive", ALPHA_MODE_OPAQUE, MATERIAL_EXTENSION_TRANSMISSION, 0.3f, false},
        {"transmission 0", ALPHA_MODE_OPAQUE, MATERIAL_EXTENSION_TRANSMISSION, 0.0f, true},
        {"factor without the extension", ALPHA_MODE_OPAQUE, MATERIAL_EXTENSION_VOLUME, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const int32_t material = testscene::addMaterial(scene, c.alphaMode);
        scene.materials[material].extensions = c.extensions;
        scene.materials[material].transmissionFactor = c.transmission;
        testscene::addPrimitive(scene, material);
        EXPECT_EQ(opaqueGeometry(scene, scene.primitives[0]), c.opaque);
    }
    Scene noMaterial;
    testscene::addPrimitive(noMaterial, -1);
    EXPECT_FALSE(opaqueGeometry(noMaterial, noMaterial.primitives[0]));
}

TEST(AnimatedTransforms, OnlyAnimatedRecordsGetTheirTransform)
{
    constexpr size_t STRIDE = 64; // an acceleration-structure instance record
    Scene scene;
    testscene::addInstance(scene, 0, {1, 2, 3}, 0);
    testscene::addInstance(scene, 0, {4, 5, 6}, 1);
    testscene::addInstance(scene, 0, {7, 8, 9}, 1);
    // The 0xAB fill makes bytes that were never written recognizable.
    std::vector<unsigned char> records(3 * STRIDE, 0xAB);

    EXPECT_EQ(writeAnimatedTransforms(scene, records.data(), STRIDE), 2u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        TransformRows written;
        std::memcpy(&written, records.data() + i * STRIDE, sizeof written);
        bool animated = scene.instances[i].animated != 0;
        // Equality must match the flag in both directions: record 0 still holds the fill, so its
        // comparison has to be false.
        EXPECT_EQ(written.values == transformRows(scene.instances[i].model).values, animated);
        // The transform takes 12 * 4 = 48 bytes, so offset 48 is the first byte after it.
        EXPECT_EQ(records[i * STRIDE + 48], 0xAB) << "the rest of the record is left alone";
    }

    Scene still;
    testscene::addInstance(still, 0, {0, 0, 0});
    EXPECT_EQ(writeAnimatedTransforms(still, records.data(), STRIDE), 0u) << "no refit needed";
}

// Records uploaded in another order, some instances without one: each animated instance
// writes its own record and no other.
TEST(AnimatedTransforms, ReachTheirRecordsThroughTheUploadOrder)
{
    constexpr size_t STRIDE = 64;
    Scene scene;
    testscene::addInstance(scene, 0, {1, 2, 3}, 1); // record 1
    testscene::addInstance(scene, 0, {4, 5, 6}, 1); // left out
    testscene::addInstance(scene, 0, {7, 8, 9}, 1); // record 0
    std::vector<unsigned char> records(2 * STRIDE, 0xAB);
    // The list is indexed by instance and gives the record: instance 0 writes at byte 64, instance
    // 2 at byte 0. The result counts records written, 2, not the 3 animated instances.
    EXPECT_EQ(writeAnimatedTransforms(scene, records.data(), STRIDE, {1, NO_RECORD, 0}), 2u);
    for (const auto& [instance, record] : {std::pair<size_t, size_t>{0, 1}, {2, 0}}) {
        TransformRows written;
        std::memcpy(&written, records.data() + record * STRIDE, sizeof written);
        EXPECT_EQ(written.values, transformRows(scene.instances[instance].model).values) << instance;
    }
}

} // namespace
