/*
 * Checks that parseViewerOptions gives either the filled options or a one-line error, for the
 * viewer's own options and for the lighting options given in the same list.
 */
#include "ViewerOptions.h"

#include <gtest/gtest.h>

namespace {

TEST(ViewerOptions, ReadsItsOwnOptionsBesideTheLightingOnes)
{
    const ParsedViewerOptions none = parseViewerOptions({});
    // ASSERT ends the test here, since the lines below dereference the options.
    ASSERT_TRUE(none.options) << none.error;
    EXPECT_EQ(none.options->animation, "all");
    EXPECT_FALSE(none.options->panel);
    EXPECT_TRUE(none.options->screenshotDirectory.empty());

    // lumenvale-view's defaults come first; the user's later options win.
    const ParsedViewerOptions parsed =
        parseViewerOptions({"--tone-map", "neutral", "--animation", "first", "--panel", "--screenshot-dir", "/tmp/a",
                            "--source", "/models/duck.glb", "--animation", "Walk", "--no-panel", "--exposure", "1"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    // "Walk" comes after "first" in the list, and --no-panel after --panel, so the later one
    // decides.
    EXPECT_EQ(parsed.options->animation, "Walk");
    EXPECT_FALSE(parsed.options->panel);
    EXPECT_EQ(parsed.options->screenshotDirectory, "/tmp/a");
    EXPECT_EQ(parsed.options->source, "/models/duck.glb");
    EXPECT_EQ(parsed.options->lighting.toneCurve, ToneCurve::Neutral);
    EXPECT_EQ(parsed.options->lighting.exposureEv, 1.0f);
}

TEST(ViewerOptions, RefusesInOneLine)
{
    // The whole message is compared. An empty value counts as a missing one, and the environment
    // file is looked for during parsing, so its path must not exist on the machine that runs the
    // test.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--animation"}, "--animation needs a value"},
        {{"--animation", ""}, "--animation needs a value"},
        {{"--screenshot-dir"}, "--screenshot-dir needs a value"},
        {{"--sparkle"}, "unknown option --sparkle"},
        {{"--tone-map", "sepia"}, "--tone-map needs aces, neutral, agx or linear, not sepia"},
        {{"--environment", "/nonexistent/sky.hdr"}, "cannot read the environment /nonexistent/sky.hdr: no such file"},
    };
    for (const auto& c : cases) {
        const ParsedViewerOptions parsed = parseViewerOptions(c.arguments);
        EXPECT_FALSE(parsed.options) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

} // namespace
