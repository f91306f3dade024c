// The shared glTF sample corpus: every binary file loads, animates and keeps the invariants.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "FileReferences.h"

#include "SceneAnimator.h"
#include "SceneLoader.h"
#include "TextureRoles.h"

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

// How many materials the file's JSON lists.
size_t materialsInFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Counting in the JSON itself gives an expected number that does not depend on the loader
    // being tested.
    const nlohmann::json json = nlohmann::json::parse(glbJsonChunk(bytes.data(), bytes.size()));
    return json.contains("materials") ? json["materials"].size() : 0;
}

// Invariants every loaded scene keeps, whatever the file.
void expectInvariants(const Scene& scene, size_t materials)
{
    uint64_t vertices = 0, indices = 0;
    for (const MeshPrimitive& p : scene.primitives) {
        // Primitives are packed without gaps: with 3 and then 4 vertices, the offsets are 0 and 3
        // and the total is 7.
        EXPECT_EQ(uint64_t(p.vertexOffset), vertices);
        EXPECT_EQ(p.firstIndex, indices);
        for (uint32_t i = 0; i < p.indexCount; ++i) {
            // Indices count from the primitive's own first vertex, not from the start of the
            // shared vertex array.
            ASSERT_LT(scene.indices[p.firstIndex + i], p.vertexCount);
        }
        vertices += p.vertexCount;
        indices += p.indexCount;
        EXPECT_LT(p.materialIndex, int32_t(scene.materials.size()));
    }
    EXPECT_EQ(scene.vertices.size(), vertices);
    EXPECT_EQ(scene.indices.size(), indices);
    EXPECT_EQ(scene.nodeFirstInstance.size(), scene.nodes.size());
    ASSERT_EQ(scene.primitiveInstances.size(), scene.primitives.size());
    for (size_t p = 0; p < scene.primitiveInstances.size(); ++p) {
        for (uint32_t i : scene.primitiveInstances[p]) {
            EXPECT_EQ(scene.instances[i].primitiveIndex, p);
        }
    }
    for (const Material& m : scene.materials) {
        for (const TextureRoleInfo& role : TEXTURE_ROLES) {
            // A role may have no field, which has to be ruled out before the member pointer is
            // used; a negative index means no texture.
            if (role.field != nullptr && m.*role.field >= 0) {
                // ASSERT stops here on a bad index, because the next check uses it to look up the
                // texture.
                ASSERT_LT(m.*role.field, int32_t(scene.textures.size()));
                // A texture is read in its role's colour space.
                EXPECT_EQ(scene.textures[size_t(m.*role.field)].colorSpace, role.colorSpace) << role.name;
                // Through a listed sampler, from a UV set a vertex has.
                const TextureReference& reference = m.*role.reference;
                EXPECT_LT(size_t(reference.samplerIndex), scene.samplers.size()) << role.name;
                EXPECT_TRUE(reference.texCoord == 0 || reference.texCoord == 1) << role.name;
            }
        }
    }
    EXPECT_EQ(scene.materials.size(), materials);
}

// One animator reused over many times leaves no trace of them: each time gives exactly the
// scene a fresh one gives.
TEST(SceneSamples, TheSameTimeGivesTheSameSceneWhateverCameBefore)
{
    for (const char* name : {"CesiumMan.glb", "AnimatedMorphCube.glb", "InterpolationTest.glb"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(LUMENVALE_GLTF_SAMPLES) + "/" + name;
        std::unique_ptr<Scene> travelled = SceneLoader().load(path);
        SceneAnimator animator;
        // The times go backwards as well as forwards, so anything kept from a later time would
        // show in the comparison below.
        for (float t : {3.1f, 0.2f, 1.7f}) {
            animator.update(*travelled, t);
        }
        for (float t : {0.7f, 0.0f}) {
            animator.update(*travelled, t);
            std::unique_ptr<Scene> fresh = SceneLoader().load(path);
            SceneAnimator().update(*fresh, t);
            ASSERT_EQ(travelled->instances.size(), fresh->instances.size());
            // This compares raw bytes, so the results must be identical and not merely close. The
            // equal sizes asserted just before keep the read within both arrays.
            EXPECT_EQ(std::memcmp(travelled->instances.data(), fresh->instances.data(),
                                  fresh->instances.size() * sizeof(MeshInstance)),
                      0)
                << "time " << t;
            ASSERT_EQ(travelled->deformedInstances.size(), fresh->deformedInstances.size());
            for (size_t d = 0; d < fresh->deformedInstances.size(); ++d) {
                EXPECT_EQ(travelled->deformedInstances[d].weights, fresh->deformedInstances[d].weights);
                EXPECT_EQ(travelled->deformedInstances[d].nodeWorld, fresh->deformedInstances[d].nodeWorld);
            }
            EXPECT_EQ(travelled->camera.transform, fresh->camera.transform);
        }
    }
}

// Without this, an empty folder would let the loops over the samples pass without checking
// anything.
TEST(SceneSamples, CorpusIsPresent) { EXPECT_GE(samples(".glb").size(), 8u) << "looked in " << LUMENVALE_GLTF_SAMPLES; }

TEST(SceneSamples, EveryBinarySampleLoadsAndAnimates)
{
    for (const fs::path& path : samples(".glb")) {
        SCOPED_TRACE(path.string());
        // Declared out here because ASSERT_NO_THROW runs its statement in a block of its own.
        std::unique_ptr<Scene> scene;
        ASSERT_NO_THROW(scene = SceneLoader().load(path.string()));
        expectInvariants(*scene, materialsInFile(path));
        for (float t : {0.0f, 0.37f, 1.5f, 100.0f}) {
            SceneAnimator().update(*scene, t);
        }
        // The scene holds the state of its latest update, so these are the matrices at time 100.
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
            // This records a failure without throwing by default, so the catch below does not
            // mistake it for a refusal.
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
    // The warnings are asked of the loader after the load, so it needs a name here instead of
    // being a temporary.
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
    animator.update(*scene, 0.0f);
    // A copy, because update rewrites the scene's instances in place.
    std::vector<MeshInstance> start = scene->instances;
    std::vector<char> moved(start.size(), 0);
    for (float t : {0.3f, 0.9f, 1.5f}) {
        animator.update(*scene, t);
        for (size_t i = 0; i < start.size(); ++i) {
            // A mark once set stays set, so a node that matches its start at one time still counts
            // if it differed at another.
            moved[i] |= start[i].model != scene->instances[i].model ? 1 : 0;
        }
    }
    // One of the ten instances must therefore keep its starting matrix at all three times.
    EXPECT_EQ(std::count(moved.begin(), moved.end(), 1), 9); // nine animated nodes
}

} // namespace
