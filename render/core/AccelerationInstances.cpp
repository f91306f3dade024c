#include "AccelerationInstances.h"

#include <cstring>

#include "constants.h"

TransformRows transformRows(const Mat4& model)
{
    TransformRows t{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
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
    if (instance.primitiveIndex < scene.primitives.size()) {
        int32_t m = scene.primitives[instance.primitiveIndex].materialIndex;
        if (m >= 0 && static_cast<size_t>(m) < scene.materials.size()) {
            materialReflective = scene.materials[m].reflective != 0;
            materialCastsShadows = scene.materials[m].castsShadows != 0;
        }
    }
    uint8_t mask = 0;
    if (instance.reflective != 0 || materialReflective) {
        mask |= RAY_MASK_REFLECTIVE;
    }
    if (instance.castsShadows != 0 || materialCastsShadows) {
        mask |= RAY_MASK_SHADOW_CASTER;
    }
    return mask;
}

size_t writeAnimatedTransforms(const Scene& scene, void* dst, size_t recordStride)
{
    auto* bytes = static_cast<unsigned char*>(dst);
    size_t written = 0;
    for (size_t i = 0; i < scene.instances.size(); ++i) {
        if (scene.instances[i].animated == 0) {
            continue;
        }
        TransformRows t = transformRows(scene.instances[i].model);
        std::memcpy(bytes + i * recordStride, &t, sizeof t);
        ++written;
    }
    return written;
}
