/*
 * Checks the arithmetic and the command-line parsing behind the render tool. Small functions turn
 * a start, an end and a rate into frame times, map a scene time to a place in looping music, and
 * name the frame files. The parser takes the argument strings and gives back a ParsedOptions,
 * which holds either the options or an error text. Tests of accepted lines therefore assert that
 * options exist before reading through them, and the last test runs a table of lines that must be
 * refused.
 */
#include "RenderOptions.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderOptions, SequencesStopBeforeTheirEnd)
{
    // The end is exclusive: 3 s at 30 frames a second is frames 0 to 89, the last at 89/30 s, so
    // clips laid end to end do not share a frame.
    EXPECT_EQ(sequenceTimes(0.0, 3.0, 30.0).size(), 90u);
    // At 4 frames a second the step is 0.25 s. 12.5 and 12.75 are below 13.0; the next time would
    // be 13.0 itself and is left out.
    const std::vector<double> times = sequenceTimes(12.5, 13.0, 4.0);
    EXPECT_EQ(times, (std::vector<double>{12.5, 12.75}));
    // The span covers only a tenth of a frame (0.01 s * 10), yet it must give one frame and not
    // round down to none.
    EXPECT_EQ(sequenceTimes(1.0, 1.01, 10.0).size(), 1u) << "the first frame is always below the end";
}

TEST(RenderOptions, MusicLoopsFromItsStart)
{
    EXPECT_DOUBLE_EQ(musicPosition(10.0, 60.0), 10.0);
    // One full pass of 60 s is taken off: 75 - 60 = 15.
    EXPECT_DOUBLE_EQ(musicPosition(75.0, 60.0), 15.0);
    // Times before zero wrap backwards into the loop, -5 + 60 = 55. A plain fmod would keep the
    // sign and give -5.
    EXPECT_DOUBLE_EQ(musicPosition(-5.0, 60.0), 55.0);
    // A length of zero has no loop to wrap in, so the position is fixed at 0 instead of coming
    // from a division by zero.
    EXPECT_DOUBLE_EQ(musicPosition(5.0, 0.0), 0.0);
}

TEST(RenderOptions, FramesAreNumberedSoTheySort)
{
    // Padding to five digits makes alphabetical order the same as frame order, even when the clip
    // has only 90 frames.
    EXPECT_EQ(frameFileName(7, 90), "frame-00007.png");
    // Five digits is a minimum width: a six-digit frame number is written whole, not cut.
    EXPECT_EQ(frameFileName(123456, 200000), "frame-123456.png");
}

TEST(RenderOptions, ReadsTheCommandLine)
{
    const ParsedOptions picture = parseRenderOptions({"s.glb", "--time", "12.5", "-o", "a.png"});
    ASSERT_TRUE(picture.options) << picture.error;
    EXPECT_EQ(*picture.options->time, 12.5);
    // No --size was given, so these two are the defaults.
    EXPECT_EQ(picture.options->width, 1920u);
    EXPECT_EQ(picture.options->height, 1080u);
    EXPECT_FALSE(picture.options->isSequence());

    const ParsedOptions clip = parseRenderOptions(
        {"s.glb", "--from", "1", "--to", "4", "--fps", "30", "-o", "c.mp4", "--size", "960x540", "--no-music"});
    ASSERT_TRUE(clip.options) << clip.error;
    // The .mp4 output together with --from, --to and --fps makes this a video; the same times with
    // a folder as output give numbered pictures.
    EXPECT_TRUE(clip.options->isVideo());
    EXPECT_EQ(clip.options->width, 960u);
    EXPECT_FALSE(clip.options->withMusic);
    EXPECT_FALSE(clip.options->animation) << "left to the scene";

    // Kept as written: whether it names one of the file's animations is known once it is loaded.
    for (const std::string text : {"all", "2", "Walk Cycle", "-1"}) {
        // "-1" has to be taken as the value of --animation although it starts with a dash like an
        // option.
        const ParsedOptions chosen = parseRenderOptions({"s.glb", "--time", "1", "-o", "a.png", "--animation", text});
        ASSERT_TRUE(chosen.options) << chosen.error;
        EXPECT_EQ(chosen.options->animation, text);
    }
}

TEST(RenderOptions, ReadsAFixedCamera)
{
    using Point = std::array<float, 3>;
    // The cases give the two points in either order, put --fov before, after or not at all (45 is
    // then the default), and use signs, decimals and exponents, such as 2e1 for 20.
    const struct {
        std::vector<std::string> look;
        Point from, at;
        double fov;
    } cases[] = {
        {{"--look-from", "1,2,3", "--look-at", "0,0,0"}, {1, 2, 3}, {0, 0, 0}, 45.0},
        {{"--look-at", "-1.5,0,2e1", "--look-from", "0,10,0", "--fov", "90"}, {0, 10, 0}, {-1.5f, 0, 20}, 90.0},
        {{"--fov", "0.5", "--look-from", "0,0,1", "--look-at", "0,0,0"}, {0, 0, 1}, {0, 0, 0}, 0.5},
        {{"--look-from", "0,0,-2.5", "--look-at", "1e3,0,0", "--fov", "179.9"}, {0, 0, -2.5f}, {1000, 0, 0}, 179.9},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"s.glb", "--from", "0", "--to", "1", "--fps", "30", "-o", "d/"};
        arguments.insert(arguments.end(), c.look.begin(), c.look.end());
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const ParsedOptions parsed = parseRenderOptions(arguments);
        ASSERT_TRUE(parsed.options) << parsed.error;
        // Comparing an optional with a plain value is true only if the optional is set, so this
        // also fails when the parser dropped the point.
        EXPECT_EQ(parsed.options->lookFrom, c.from);
        EXPECT_EQ(parsed.options->lookAt, c.at);
        EXPECT_EQ(parsed.options->fovDegrees, c.fov);
    }
    const ParsedOptions plain = parseRenderOptions({"s.glb", "--time", "1", "-o", "a.png"});
    ASSERT_TRUE(plain.options);
    EXPECT_FALSE(plain.options->lookFrom);
    EXPECT_FALSE(plain.options->lookAt);
}

// Anywhere on the line, and the curve left to the scene when not given.
TEST(RenderOptions, ReadsTheLightingOptions)
{
    // The scene file stands between two options here, so the parser must tell it from option
    // values by what precedes it. "-2" is again a value with a leading dash.
    const ParsedOptions given = parseRenderOptions(
        {"--tone-map", "agx", "s.glb", "--time", "1", "--exposure", "-2", "-o", "a.png", "--background", "none"});
    ASSERT_TRUE(given.options) << given.error;
    EXPECT_EQ(given.options->scene, "s.glb");
    EXPECT_EQ(given.options->lighting.toneCurve, ToneCurve::Agx);
    EXPECT_EQ(given.options->lighting.exposureEv, -2.0f);
    EXPECT_EQ(given.options->lighting.background, LightingSettings::Background::None);

    const ParsedOptions plain = parseRenderOptions({"s.glb", "--time", "1", "-o", "a.png"});
    ASSERT_TRUE(plain.options) << plain.error;
    // Unset differs from any curve: it lets the tool choose by scene, which a filled-in default
    // would hide.
    EXPECT_FALSE(plain.options->lighting.toneCurve);
}

TEST(RenderOptions, RefusesWhatItCannotDo)
{
    // Each line is meant to break one rule, with the rest kept valid, so that a refusal points at
    // that rule. Keep new rows the same: a second mistake would let the row pass even if its own
    // rule were gone.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"s.glb", "--time", "1"},                               // no output
        {"s.glb", "-o", "a.png"},                               // no time
        {"s.glb", "--time", "x", "-o", "a.png"},                // not a number
        {"s.glb", "--time", "1", "--from", "0", "-o", "a.png"}, // both kinds
        {"s.glb", "--from", "0", "--to", "1", "-o", "d/"},      // no rate
        {"s.glb", "--from", "2", "--to", "1", "--fps", "30", "-o", "d/"},
        {"s.glb", "--time", "1", "-o", "a.png", "--size", "0x10"},
        {"s.glb", "--time", "1", "-o", "a.png", "--bogus"},
        {"s.glb", "--from", "0", "--to", "1", "--fps", "30", "-o", "c.mp4", "--size", "961x540"},
        {"s.glb", "--time", "1", "-o", "c.mp4"},                         // a video needs a sequence
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,2,3"}, // no target
        {"s.glb", "--time", "1", "-o", "a.png", "--look-at", "1,2,3"},   // no eye
        {"s.glb", "--time", "1", "-o", "a.png", "--fov", "30"},          // no camera to widen
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,2,3", "--look-at", "1,2,3"},          // no direction
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,2,3", "--look-at", "1,2,3.00000001"}, // as floats
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,2", "--look-at", "0,0,0"},
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,2,3,4", "--look-at", "0,0,0"},
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,,3", "--look-at", "0,0,0"},
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,nan,3", "--look-at", "0,0,0"},
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,2,inf", "--look-at", "0,0,0"},
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,2,1e39", "--look-at", "0,0,0"}, // beyond a float
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,2,3", "--look-at"},
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,2,3", "--look-at", "0,0,0", "--fov", "0"},
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,2,3", "--look-at", "0,0,0", "--fov", "180"},
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,2,3", "--look-at", "0,0,0", "--fov", "-10"},
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,2,3", "--look-at", "0,0,0", "--fov", "nan"},
        {"s.glb", "--time", "1", "-o", "a.png", "--look-from", "1,2,3", "--look-at", "0,0,0", "--fov"},
        {"s.glb", "--time", "1", "-o", "a.png", "--tone-map", "sepia"}, // the lighting options' own refusal
        {"s.glb", "--time", "1", "-o", "a.png", "--exposure"},
        {"s.glb", "--time", "1", "-o", "a.png", "--animation"},
        {"s.glb", "--time", "1", "-o", "a.png", "--animation", ""},
    };
    for (const auto& arguments : bad) {
        const ParsedOptions parsed = parseRenderOptions(arguments);
        EXPECT_FALSE(parsed.options) << ::testing::PrintToString(arguments);
        // A refusal must also say why, since this text is what the user gets to see.
        EXPECT_FALSE(parsed.error.empty());
    }
}

} // namespace
