/*
 * Lays out the data for deforming skinned and morphed instances, then refills the part that
 * changes per frame. deformationLayout runs first and fixes one job per deformed instance plus the
 * offsets into the shared lists; writeDeformationFrame follows those offsets to store matrices and
 * weights. The layout therefore holds only while the scene keeps the same deformed instances,
 * skins and morph targets.
 */
#include "DeformationRecords.h"

#include <map>

DeformationLayout deformationLayout(const Scene& scene)
{
    DeformationLayout layout;
    // Node matrices come first, one per deformed instance, then each skin's joints. With 2
    // instances and skins of 3 and 5 joints, the skins start at 2 and 5 and the total is 10.
    layout.matrixCount = scene.deformedInstances.size();
    for (const Skin& skin : scene.skins) {
        layout.skinFirstMatrix.push_back(static_cast<uint32_t>(layout.matrixCount));
        layout.matrixCount += skin.joints.size();
    }

    struct Shared {
        int32_t firstInfluence = -1;
        uint32_t firstDelta = 0;
    };
    std::map<uint32_t, Shared> placed; // source primitive -> its data
    for (size_t j = 0; j < scene.deformedInstances.size(); ++j) {
        const DeformedInstance& deformed = scene.deformedInstances[j];
        // The indices are used unchecked, so the scene must already be consistent;
        // primitiveDeformations runs parallel to primitives.
        const MeshPrimitive& source = scene.primitives[deformed.sourcePrimitive];
        const MeshPrimitive& own = scene.primitives[scene.instances[deformed.instance].primitiveIndex];
        const PrimitiveDeformation& deformation = scene.primitiveDeformations[deformed.sourcePrimitive];
        // Only the first instance of a source primitive appends influences and deltas; later ones
        // find the entry and reuse its offsets.
        auto [entry, fresh] = placed.try_emplace(deformed.sourcePrimitive);
        if (fresh) {
            if (!deformation.influences.empty()) {
                entry->second.firstInfluence = static_cast<int32_t>(layout.influences.size());
                for (const JointInfluences& influence : deformation.influences) {
                    VertexInfluence record{};
                    for (size_t k = 0; k < 4; ++k) {
                        record.joints[k] = influence.joints[k];
                        record.weights[k] = influence.weights[k];
                    }
                    layout.influences.push_back(record);
                }
            }
            entry->second.firstDelta = static_cast<uint32_t>(layout.deltas.size());
            for (const MorphTarget& target : deformation.targets) {
                for (size_t i = 0; i < source.vertexCount; ++i) {
                    MorphDelta delta{};
                    auto at = [i](const std::vector<Vec3>& list) {
                        // An empty list means no change to that attribute. A non-empty one must
                        // cover every source vertex, as it is indexed without a check.
                        const Vec3 d = list.empty() ? Vec3{0.0f, 0.0f, 0.0f} : list[i];
                        return Vec4{d.x, d.y, d.z, 0.0f};
                    };
                    delta.position = at(target.positions);
                    delta.normal = at(target.normals);
                    delta.tangent = at(target.tangents);
                    layout.deltas.push_back(delta);
                }
            }
        }
        DeformJob job;
        job.sourceVertex = static_cast<uint32_t>(source.vertexOffset);
        job.targetVertex = static_cast<uint32_t>(own.vertexOffset);
        job.vertexCount = source.vertexCount;
        // An instance without a skin gets -1 even if its primitive has influences, since the
        // shared entry may serve skinned instances too.
        job.firstInfluence = deformed.skin >= 0 ? entry->second.firstInfluence : -1;
        job.firstJoint = deformed.skin >= 0 ? layout.skinFirstMatrix[static_cast<size_t>(deformed.skin)] : 0;
        job.firstDelta = entry->second.firstDelta;
        job.targetCount = static_cast<uint32_t>(deformation.targets.size());
        // Weights are not shared: two instances of a primitive with 3 targets start at 0 and 3, so
        // each can morph on its own.
        job.firstWeight = static_cast<uint32_t>(layout.weightCount);
        job.nodeMatrix = static_cast<uint32_t>(j);
        layout.weightCount += deformation.targets.size();
        layout.jobs.push_back(job);
    }
    return layout;
}

// The caller provides room for layout.matrixCount matrices and layout.weightCount weights.
void writeDeformationFrame(const Scene& scene, const DeformationLayout& layout, Mat4* matrices, float* weights)
{
    for (size_t j = 0; j < scene.deformedInstances.size(); ++j) {
        const DeformedInstance& deformed = scene.deformedInstances[j];
        matrices[layout.jobs[j].nodeMatrix] = deformed.nodeWorld;
        for (uint32_t t = 0; t < layout.jobs[j].targetCount; ++t) {
            // Missing weights become 0, so no stale value stays in the buffer; surplus ones are
            // ignored.
            weights[layout.jobs[j].firstWeight + t] = t < deformed.weights.size() ? deformed.weights[t] : 0.0f;
        }
    }
    for (size_t s = 0; s < scene.skins.size(); ++s) {
        const std::vector<Mat4>& joints = scene.skins[s].jointMatrices;
        // jointMatrices must not be longer than the skin's joints, from which the layout reserved
        // the space, or it would run into the next skin's matrices.
        for (size_t k = 0; k < joints.size(); ++k) {
            matrices[layout.skinFirstMatrix[s] + k] = joints[k];
        }
    }
}
