// The shared glTF sample corpus: every binary file loads, animates and keeps the invariants.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SceneAnimator.h"
#include "SceneLoader.h"

namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

std::vector<fs::path> samples(const std::string& extension)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(LUMENVALE_GLTF_SAMPLES)) {
        if (entry.path().extension() == extension) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Invariants every loaded scene keeps, whatever the file.
void expectInvariants(const Scene& scene)
{
    uint64_t vertices = 0, indices = 0;
    for (const MeshPrimitive& p : scene.primitives) {
        EXPECT_EQ(uint64_t(p.vertexOffset), vertices);
        EXPECT_EQ(p.firstIndex, indices);
        for (uint32_t i = 0; i < p.indexCount; ++i) {
            ASSERT_LT(scene.indices[p.firstIndex + i], p.vertexCount);
        }
        vertices += p.vertexCount;
        indices += p.indexCount;
        EXPECT_LT(p.materialIndex, int32_t(scene.materials.size()));
    }
    EXPECT_EQ(scene.vertices.size(), vertices);
    EXPECT_EQ(scene.indices.size(), indices);
    EXPECT_EQ(scene.nodeFirstInstance.size(), scene.gltfModel.nodes.size());
    ASSERT_EQ(scene.primitiveInstances.size(), scene.primitives.size());
    for (size_t p = 0; p < scene.primitiveInstances.size(); ++p) {
        for (uint32_t i : scene.primitiveInstances[p]) {
            EXPECT_EQ(scene.instances[i].primitiveIndex, p);
        }
    }
    for (const Material& m : scene.materials) {
        EXPECT_LT(m.baseColorTexture, int32_t(scene.baseColorTextures.size()));
        EXPECT_LT(m.metallicRoughnessTexture, int32_t(scene.metallicRoughnessTextures.size()));
        EXPECT_LT(m.normalTexture, int32_t(scene.normalTextures.size()));
        EXPECT_LT(m.emissiveTexture, int32_t(scene.emissiveTextures.size()));
        EXPECT_LT(m.occlusionTexture, int32_t(scene.occlusionTextures.size()));
    }
    EXPECT_EQ(scene.materials.size(), scene.gltfModel.materials.size());
}

TEST(SceneSamples, CorpusIsPresent) { EXPECT_GE(samples(".glb").size(), 8u) << "looked in " << LUMENVALE_GLTF_SAMPLES; }

TEST(SceneSamples, EveryBinarySampleLoadsAndAnimates)
{
    for (const fs::path& path : samples(".glb")) {
        SCOPED_TRACE(path.string());
        std::unique_ptr<Scene> scene;
        ASSERT_NO_THROW(scene = SceneLoader().load(path.string()));
        expectInvariants(*scene);
        for (float t : {0.0f, 0.37f, 1.5f, 100.0f}) {
            SceneAnimator().update(scene->gltfModel, *scene, t);
        }
        for (const MeshInstance& instance : scene->instances) {
            for (float v : instance.model) {
                ASSERT_TRUE(std::isfinite(v));
            }
        }
        EXPECT_TRUE(std::isfinite(scene->camera.zfar));
    }
}

TEST(SceneSamples, TextGltfFilesAreRefused)
{
    for (const fs::path& path : samples(".gltf")) {
        try {
            SceneLoader().load(path.string());
            ADD_FAILURE() << path << " loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), StartsWith("Failed to load scene file: " + path.string())) << path;
        }
    }
}

TEST(SceneSamples, AlphaBlendModeTestHasDrawableMaterialsOfEachMode)
{
    SceneLoader loader;
    auto scene = loader.load(std::string(LUMENVALE_GLTF_SAMPLES) + "/AlphaBlendModeTest.glb");
    EXPECT_TRUE(loader.warnings().empty());
    std::set<int32_t> modes;
    for (const Material& m : scene->materials) {
        modes.insert(m.alphaMode);
    }
    EXPECT_EQ(modes, (std::set<int32_t>{0, 1, 2}));
    for (const MeshPrimitive& p : scene->primitives) {
        EXPECT_GT(p.indexCount, 0u);
    }
}

TEST(SceneSamples, InterpolationTestMovesItsNodesOverTime)
{
    auto scene = SceneLoader().load(std::string(LUMENVALE_GLTF_SAMPLES) + "/InterpolationTest.glb");
    EXPECT_EQ(scene->instances.size(), 10u);
    SceneAnimator animator;
    animator.update(scene->gltfModel, *scene, 0.0f);
    std::vector<MeshInstance> start = scene->instances;
    std::vector<char> moved(start.size(), 0);
    for (float t : {0.3f, 0.9f, 1.5f}) {
        animator.update(scene->gltfModel, *scene, t);
        for (size_t i = 0; i < start.size(); ++i) {
            moved[i] |= start[i].model != scene->instances[i].model ? 1 : 0;
        }
    }
    EXPECT_EQ(std::count(moved.begin(), moved.end(), 1), 9); // nine animated nodes
}

} // namespace
