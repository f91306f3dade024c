// Where the deformation pass's lists put each instance's data.
#include <gtest/gtest.h>

#include "DeformationRecords.h"

namespace {

// Two skinned instances of one primitive of 3 vertices with 2 morph targets (second skin),
// and a morphed-only instance of another primitive of 4 vertices with 1 target.
Scene threeInstances()
{
    Scene scene;
    scene.primitives.resize(5);
    scene.primitives[0].vertexCount = 3;
    scene.primitives[1].vertexCount = 4;
    scene.primitives[1].vertexOffset = 3;
    // Primitives 0 and 1 hold the source vertices at 0 to 2 and 3 to 6. Primitives 2 to 4 are the
    // instances' own outputs, starting at 7, 10 and 13, so no two ranges overlap.
    for (uint32_t own = 2; own < 5; ++own) {
        scene.primitives[own].vertexCount = own == 4 ? 4 : 3;
        scene.primitives[own].vertexOffset = static_cast<int32_t>(7 + (own - 2) * 3);
    }
    scene.primitiveDeformations.resize(5);
    scene.primitiveDeformations[0].influences.resize(3);
    scene.primitiveDeformations[0].influences[1].joints = {2, 0, 0, 0};
    scene.primitiveDeformations[0].targets.resize(2);
    // Target 0 stays empty and target 1 has positions but no normals, so the layout must fill in
    // zeros for what a target lacks.
    scene.primitiveDeformations[0].targets[1].positions.assign(3, Vec3{0, 0, 1});
    scene.primitiveDeformations[1].targets.resize(1);
    scene.primitiveDeformations[1].targets[0].normals.assign(4, Vec3{1, 0, 0});
    scene.skins.resize(2);
    scene.skins[0].joints = {0, 1};
    scene.skins[0].jointMatrices.assign(2, identityMatrix());
    scene.skins[1].joints = {0, 1, 2};
    scene.skins[1].jointMatrices.assign(3, identityMatrix());
    // A marker in the last joint of skin 1, looked for after the frame is written.
    scene.skins[1].jointMatrices[2][12] = 7;
    for (uint32_t i = 0; i < 3; ++i) {
        MeshInstance instance;
        instance.primitiveIndex = 2 + i;
        scene.instances.push_back(instance);
    }
    // The third number is the skin, -1 for none, and the fourth is the source primitive. The
    // weights match that primitive's target count: two, two and one.
    scene.deformedInstances = {DeformedInstance{0, 0, 1, 0, identityMatrix(), {0.25f, 0.5f}},
                               DeformedInstance{1, 1, 1, 0, identityMatrix(), {0.75f, 1.0f}},
                               DeformedInstance{2, 2, -1, 1, identityMatrix(), {2.0f}}};
    scene.deformedInstances[2].nodeWorld[13] = 3;
    return scene;
}

TEST(DeformationLayout, InstancesOfOnePrimitiveShareItsDataAndEachHasItsOwnVerticesAndWeights)
{
    const Scene scene = threeInstances();
    const DeformationLayout layout = deformationLayout(scene);
    ASSERT_EQ(layout.jobs.size(), 3u);
    EXPECT_EQ(layout.influences.size(), 3u); // once for both skinned instances
    EXPECT_EQ(layout.deltas.size(), 2u * 3u + 1u * 4u);
    // Node matrices first (one per instance), then skin 0's two joints, then skin 1's three.
    EXPECT_EQ(layout.skinFirstMatrix, (std::vector<uint32_t>{3, 5}));
    // Three node matrices, two joints and three joints make 8. Skin 0 takes its place even though
    // no instance uses it.
    EXPECT_EQ(layout.matrixCount, 8u);
    // Weights are not shared: 2 + 2 + 1, although the first two instances have the same source.
    EXPECT_EQ(layout.weightCount, 5u);

    const DeformJob& first = layout.jobs[0];
    const DeformJob& second = layout.jobs[1];
    const DeformJob& morphed = layout.jobs[2];
    EXPECT_EQ(first.sourceVertex, 0u);
    EXPECT_EQ(first.targetVertex, 7u);
    EXPECT_EQ(second.targetVertex, 10u);
    EXPECT_EQ(first.firstInfluence, second.firstInfluence);
    EXPECT_EQ(first.firstDelta, second.firstDelta);
    // Both skinned instances use skin 1, whose matrices follow 3 node matrices and skin 0's 2
    // joints.
    EXPECT_EQ(first.firstJoint, 5u);
    EXPECT_EQ(morphed.firstInfluence, -1);
    EXPECT_EQ(morphed.sourceVertex, 3u);
    EXPECT_EQ(morphed.vertexCount, 4u);
    // The shared primitive's 2 targets of 3 vertices take deltas 0 to 5.
    EXPECT_EQ(morphed.firstDelta, 6u);
    // Joint numbers stay relative to their skin, so a reader must add firstJoint: joint 2 is
    // matrix 5 + 2 = 7.
    EXPECT_EQ(layout.influences[1].joints[0], 2u);
    // Target 1 of the shared primitive, vertex 2: its position delta; normals it lacks are 0.
    EXPECT_EQ(layout.deltas[first.firstDelta + 1 * 3 + 2].position.z, 1.0f);
    // Vertex 3 of the only target is delta 6 + 3 = 9, the last of the ten.
    EXPECT_EQ(layout.deltas[morphed.firstDelta + 3].normal.x, 1.0f);
    EXPECT_EQ(layout.deltas[morphed.firstDelta + 3].position.x, 0.0f);

    // The caller sizes both arrays from the layout's counts; writeDeformationFrame receives bare
    // pointers and no lengths.
    std::vector<Mat4> matrices(layout.matrixCount);
    std::vector<float> weights(layout.weightCount);
    writeDeformationFrame(scene, layout, matrices.data(), weights.data());
    EXPECT_EQ(weights, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 2.0f}));
    // The third instance's node matrix, marked with 3 in the scene, must be found through its
    // job's index.
    EXPECT_EQ(matrices[morphed.nodeMatrix][13], 3.0f);
    EXPECT_EQ(matrices[first.firstJoint + 2][12], 7.0f);
}

} // namespace
