// Runs the viewer's own loader and animator (through lumenvale-inspect) over the showcase
// scene: no loader warnings, and the camera glides through a whole period and across the loop.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RunCommand.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the scene report program on the showcase scene and judges the viewer's state from the JSON
// it prints. Every test goes through loadedScene, which puts the scene file first and the test's
// own arguments after it. A test that passes --time arguments expects one frame back for each, in
// the same order, and finds motion by comparing frames. A failed exit status is recorded but does
// not stop the output from being parsed.
nlohmann::json loadedScene(const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = {LUMENVALE_SCENE_REPORT, LUMENVALE_SCENE_FILE};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const CommandResult run = runCommand(args);
    EXPECT_EQ(run.status, 0);
    return nlohmann::json::parse(run.output);
}

TEST(ShowcaseInViewer, LoadsWithoutWarningsWithSkyAndAllLights)
{
    const nlohmann::json scene = loadedScene({});
    EXPECT_TRUE(scene.at("warnings").empty()) << scene.at("warnings").dump();
    EXPECT_GE(scene.at("skyPrimitiveIndex").get<int>(), 0);
    EXPECT_GE(scene.at("skyTextureIndex").get<int>(), 0);
    EXPECT_FALSE(scene.at("pointLights").empty());
    EXPECT_FALSE(scene.at("spotLights").empty());
    EXPECT_GT(scene.at("sunIntensity").get<double>(), 0.0);
    EXPECT_GT(scene.at("camera").at("zfar").get<double>(), 0.0);
}

// Sampled ten times a second over one period and a little beyond the loop point.
TEST(ShowcaseInViewer, CameraMovesInSmallStepsThroughoutAndAcrossTheLoop)
{
    const double period = 60.0, step = 0.1;
    std::vector<std::string> args;
    // 62 s in steps of 0.1 s makes 620 steps and, with time 0 included, 621 frames. A plain cast
    // would lose a step if the quotient fell just below 620.
    const int samples = int(std::lround((period + 2.0) / step));
    for (int i = 0; i <= samples; ++i) {
        std::ostringstream time;
        time << i * step;
        args.insert(args.end(), {"--time", time.str()});
    }
    const nlohmann::json frames = loadedScene(args).at("frames");
    ASSERT_EQ(frames.size(), size_t(samples) + 1);

    double longestStep = 0, widestTurn = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        const auto& a = frames[i - 1].at("camera").at("transform");
        const auto& b = frames[i].at("camera").at("transform");
        double move = 0, facing = 0;
        for (int k = 0; k < 3; ++k) {
            const double d = b[size_t(12 + k)].get<double>() - a[size_t(12 + k)].get<double>();
            move += d * d;
            facing += a[size_t(8 + k)].get<double>() * b[size_t(8 + k)].get<double>(); // view axis
        }
        longestStep = std::max(longestStep, std::sqrt(move));
        // The dot product of two unit axes is the cosine of the angle between them. Rounding can
        // push it just over 1 when the camera barely turns; acos would then give NaN, which
        // std::max would silently pass over.
        widestTurn = std::max(widestTurn, std::acos(std::min(1.0, facing)));
    }
    EXPECT_LT(longestStep, 0.4) << "metres per tenth of a second";
    EXPECT_LT(widestTurn, 0.1) << "radians per tenth of a second";
    EXPECT_GT(longestStep, 0.01) << "the camera does move";
}

// The renderer re-sends only instances and lights flagged "animated": everything that moves
// must carry the flag, and everything flagged does move.
TEST(ShowcaseInViewer, ExactlyTheMovingInstancesAndLightsAreFlaggedAnimated)
{
    const nlohmann::json scene = loadedScene({"--time", "0", "--time", "7.3", "--time", "21.1", "--time", "44.4"});
    const nlohmann::json& frames = scene.at("frames");
    ASSERT_EQ(frames.size(), 4u);
    struct Kind {
        const char* list;
        const char* field;
    };
    for (const Kind kind :
         {Kind{"instances", "model"}, Kind{"pointLights", "position"}, Kind{"spotLights", "direction"}}) {
        const nlohmann::json& records = scene.at(kind.list);
        size_t moving = 0;
        // A record moves if any later frame differs at all from the one at time 0, so an object
        // back in its starting pose at one sampled time is still caught by the others.
        for (size_t i = 0; i < records.size(); ++i) {
            bool moves = false;
            for (size_t f = 1; f < frames.size(); ++f)
                moves |= frames[f].at(kind.list)[i].at(kind.field) != frames[0].at(kind.list)[i].at(kind.field);
            EXPECT_EQ(records[i].at("animated").get<int>() != 0, moves) << kind.list << " " << i;
            moving += moves;
        }
        // Without this, a list in which nothing is flagged and nothing moves would pass.
        EXPECT_GT(moving, 0u) << kind.list;
    }
}

} // namespace
