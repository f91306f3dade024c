/*
 * Derives from the scene what ray tracing needs: instance transforms, visibility masks and whether
 * a primitive is opaque. Masks and opacity both depend on the primitive's material, but a missing
 * one counts differently: as reflective and shadow-casting for the mask, as not opaque for the
 * geometry.
 */
#include "AccelerationInstances.h"

#include <cstring>

#include "MaterialExtensions.h"
#include "constants.h"

TransformRows transformRows(const Mat4& model)
{
    TransformRows t{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Column-major in, row-major out: the translation in model[12..14] lands in values[3],
            // [7] and [11].
            t.values[r * 4 + c] = model[c * 4 + r];
        }
    }
    return t;
}

uint8_t instanceMask(const Scene& scene, size_t index)
{
    const MeshInstance& instance = scene.instances[index];
    bool materialReflective = true;
    bool materialCastsShadows = true;
    // What a shadow ray lets through whatever it hits: the sky and unlit surfaces.
    bool passesLight =
        instance.receivesLighting == 0 ||
        (scene.skyPrimitiveIndex >= 0 && instance.primitiveIndex == static_cast<uint32_t>(scene.skyPrimitiveIndex));
    if (instance.primitiveIndex < scene.primitives.size()) {
        int32_t m = scene.primitives[instance.primitiveIndex].materialIndex;
        if (m >= 0 && static_cast<size_t>(m) < scene.materials.size()) {
            materialReflective = scene.materials[m].reflective != 0;
            materialCastsShadows = scene.materials[m].castsShadows != 0;
            passesLight = passesLight || scene.materials[m].receivesLighting == 0;
        }
    }
    uint8_t mask = 0;
    // Either side is enough, so an instance cannot switch off its material's flag.
    if (instance.reflective != 0 || materialReflective) {
        mask |= RAY_MASK_REFLECTIVE;
    }
    // passesLight overrides both shadow flags but leaves the reflective bit, so an unlit
    // reflective instance keeps RAY_MASK_REFLECTIVE.
    if ((instance.castsShadows != 0 || materialCastsShadows) && !passesLight) {
        mask |= RAY_MASK_SHADOW_CASTER;
    }
    return mask;
}

size_t writeAnimatedTransforms(const Scene& scene, void* dst, size_t recordStride, const std::vector<uint32_t>& records)
{
    auto* bytes = static_cast<unsigned char*>(dst);
    size_t written = 0;
    for (size_t i = 0; i < scene.instances.size(); ++i) {
        // A non-empty records needs an entry for each instance, animated or not, because it is
        // read before the test below.
        const size_t record = records.empty() ? i : records[i];
        if (scene.instances[i].animated == 0 || record == NO_RECORD) {
            continue;
        }
        TransformRows t = transformRows(scene.instances[i].model);
        // Copies just the 48 transform bytes, leaving the rest of the record as it was: record 2
        // at stride 64 fills bytes 128 to 175.
        std::memcpy(bytes + record * recordStride, &t, sizeof t);
        ++written;
    }
    return written;
}

bool opaqueGeometry(const Scene& scene, const MeshPrimitive& primitive)
{
    if (primitive.materialIndex < 0 || static_cast<size_t>(primitive.materialIndex) >= scene.materials.size()) {
        return false;
    }
    // Transmissive surfaces stay candidates: a shadow ray takes their tint and goes on.
    const Material& material = scene.materials[static_cast<size_t>(primitive.materialIndex)];
    return material.alphaMode == ALPHA_MODE_OPAQUE && !transmitsLight(material);
}
