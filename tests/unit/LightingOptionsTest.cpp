/*
 * Runs the parser of the lighting options on argument lists and checks either the settings or the
 * exact error text it returns. Accepted settings are then followed through their conversion into
 * the renderer's environment settings. Whether the environment file can be read is a separate
 * check made on finished settings, which is why the parser tests can name a sky.hdr that need not
 * exist.
 */
#include "LightingOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using Background = LightingSettings::Background;

// The tone curve is an optional that stays unset, so a caller can tell no choice from an explicit
// one; the other fields have plain default values.
TEST(LightingOptions, NothingGivenLeavesTheProgramsDefaults)
{
    const ParsedLighting parsed = parseLightingOptions({});
    // Has to be an ASSERT: the lines below dereference settings, which is empty when parsing
    // failed, and the message then shows why.
    ASSERT_TRUE(parsed.settings) << parsed.error;
    EXPECT_FALSE(parsed.settings->toneCurve);
    EXPECT_EQ(parsed.settings->exposureEv, 0.0f);
    EXPECT_TRUE(parsed.settings->environment.empty());
    EXPECT_EQ(parsed.settings->environmentRotationDegrees, 0.0f);
    EXPECT_EQ(parsed.settings->environmentIntensity, 1.0f);
    EXPECT_EQ(parsed.settings->background, Background::Environment);
}

// The table also fixes that the last of a repeated option wins: neutral followed by agx gives agx,
// and none followed by environment ends at the default again.
TEST(LightingOptions, ReadsEveryOption)
{
    // Each case's settings are the defaults with its change applied.
    using Change = void (*)(LightingSettings&);
    const struct {
        std::vector<std::string> arguments;
        // The lambdas capture nothing, so they convert to this plain function pointer.
        Change change;
    } cases[] = {
        {{"--tone-map", "aces"}, [](LightingSettings& s) { s.toneCurve = ToneCurve::Aces; }},
        {{"--tone-map", "neutral"}, [](LightingSettings& s) { s.toneCurve = ToneCurve::Neutral; }},
        {{"--tone-map", "agx"}, [](LightingSettings& s) { s.toneCurve = ToneCurve::Agx; }},
        {{"--tone-map", "linear", "--exposure", "0"}, [](LightingSettings& s) { s.toneCurve = ToneCurve::Linear; }},
        {{"--tone-map", "neutral", "--tone-map", "agx"}, [](LightingSettings& s) { s.toneCurve = ToneCurve::Agx; }},
        {{"--exposure", "-1.5"}, [](LightingSettings& s) { s.exposureEv = -1.5f; }},
        {{"--exposure", "20"}, [](LightingSettings& s) { s.exposureEv = 20.0f; }},
        {{"--environment", "sky.hdr", "--environment-rotation", "-90", "--environment-intensity", "0"},
         [](LightingSettings& s) {
             s.environment = "sky.hdr";
             // The argument -90 starts with a dash but is taken as the value of the option before
             // it, not as an option.
             s.environmentRotationDegrees = -90.0f;
             // Zero is the lowest intensity accepted; the refusals below start at -0.1.
             s.environmentIntensity = 0.0f;
         }},
        {{"--environment-intensity", "2.5e1"}, [](LightingSettings& s) { s.environmentIntensity = 25.0f; }},
        {{"--environment-rotation", "720"}, [](LightingSettings& s) { s.environmentRotationDegrees = 720.0f; }},
        {{"--background", "blurred"}, [](LightingSettings& s) { s.background = Background::Blurred; }},
        {{"--background", "none"}, [](LightingSettings& s) { s.background = Background::None; }},
        {{"--background", "none", "--background", "environment"}, [](LightingSettings&) {}},
        {{"--background", "0,0.5,1"},
         [](LightingSettings& s) {
             s.background = Background::Color;
             s.backgroundColor = {0.0f, 0.5f, 1.0f};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ParsedLighting parsed = parseLightingOptions(c.arguments);
        ASSERT_TRUE(parsed.settings) << parsed.error;
        const LightingSettings& got = *parsed.settings;
        // Starting from the defaults and comparing every field also catches an option that changes
        // a setting it should leave alone.
        LightingSettings expected;
        c.change(expected);
        EXPECT_EQ(got.toneCurve, expected.toneCurve);
        // Exact comparison of floats works because the texts and the literals in the table round
        // to the same float.
        EXPECT_EQ(got.exposureEv, expected.exposureEv);
        EXPECT_EQ(got.environment, expected.environment);
        EXPECT_EQ(got.environmentRotationDegrees, expected.environmentRotationDegrees);
        EXPECT_EQ(got.environmentIntensity, expected.environmentIntensity);
        EXPECT_EQ(got.background, expected.background);
        EXPECT_EQ(got.backgroundColor, expected.backgroundColor);
    }
}

// Parsing and rendering have separate settings types, each with its own background enumeration, so
// a field lost or mixed up between them would not show in the parser tests alone. Each option here
// gets a value other than its default.
TEST(LightingOptions, EnvironmentFieldsReachTheRenderer)
{
    const ParsedLighting parsed = parseLightingOptions({"--environment", "sky.hdr", "--environment-rotation", "30",
                                                        "--environment-intensity", "2", "--background", "0.1,0.2,0.3"});
    ASSERT_TRUE(parsed.settings) << parsed.error;
    const EnvironmentSettings environment = environmentSettingsOf(*parsed.settings);
    EXPECT_EQ(environment.file, "sky.hdr");
    EXPECT_EQ(environment.rotationDegrees, 30.0f);
    EXPECT_EQ(environment.intensity, 2.0f);
    EXPECT_EQ(environment.background, EnvironmentBackground::Color);
    EXPECT_EQ(environment.backgroundColor, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));
}

// The numeric cases probe the edges of each range. 20.5 lies just past the limit of 20 that is
// accepted above, 1e39 is finite as a double but beyond the largest float of about 3.4e38, and nan
// fails every ordered comparison, so a test for being too low or too high would let it through.
// 1EV begins with a valid number, which shows that the whole text must be used. Names are
// case-sensitive, and a colour needs exactly three parts.
TEST(LightingOptions, RefusesWhatItCannotUse)
{
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--tone-map", "filmic"}, "--tone-map needs aces, neutral, agx or linear, not filmic"},
        {{"--tone-map", "ACES"}, "--tone-map needs aces, neutral, agx or linear, not ACES"},
        {{"--tone-map"}, "--tone-map needs a value"},
        {{"--exposure", "nan"}, "--exposure needs stops from -20 to 20"},
        {{"--exposure", "inf"}, "--exposure needs stops from -20 to 20"},
        {{"--exposure", "20.5"}, "--exposure needs stops from -20 to 20"},
        {{"--exposure", "1EV"}, "--exposure needs stops from -20 to 20"},
        {{"--exposure", ""}, "--exposure needs stops from -20 to 20"},
        {{"--environment", ""}, "--environment needs a file"},
        {{"--environment-rotation", "north"}, "--environment-rotation needs a number of degrees"},
        {{"--environment-rotation", "1e39"}, "--environment-rotation needs a number of degrees"},
        {{"--environment-intensity", "-0.1"}, "--environment-intensity needs a number from 0 up"},
        {{"--environment-intensity", "-inf"}, "--environment-intensity needs a number from 0 up"},
        {{"--environment-intensity", "nan"}, "--environment-intensity needs a number from 0 up"},
        {{"--background", "black"}, "--background needs environment, blurred, none or R,G,B with each from 0 to 1"},
        {{"--background", "0,0"}, "--background needs environment, blurred, none or R,G,B with each from 0 to 1"},
        {{"--background", "0,0,0,0"}, "--background needs environment, blurred, none or R,G,B with each from 0 to 1"},
        {{"--background", "255,0,0"}, "--background needs environment, blurred, none or R,G,B with each from 0 to 1"},
        {{"--background", "0,-0.5,0"}, "--background needs environment, blurred, none or R,G,B with each from 0 to 1"},
        {{"--background", "0,nan,0"}, "--background needs environment, blurred, none or R,G,B with each from 0 to 1"},
        {{"--exposure", "1", "--sparkle"}, "unknown option --sparkle"},
        {{"scene.glb"}, "unknown option scene.glb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ParsedLighting parsed = parseLightingOptions(c.arguments);
        // One bad argument refuses the whole list: a valid exposure before --sparkle yields no
        // settings either.
        EXPECT_FALSE(parsed.settings);
        EXPECT_EQ(parsed.error, c.error);
    }
}

// The function returns an empty optional when there is no problem and the message otherwise, so
// EXPECT_FALSE means the file is accepted.
TEST(LightingOptions, TheEnvironmentMustBeAFileThatOpens)
{
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "lighting-options";
    std::filesystem::create_directories(dir);
    // The first line of a Radiance file is enough here, as no pixels are read. The temporary
    // stream closes at once, so the content is written before the check.
    std::ofstream(dir / "sky.hdr") << "#?RADIANCE\n";

    LightingSettings settings;
    EXPECT_FALSE(environmentFileProblem(settings)) << "no environment is no problem";
    settings.environment = (dir / "sky.hdr").string();
    EXPECT_FALSE(environmentFileProblem(settings));
    // The second path is the folder itself. It exists, and on Linux even opens for reading, so
    // neither test alone would refuse it.
    for (const std::filesystem::path& bad : {dir / "missing.hdr", dir}) {
        settings.environment = bad.string();
        const auto problem = environmentFileProblem(settings);
        ASSERT_TRUE(problem) << bad;
        EXPECT_EQ(*problem, "cannot read the environment " + bad.string() + ": no such file");
    }
    // The folder's name is fixed, so it is removed for the next run.
    std::filesystem::remove_all(dir);
}

} // namespace
