// Skinned and morphed samples through lumenvale-import and lumenvale-inspect: the importer
// keeps what deforms them and flags them as moving, and the deformed bounds are the ones
// worked out by hand from the sample files.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RunCommand.h"
#include "ScratchDir.h"

#include <cctype>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

const fs::path SAMPLES = LUMENVALE_SAMPLES_DIR;

class ImportedCharacter : public ScratchDir {
protected:
    // Imports `sample` and reports it at `times`.
    nlohmann::json importAndInspect(const std::string& sample, const std::vector<float>& times)
    {
        const fs::path out = dir / "out.glb";
        const CommandResult import =
            runCommand({LUMENVALE_IMPORT, (SAMPLES / sample).string(), out.string()}, StandardError::InOutput);
        EXPECT_EQ(import.status, 0) << import.output;
        std::vector<std::string> command = {LUMENVALE_SCENE_REPORT, out.string()};
        for (float t : times) {
            command.insert(command.end(), {"--time", std::to_string(t)});
        }
        const CommandResult report = runCommand(command);
        EXPECT_EQ(report.status, 0) << report.output;
        return nlohmann::json::parse(report.output);
    }
};

// Bounds of the one deformed instance at one time.
struct Bounds {
    float time;
    float minX, minY, maxX, maxY; // z stays 0 in both samples
};

void expectBounds(const nlohmann::json& scene, const std::vector<Bounds>& expected)
{
    const nlohmann::json& frames = scene.at("frames");
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t f = 0; f < expected.size(); ++f) {
        SCOPED_TRACE("time " + std::to_string(expected[f].time));
        ASSERT_EQ(frames[f].at("deformed").size(), 1u);
        const nlohmann::json& deformed = frames[f].at("deformed")[0];
        const nlohmann::json& low = deformed.at("boundsMin");
        const nlohmann::json& high = deformed.at("boundsMax");
        EXPECT_NEAR(low[0].get<double>(), expected[f].minX, 1e-5);
        EXPECT_NEAR(low[1].get<double>(), expected[f].minY, 1e-5);
        EXPECT_NEAR(high[0].get<double>(), expected[f].maxX, 1e-5);
        EXPECT_NEAR(high[1].get<double>(), expected[f].maxY, 1e-5);
        EXPECT_NEAR(low[2].get<double>(), 0.0, 1e-6);
        EXPECT_NEAR(high[2].get<double>(), 0.0, 1e-6);
    }
}

// A strip from (-0.5, 0) to (0.5, 2) on two joints: the root at the origin, the second at
// (0, 1), which turns about +Z by 90 degrees at t = 1 and by -90 at t = 4.5. A vertex at
// height y leans on the two joints by (1 - y/2, y/2). The second joint takes (x, y) to (1 - y, x + 1) at +90 degrees and to (y - 1, 1 - x) at -90;
// blending with the root's identity by those weights, the extremes are the top corners
// (-1, 0.5) and (-1, 1.5), the bottom corners, and (0.5, 0.75) and (-0.25, 1.5) in between.
TEST_F(ImportedCharacter, SimpleSkinBendsAsWorkedOutByHand)
{
    const nlohmann::json scene = importAndInspect("SimpleSkin/SimpleSkin.gltf", {0.0f, 1.0f, 4.5f});
    expectBounds(scene,
                 {{0.0f, -0.5f, 0.0f, 0.5f, 2.0f}, {1.0f, -1.0f, 0.0f, 0.5f, 1.5f}, {4.5f, -0.5f, 0.0f, 1.0f, 1.5f}});
}

// One triangle (0, 0), (1, 0), (0.5, 0.5) whose third vertex two targets move by (-1, 1)
// and (1, 1); the weights go (0, 0), (0, 1), (1, 1) at times 0, 1, 2, so at 1.5 they are
// (0.5, 1) and the vertex stands at (1, 2).
TEST_F(ImportedCharacter, SimpleMorphMovesAsWorkedOutByHand)
{
    const nlohmann::json scene = importAndInspect("SimpleMorph/SimpleMorph.gltf", {0.0f, 1.0f, 1.5f});
    expectBounds(scene,
                 {{0.0f, 0.0f, 0.0f, 1.0f, 0.5f}, {1.0f, 0.0f, 0.0f, 1.5f, 1.5f}, {1.5f, 0.0f, 0.0f, 1.0f, 2.0f}});
}

struct CharacterSample {
    const char* file;
    bool animated; // false: morph weights that hold still
};

class ImportedCharacterSample : public ImportedCharacter, public ::testing::WithParamInterface<CharacterSample> {};

// Skins, joints, weights, targets and weights animations survive the import: every deformed
// instance is flagged as moving, and its shape changes over the animation.
TEST_P(ImportedCharacterSample, KeepsWhatDeformsItAndIsFlaggedAsMoving)
{
    const nlohmann::json scene = importAndInspect(GetParam().file, {0.0f, 0.4f, 0.9f});
    EXPECT_TRUE(scene.at("warnings").empty()) << scene.at("warnings").dump();
    const nlohmann::json& frames = scene.at("frames");
    ASSERT_FALSE(frames[0].at("deformed").empty());
    for (size_t d = 0; d < frames[0].at("deformed").size(); ++d) {
        const nlohmann::json& deformed = frames[0].at("deformed")[d];
        SCOPED_TRACE("deformed instance " + deformed.at("instance").dump());
        EXPECT_NE(scene.at("instances")[deformed.at("instance").get<size_t>()].at("animated").get<int>(), 0);
    }
    bool changes = false;
    for (size_t f = 1; f < frames.size(); ++f) {
        for (size_t d = 0; d < frames[f].at("deformed").size(); ++d) {
            changes |= frames[f].at("deformed")[d].at("positionSum") != frames[0].at("deformed")[d].at("positionSum");
        }
    }
    EXPECT_EQ(changes, GetParam().animated);
}

INSTANTIATE_TEST_SUITE_P(Samples, ImportedCharacterSample,
                         ::testing::Values(CharacterSample{"CesiumMan.glb", true},
                                           CharacterSample{"RiggedFigure.glb", true},
                                           CharacterSample{"AnimatedMorphCube.glb", true},
                                           CharacterSample{"MorphPrimitivesTest.glb", false},
                                           CharacterSample{"SimpleSkin/SimpleSkin.gltf", true},
                                           CharacterSample{"SimpleMorph/SimpleMorph.gltf", true}),
                         [](const ::testing::TestParamInfo<CharacterSample>& sample) {
                             std::string name = fs::path(sample.param.file).stem().string();
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

} // namespace
