#include "DrawLists.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "CameraMatrices.h"

namespace {

bool differsBeyondTolerance(const Mat4& a, const Mat4& b)
{
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i] - b[i]) > CULL_REBUILD_TOLERANCE) {
            return true;
        }
    }
    return false;
}

} // namespace

bool hasAnimatedInstances(const Scene& scene)
{
    return std::any_of(scene.instances.begin(), scene.instances.end(),
                       [](const MeshInstance& instance) { return instance.animated != 0; });
}

DrawCounts cullDrawCommands(const Scene& scene, const FrustumPlanes& planes, Vec3 eye, DrawIndexedIndirectCommand* dst,
                            std::vector<SortedDraw>& opaqueScratch,
                            std::vector<DrawIndexedIndirectCommand>& blendedScratch)
{
    const size_t instanceCount = scene.instances.size();
    const size_t blendedLimit = std::min<size_t>(instanceCount, MAX_BLENDED_DRAWS);
    blendedScratch.clear();
    opaqueScratch.clear();

    for (size_t i = 0; i < instanceCount; ++i) {
        const MeshInstance& instance = scene.instances[i];
        if (instance.primitiveIndex >= scene.primitives.size()) {
            continue;
        }
        const MeshPrimitive& primitive = scene.primitives[instance.primitiveIndex];
        if (primitive.materialIndex < 0 || static_cast<size_t>(primitive.materialIndex) >= scene.materials.size()) {
            continue;
        }
        BoundingSphere sphere = worldBoundingSphere(localBoundingSphere(primitive), instance.model);
        if (!sphereInFrustum(planes, sphere)) {
            continue;
        }
        DrawIndexedIndirectCommand command{primitive.indexCount, 1, primitive.firstIndex, primitive.vertexOffset,
                                           static_cast<uint32_t>(i)};
        if (scene.materials[primitive.materialIndex].alphaMode == ALPHA_MODE_BLEND) {
            if (blendedScratch.size() < blendedLimit) {
                blendedScratch.push_back(command);
            }
        } else {
            const Vec3 d = sphere.center - eye;
            const float distance = std::sqrt(dot(d, d));
            const bool encloses = distance < sphere.radius;
            opaqueScratch.push_back({encloses, encloses ? sphere.radius : distance - sphere.radius, command});
        }
    }

    std::stable_sort(opaqueScratch.begin(), opaqueScratch.end(), [](const SortedDraw& a, const SortedDraw& b) {
        return a.enclosesEye != b.enclosesEye ? b.enclosesEye : a.key < b.key;
    });
    const auto opaque = static_cast<uint32_t>(opaqueScratch.size());
    for (uint32_t i = 0; i < opaque; ++i) {
        dst[i] = opaqueScratch[i].command;
    }
    if (!blendedScratch.empty()) {
        std::memcpy(dst + opaque, blendedScratch.data(), blendedScratch.size() * sizeof(DrawIndexedIndirectCommand));
    }
    auto blended = static_cast<uint32_t>(blendedScratch.size());
    return {opaque, blended, opaque + blended};
}

void DrawLists::reset(uint32_t instanceCount)
{
    for (DrawCounts& c : slotCounts) {
        c = {0, 0, instanceCount};
    }
}

bool DrawLists::buildDrawCommands(const Scene& scene, uint32_t slot, DrawIndexedIndirectCommand* dst)
{
    assert(slot < MAX_FRAMES_IN_FLIGHT);
    if (dst == nullptr || scene.instances.empty()) {
        return false;
    }
    Mat4 viewProj = getViewProjection(scene.camera);
    bool changed = !cullViewProjValid[slot] || differsBeyondTolerance(viewProj, cullViewProj[slot]);
    if (!changed && !hasAnimatedInstances(scene)) {
        return false;
    }
    const Mat4& eye = scene.camera.transform; // camera-to-world: the eye is its translation
    slotCounts[slot] = cullDrawCommands(scene, extractFrustumPlanes(viewProj), {eye[12], eye[13], eye[14]}, dst,
                                        opaqueScratch, blendedScratch);
    if (changed) {
        cullViewProj[slot] = viewProj;
        cullViewProjValid[slot] = true;
    }
    return true;
}

const DrawCounts& DrawLists::counts(uint32_t slot) const
{
    assert(slot < MAX_FRAMES_IN_FLIGHT);
    return slotCounts[slot];
}
