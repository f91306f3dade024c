// lumenvale-render as a user runs it: no display, pictures and videos on disk, errors in one
// line, and an interruption that leaves only complete files.
#include "GltfBuilder.h"
#include "PictureCompare.h"
#include "AudioSamples.h"
#include "RunCommand.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The paths come from macros that the build defines, so the tests run the tool and the assets of
// that build wherever they lie.
const std::string TOOL = LUMENVALE_RENDER_TOOL;
const std::string SCENE = LUMENVALE_SHOWCASE_SCENE;
const std::string MUSIC = LUMENVALE_MUSIC_FILE;

// Gives each test a scratch folder, `dir`, and a way to run the tool to its end and get its exit
// status and text.
class RenderTool : public ScratchDir {
protected:
    CommandResult render(const std::vector<std::string>& arguments) const
    {
        // Unsetting both display variables through env proves that rendering needs no X11 or
        // Wayland session, even when the tests are started from a desktop.
        std::vector<std::string> args = {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", TOOL};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // Standard error is merged into the output, so the tests can match error messages in
        // `output` and print them when a run fails.
        return runCommand(args, StandardError::InOutput);
    }
};

std::string readFile(const fs::path& path)
{
    // Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened
    // reads as an empty string, not as an error.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Picture readPng(const fs::path& path)
{
    int width = 0, height = 0, channels = 0;
    // The last argument asks for four channels whatever the file has, which the size of width *
    // height * 4 below relies on.
    uint8_t* pixels = stbi_load(path.string().c_str(), &width, &height, &channels, 4);
    // A missing or undecodable file gives an empty Picture, so the caller's checks on size or
    // content fail instead of the test crashing.
    if (pixels == nullptr) return {};
    // The pixels are copied into the Picture before stb's buffer is freed.
    Picture picture{uint32_t(width), uint32_t(height), {pixels, pixels + size_t(width) * size_t(height) * 4}};
    stbi_image_free(pixels);
    return picture;
}

// Counts line ends, so a last line without a newline is not counted.
size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// Two glowing 2 x 2 squares facing +Z: a green one at the origin, which the file's camera path
// runs toward, and a red one at x = 20, out of its sight.
void writeTwoSquares(const fs::path& file)
{
    GltfBuilder builder;
    // Counter-clockwise as seen from +Z, in the order the two triangles 0 1 2 and 0 2 3 use them,
    // which makes +Z the front side.
    const std::vector<Vec3> corners = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    const auto square = [&](const std::vector<double>& colour, const std::vector<double>& at) {
        tinygltf::Material material;
        material.pbrMetallicRoughness.baseColorFactor = {colour[0], colour[1], colour[2], 1.0};
        // Emitting its own colour, a square stays clearly red or green without depending on any
        // light falling on it; boxOf needs that to find it.
        material.emissiveFactor = colour;
        tinygltf::Node node;
        node.mesh = builder.addMesh(corners, {0, 1, 2, 0, 2, 3}, builder.addMaterial(material));
        node.translation = at;
        builder.addNode(node);
    };
    square({0, 1, 0}, {0, 0, 0});
    square({1, 0, 0}, {20, 0, 0});
    tinygltf::Node camera;
    camera.camera = builder.addPerspectiveCamera(0.8, 16.0 / 9.0, 0.1, 100.0);
    const int node = builder.addNode(camera);
    // Two keys with three values each: the camera goes from z = 10 at 0 s to z = 6 at 1 s. Even at
    // z = 10 it sees only about 10 * tan(0.4) * 16/9 = 7.5 units to each side, so the red square
    // at x = 20 stays outside.
    builder.addAnimation(node, "translation", {0.0f, 1.0f}, {0, 0, 10, 0, 0, 6});
    builder.writeGlb(file.string());
}

// The box of the pixels where `channel` (0 red, 1 green) clearly outshines the other two.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1; // inclusive; empty when right < left
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

Box boxOf(const Picture& picture, int channel)
{
    // Starts inside out, with left and top past the picture and right and bottom before it, so the
    // first matching pixel sets all four sides. With no match in a 160 wide picture, width() is -1
    // - 160 + 1 = -160, which is why callers test for width() > 0.
    Box box{int(picture.width), int(picture.height), -1, -1};
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            const uint8_t* p = &picture.rgba[(size_t(y) * picture.width + x) * 4];
            // The remainder picks the two other colour channels: for green (1) they are 2 and 0.
            // Alpha, at index 3, is never read.
            const int c = p[channel], others = std::max(p[(channel + 1) % 3], p[(channel + 2) % 3]);
            // The channel must reach 128 and be at least twice the stronger of the others: 200
            // beside 100 counts, 200 beside 101 does not. This leaves out white, grey and dim edge
            // pixels.
            if (c < 128 || others * 2 > c) continue;
            box = {std::min(box.left, int(x)), std::min(box.top, int(y)), std::max(box.right, int(x)),
                   std::max(box.bottom, int(y))};
        }
    }
    return box;
}

// A fixed camera replaces the file's camera and its path in every frame: the square it looks
// at sits in the middle, as large as the field of view makes it, square in the wide picture.
TEST_F(RenderTool, AFixedCameraReplacesTheFilesOwn)
{
    const fs::path scene = dir / "squares.glb";
    writeTwoSquares(scene);
    // Renders the squares with the given arguments at 160 x 90 and returns the path of the output,
    // which may be a picture or a folder of frames.
    const auto picture = [&](const std::string& name, std::vector<std::string> arguments) {
        const fs::path file = dir / name;
        arguments.insert(arguments.begin(), scene.string());
        arguments.insert(arguments.end(), {"--size", "160x90", "-o", file.string()});
        const CommandResult run = render(arguments);
        // An EXPECT and not an ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a lambda that returns one.
        EXPECT_EQ(run.status, 0) << run.output;
        return file;
    };
    const int RED = 0, GREEN = 1;
    // The square's side over the picture's height: 2 / (2 * distance * tan(fov / 2)), distance 5.
    const auto side = [](double fovDegrees) { return 90.0 / (5.0 * std::tan(fovDegrees * std::numbers::pi / 360.0)); };

    // The baseline: without the look options the file's own camera is used and finds green, so
    // finding red below shows that the camera was replaced.
    const Box own = boxOf(readPng(picture("own.png", {"--time", "0.5"})), GREEN);
    EXPECT_TRUE(own.holds(80, 45)) << "the file's camera looks at the green square";

    const std::vector<std::string> atRed = {"--look-from", "20,0,5", "--look-at", "20,0,0"};
    // One second at 2 frames a second gives two frames, at 0 and 0.5 s. The file's camera moves
    // between them, so a fixed camera that held for the first frame only would show up in the
    // second.
    std::vector<std::string> sequence = {"--from", "0", "--to", "1", "--fps", "2"};
    sequence.insert(sequence.end(), atRed.begin(), atRed.end());
    const fs::path frames = picture("frames/", sequence);
    for (const char* frame : {"frame-00000.png", "frame-00001.png"}) {
        SCOPED_TRACE(frame);
        const Box red = boxOf(readPng(frames / frame), RED);
        // In a picture of 160 x 90 the exact centre lies between pixels 79 and 80 across and 44
        // and 45 down, so both pixels around it must be covered.
        EXPECT_TRUE(red.holds(79, 44) && red.holds(80, 45));
        // Two pixels of slack allow for the soft or partly covered pixels at the square's edges.
        EXPECT_NEAR(red.height(), side(45.0), 2.0);
        EXPECT_NEAR(red.width(), red.height(), 2.0) << "the aspect is the picture's";
        // From x = 20 the view reaches about 5 * 0.414 * 16/9 = 3.7 units to each side, far from
        // the green square at x = 0.
        EXPECT_FALSE(boxOf(readPng(frames / frame), GREEN).width() > 0);
    }
    std::vector<std::string> still = {"--time", "0"};
    still.insert(still.end(), atRed.begin(), atRed.end());
    // Time 0 is the sequence's first frame, so a single picture and a frame of a sequence must
    // come out identical down to the file's bytes.
    EXPECT_TRUE(readFile(picture("still.png", still)) == readFile(frames / "frame-00000.png"))
        << "the same view gave different bytes";

    // The same distance of 5 with a smaller angle must make the square larger, 67 pixels instead
    // of 43, which shows that --fov takes effect.
    const Box narrow = boxOf(
        readPng(picture("narrow.png", {"--time", "0", "--look-from", "0,0,5", "--look-at", "0,0,0", "--fov", "30"})),
        GREEN);
    EXPECT_TRUE(narrow.holds(79, 44) && narrow.holds(80, 45));
    EXPECT_NEAR(narrow.height(), side(30.0), 2.0);
}

// A character's two animations fighting over one glowing square, filmed by a still camera
// from +Z: "Stay" keeps it in the middle, "Away" moves it far to the side, and, later in the
// file, wins when all play.
void writeFightingAnimations(const fs::path& file)
{
    GltfBuilder builder;
    tinygltf::Material material;
    material.pbrMetallicRoughness.baseColorFactor = {0, 1, 0, 1};
    material.emissiveFactor = {0, 1, 0};
    const int square = builder.addNode(builder.addMesh({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}},
                                                       {0, 1, 2, 0, 2, 3}, builder.addMaterial(material)));
    tinygltf::Node camera;
    camera.camera = builder.addPerspectiveCamera(0.8, 16.0 / 9.0, 0.1, 100.0);
    camera.translation = {0, 0, 5};
    builder.addNode(camera);
    // Both keys hold the same position, so the square does not move while the animation plays and
    // the time chosen for the picture does not matter.
    const int stay = builder.addAnimation(square, "translation", {0.0f, 1.0f}, {0, 0, 0, 0, 0, 0});
    // At a distance of 5 the camera sees about 5 * tan(0.4) * 16/9 = 3.8 units to each side, so x
    // = 30 puts the square wholly out of the picture.
    const int away = builder.addAnimation(square, "translation", {0.0f, 1.0f}, {30, 0, 0, 30, 0, 0});
    // addAnimation returns the index in the model, through which the names are set afterwards.
    // "Stay" is index 0 and "Away" index 1, as the test's choice by number relies on.
    builder.model.animations[size_t(stay)].name = "Stay";
    builder.model.animations[size_t(away)].name = "Away";
    builder.writeGlb(file.string());
}

// Left to itself a file other than the showcase plays its first animation; --animation plays
// the one named, by name or index, or all of them.
TEST_F(RenderTool, PlaysTheAnimationAskedForOrTheFilesFirst)
{
    const fs::path scene = dir / "fighting.glb";
    writeFightingAnimations(scene);
    // Whether the square is in sight tells which animation played: in sight means "Stay", gone
    // means that "Away" had the last word. Indices count from zero, so "1" is "Away".
    const struct {
        std::vector<std::string> choice;
        bool squareInSight;
    } cases[] = {
        {{}, true},
        {{"--animation", "Stay"}, true},
        {{"--animation", "1"}, false},
        {{"--animation", "Away"}, false},
        {{"--animation", "all"}, false},
    };
    for (const auto& c : cases) {
        // The first case has no arguments, so its second element must not be read.
        SCOPED_TRACE(c.choice.empty() ? "default" : c.choice[1]);
        // All cases write the same file. The status is asserted before the file is read, so a
        // failed run cannot be judged by the picture of the case before.
        const fs::path file = dir / "picture.png";
        std::vector<std::string> arguments = {scene.string(), "--time", "0.5", "--size", "64x36", "-o", file.string()};
        arguments.insert(arguments.end(), c.choice.begin(), c.choice.end());
        const CommandResult run = render(arguments);
        ASSERT_EQ(run.status, 0) << run.output;
        const Box green = boxOf(readPng(file), 1);
        EXPECT_EQ(green.holds(32, 18), c.squareInSight);
        // When the square should be gone, no green may be left anywhere, not only at the centre.
        EXPECT_EQ(green.width() > 0, c.squareInSight);
    }
    const CommandResult refused =
        render({scene.string(), "--time", "0", "-o", (dir / "no.png").string(), "--animation", "Run"});
    // The command line itself is well formed and the name can be checked only against the loaded
    // file, so this is status 1 without a usage line, and no picture may be left behind.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "lumenvale-render: no animation \"Run\"; the file has 2: Stay, Away\n");
    EXPECT_FALSE(fs::exists(dir / "no.png"));
}

TEST_F(RenderTool, APictureMatchesTheReferenceAndIsTheSameEachTime)
{
    const fs::path a = dir / "a.png", b = dir / "b.png";
    const CommandResult first = render({SCENE, "--time", "12.5", "-o", a.string()});
    ASSERT_EQ(first.status, 0) << first.output;
    // A second process with the same arguments; equal bytes mean that nothing from one run, such
    // as timing or thread order, reaches the picture.
    ASSERT_EQ(render({SCENE, "--time", "12.5", "-o", b.string()}).status, 0);
    EXPECT_TRUE(readFile(a) == readFile(b)) << "two runs gave different bytes";

    const Picture picture = readPng(a);
    // No --size was given, so the file must have the default size. Checking it first also stops
    // here if the picture could not be read.
    ASSERT_EQ(picture.width, 1920u);
    ASSERT_EQ(picture.height, 1080u);
    const Picture reference = readPng(fs::path(LUMENVALE_PICTURE_REFERENCES) / "showcase_12_5s.png");
    // The full-size picture goes through halve before it is compared, and the comparison allows a
    // threshold, unlike the byte-for-byte check between the two runs above.
    const PictureDifference difference = compare(halve(picture), reference);
    EXPECT_TRUE(withinThreshold(difference)) << describe(difference);
}

// Mean of the RGB channels, in 8-bit steps.
double meanLevel(const Picture& picture)
{
    double sum = 0.0;
    for (size_t i = 0; i < picture.rgba.size(); i += 4)
        sum += picture.rgba[i] + picture.rgba[i + 1] + picture.rgba[i + 2];
    // Four bytes make a pixel, of which three are summed: a single pixel of 30, 60, 90 gives 180 /
    // 3 = 60. A picture without pixels gives 0 / 0, not a number, and a greater-than check against
    // that fails.
    return sum / (3.0 * double(picture.rgba.size() / 4));
}

// The composite applies the curve asked for. Without one, the showcase keeps the ACES its
// references were made with, and any other file is shown through neutral.
TEST_F(RenderTool, TheToneCurveIsTheOneAskedForOrTheScenes)
{
    const fs::path squares = dir / "squares.glb";
    writeTwoSquares(squares);
    // Renders one scene with the given tone arguments and returns the decoded pixels. Only 64 x
    // 36, because many runs are compared with each other and not with a stored reference.
    const auto picture = [&](const fs::path& scene, const std::string& name, const std::vector<std::string>& tone) {
        std::vector<std::string> arguments = {scene.string(),       "--time", "12.5", "--size", "64x36", "-o",
                                              (dir / name).string()};
        arguments.insert(arguments.end(), tone.begin(), tone.end());
        const CommandResult run = render(arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        return readPng(dir / name);
    };
    const Picture showcase = picture(SCENE, "default.png", {});
    // Without this, two pictures that both failed to load would be equal and the next check would
    // pass on nothing.
    ASSERT_EQ(showcase.width, 64u);
    EXPECT_TRUE(showcase.rgba == picture(SCENE, "aces.png", {"--tone-map", "aces"}).rgba);
    // The second element, "linear" or "neutral", also serves as the trace text and the file name,
    // so the curve has to come first in each list.
    for (const std::vector<std::string>& tone :
         {std::vector<std::string>{"--tone-map", "linear", "--exposure", "0"}, {"--tone-map", "neutral"}}) {
        SCOPED_TRACE(tone[1]);
        const PictureDifference difference = compare(picture(SCENE, tone[1] + ".png", tone), showcase);
        // The difference must go beyond what the reference comparison tolerates; otherwise a wrong
        // curve could pass there unnoticed.
        EXPECT_FALSE(withinThreshold(difference)) << describe(difference);
    }
    // One stop more doubles the light before the curve. The mean has to rise by over 10 of 255
    // steps, well beyond rounding.
    EXPECT_GT(meanLevel(picture(SCENE, "brighter.png", {"--exposure", "1"})), meanLevel(showcase) + 10.0);

    const Picture file = picture(squares, "file.png", {});
    EXPECT_TRUE(file.rgba == picture(squares, "file-neutral.png", {"--tone-map", "neutral"}).rgba);
    // Shows that the curves can be told apart on this scene, without which the equality with
    // neutral above would prove little.
    EXPECT_FALSE(file.rgba == picture(squares, "file-aces.png", {"--tone-map", "aces"}).rgba);
}

TEST_F(RenderTool, AClipHasItsFramesAndItsMusic)
{
    const fs::path clip = dir / "clip.mp4";
    const CommandResult run =
        render({SCENE, "--from", "10", "--to", "13", "--fps", "30", "--size", "960x540", "-o", clip.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    // With -count_frames ffprobe decodes the streams and counts what it gets, instead of trusting
    // the number in the container's header. The csv output has one line for each stream.
    const CommandResult probe = runCommand({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                            "stream=codec_name,codec_type,nb_read_frames,width,height,duration", "-of",
                                            "csv=p=0", clip.string()});
    // One H.264 stream of 90 frames and one audio stream of 3 s (its packet count is the encoder's).
    EXPECT_EQ(probe.output.rfind("h264,video,960,540,3.000000,90\naac,audio,3.000000,", 0), 0u) << probe.output;
    // Two lines are two streams: no further stream may have been added.
    EXPECT_EQ(lineCount(probe.output), 2u) << probe.output;
}

// Started inside the music's second time round, the clip's sound is the music at that
// position, as the viewer would be playing it.
TEST_F(RenderTool, TheMusicStartsWhereTheViewerWouldBePlayingIt)
{
    // The loop length is measured from the music file, so the test still holds when the music is
    // replaced by another piece.
    const CommandResult length =
        runCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", MUSIC});
    const double musicSeconds = std::stod(length.output);
    const double position = 7.25;
    const fs::path clip = dir / "clip.mp4";
    // Starting at length + 7.25 s, one whole pass is over and the clip must begin 7.25 s into the
    // music. Sound taken from the start of the file, or silence because the file had ended, would
    // not correlate.
    const CommandResult run = render({SCENE, "--from", std::to_string(musicSeconds + position), "--to",
                                      std::to_string(musicSeconds + position + 1.5), "--fps", "10", "--size", "64x36",
                                      "-o", clip.string(), "--music", MUSIC});
    ASSERT_EQ(run.status, 0) << run.output;

    // Both excerpts skip the same 0.2 s, which keeps the very start of the encoded sound out of
    // the comparison and leaves their expected offset at zero.
    const std::vector<int16_t> sound = decodeAudio(clip, 0.2, 1.0);
    const std::vector<int16_t> music = decodeAudio(MUSIC, position + 0.2, 1.0);
    // The lags below count 8 samples to the millisecond, so one second is about 8000 samples.
    // Asking for 7000 guards against a clip with little or no sound.
    ASSERT_GT(sound.size(), 7000u);
    int bestLag = 0;
    // Below any real match, so the first lag tried normally replaces it.
    double best = -1.0;
    // Sliding one excerpt over the other finds the offset at which they fit best. The search
    // reaches well past the allowed 20 ms, so a larger error is reported with its size and not
    // just as a poor match.
    for (int lag = -800; lag <= 800; lag += 2) { // +-100 ms
        const double c = correlation(sound, music, lag);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    // Checked along with the lag, because some lag is always best, even between two unrelated
    // sounds.
    EXPECT_GT(best, 0.8) << "the clip's sound is not the music there";
    EXPECT_LE(std::abs(bestLag), 160) << "off by " << bestLag / 8.0 << " ms"; // 20 ms
}

TEST_F(RenderTool, InterruptedItLeavesOnlyCompleteFiles)
{
    // The two kinds of output finish differently: a folder gains complete pictures one by one,
    // while a video is one file that is complete only once it has been closed properly.
    for (const std::string output : {"frames/", "clip.mp4"}) {
        SCOPED_TRACE(output);
        const fs::path out = dir / output;
        // Started without waiting, since render() returns only after the tool has ended and the
        // signal needs a running process. 60 s at 30 frames a second is 1800 frames, long enough
        // to be interrupted in the middle.
        const Child child = startProcess({.args = {TOOL, SCENE, "--from", "0", "--to", "60", "--fps", "30", "--size",
                                                   "64x36", "-o", out.string(), "--no-music"}});
        ASSERT_EQ(child.error, 0);
        const pid_t pid = child.pid;
        // Interrupted once it has handed on a frame (a picture written, or the encoder's file
        // begun), not after a fixed wait: a loaded machine may take longer to load the scene.
        const fs::path video = out.string() + ".partial.mp4";
        // Polled while the tool may be creating or renaming these files, so the file system calls
        // take an error_code and report "not yet" instead of throwing.
        const auto started = [&] {
            std::error_code ignored;
            // The file appears before anything is in it; a size above zero shows that the encoder
            // has begun to write.
            if (fs::exists(video, ignored)) return fs::file_size(video, ignored) > 0;
            if (!fs::is_directory(out, ignored)) return false;
            for (const auto& entry : fs::directory_iterator(out, ignored))
                if (entry.path().extension() == ".png") return true;
            return false;
        };
        int status = 0;
        bool exited = false;
        // A limit for a tool that never gets going: after two minutes the loop ends and the signal
        // is sent anyway, so the test fails on its checks and does not poll forever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!started() && std::chrono::steady_clock::now() < deadline) {
            // WNOHANG returns 0 at once while the tool runs, and its pid once it has ended. That
            // call also reaps the process, so `exited` must keep the code below from signalling or
            // waiting for a pid that may no longer be its own.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!exited) {
            // SIGINT is what Ctrl+C sends. The wait after it blocks until the tool has tidied up,
            // because the folder may be inspected only when nothing writes to it any more.
            kill(pid, SIGINT);
            waitpid(pid, &status, 0);
        }
        // The tool has to catch the signal and exit by itself; dying from the signal would give it
        // no chance to close the video or remove partial files.
        ASSERT_TRUE(WIFEXITED(status));
        // An interrupted run must not report success, or a script would take the short result for
        // the whole.
        EXPECT_NE(WEXITSTATUS(status), 0);

        size_t files = 0;
        // Searches the whole scratch folder and not only the output path, so that temporary files
        // left beside the output are found too.
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            ++files;
            EXPECT_EQ(entry.path().string().find(".partial"), std::string::npos) << entry.path();
            if (entry.path().extension() == ".png") {
                // A picture that cannot be decoded comes back empty, so its width would not be 64.
                EXPECT_EQ(readPng(entry.path()).width, 64u) << entry.path() << " is not a whole picture";
            } else {
                const CommandResult probe =
                    runCommand({"ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames",
                                "-of", "csv=p=0", entry.path().string()});
                EXPECT_EQ(probe.status, 0) << probe.output;
                // The count comes from decoding, so the shortened video must really play. How many
                // frames it holds depends on when the signal arrived, and any number above zero is
                // accepted.
                EXPECT_GT(std::atoi(probe.output.c_str()), 0) << "an unplayable video";
            }
        }
        // With no files at all the checks in the loop would never run and the test would pass on
        // nothing.
        EXPECT_GT(files, 0u) << "nothing was rendered before the interruption";
        // Clears the way for the second kind of output, whose search would otherwise count the
        // first one's files.
        fs::remove_all(out);
    }
}

// A .gltf goes through the importer first; the file's name reaches it as one argument, never as
// shell syntax, whatever quotes and commands it holds.
TEST_F(RenderTool, AGltfFilesNameIsNeverReadAsShellSyntax)
{
    // Unquoted or in double quotes, a shell would run the part in $( ) and create a file called
    // pwned.
    const fs::path folder = dir / "it's $(touch pwned)";
    fs::create_directories(folder);
    // The quotes in this name would end a single-quoted string, after which a shell would run
    // touch as a command of its own. Between them the folder and the file cover all the usual ways
    // of quoting.
    const fs::path scene = folder / "a 'triangle'; touch pwned'.gltf";
    // The smallest scene that renders: one triangle with its data inside the file, 3 corners * 3
    // floats * 4 bytes = 36 bytes. The stream is a temporary, so the file is flushed and closed at
    // the end of this statement, before the tool reads it.
    std::ofstream(scene) << R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}], "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 0]}],
        "bufferViews": [{"buffer": 0, "byteLength": 36}],
        "buffers": [{"byteLength": 36,
                     "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA"}]})";
    const fs::path out = dir / "triangle.png";
    const CommandResult run = render({scene.string(), "--time", "0", "--size", "64x36", "-o", out.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    // The awkward name must also work, not merely do no harm: the scene has to be found, imported
    // and rendered.
    EXPECT_TRUE(fs::exists(out));
    // The name "pwned" is relative, so the file would appear in whatever folder the command ran
    // in: the test's own, the scratch folder or the scene's.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists(folder / "pwned"));
}

// A file's material variants: each renders as its own materials, by name.
TEST_F(RenderTool, RendersTheMaterialVariantAskedFor)
{
    const std::string shoe = std::string(LUMENVALE_SAMPLES) + "/MaterialsVariantsShoe/MaterialsVariantsShoe.gltf";
    // Returns the bytes of the picture file, which is enough to tell whether two renderings
    // differ. The fixed arguments are put in front and the variant follows them.
    const auto picture = [&](const std::string& name, std::vector<std::string> arguments) {
        const fs::path file = dir / (name + ".png");
        arguments.insert(arguments.begin(), {shoe, "--time", "0", "--size", "96x54", "-o", file.string()});
        const CommandResult run = render(arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        return readFile(file);
    };
    const std::string own = picture("own", {});
    const std::string midnight = picture("midnight", {"--variant", "midnight"});
    const std::string beach = picture("beach", {"--variant", "beach"});
    // If the variants were ignored, all three pictures would be the same bytes. Two files that
    // could not be read would both be empty strings, and so fail here too.
    EXPECT_NE(midnight, beach);
    // The file's own look is compared with beach only; whether it equals midnight is left open.
    EXPECT_NE(own, beach);

    const CommandResult unknown =
        render({shoe, "--time", "0", "--size", "96x54", "-o", (dir / "x.png").string(), "--variant", "sunset"});
    EXPECT_EQ(unknown.status, 1);
    // The whole output is compared, so the message has to list the names the file does offer, and
    // nothing else may be printed.
    EXPECT_EQ(unknown.output, "lumenvale-render: no variant \"sunset\"; the file has: midnight, beach, street\n");
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

TEST_F(RenderTool, BadInputEndsInOneLine)
{
    // The first 5000 bytes of a real scene: the file exists and starts correctly but ends too
    // early, so it must fail while loading and not as a missing file.
    std::ofstream(dir / "truncated.glb", std::ios::binary) << readFile(SCENE).substr(0, 5000);
    const std::string out = (dir / "out.png").string();
    // Status 2 is for a command line that is wrong in itself and is followed by a usage line.
    // Status 1 is for a well-formed one that fails on what it names, such as a missing scene, an
    // unknown variant or a folder that cannot be written to.
    const struct {
        std::vector<std::string> arguments;
        std::string start;
        int status;
    } cases[] = {
        {{(dir / "missing.glb").string(), "--time", "1", "-o", out}, "lumenvale-render: Scene file not found: ", 1},
        {{(dir / "truncated.glb").string(), "--time", "1", "-o", out},
         "lumenvale-render: Failed to load scene file: ",
         1},
        {{SCENE, "--time", "1", "-o", out, "--sparkle"}, "lumenvale-render: unknown option --sparkle\nusage: ", 2},
        {{SCENE, "--time", "1", "-o", out, "--look-from", "1,2,3"},
         "lumenvale-render: --look-from and --look-at go together\nusage: ",
         2},
        {{SCENE, "--time", "1", "-o", out, "--tone-map", "sepia"},
         "lumenvale-render: --tone-map needs aces, neutral, agx or linear, not sepia\nusage: ",
         2},
        {{SCENE, "--time", "1", "-o", out, "--environment", (dir / "missing.hdr").string()},
         "lumenvale-render: cannot read the environment " + (dir / "missing.hdr").string() + ": no such file\nusage: ",
         2},
        {{SCENE, "--time", "1", "-o", out, "--variant"}, "lumenvale-render: --variant needs a name\nusage: ", 2},
        {{SCENE, "--time", "1", "-o", out, "--variant", "red"},
         "lumenvale-render: no variant \"red\"; the file has none",
         1},
        {{SCENE, "--time", "1", "-o", out, "--animation"},
         "lumenvale-render: --animation needs a name, an index or all\nusage: ",
         2},
        {{SCENE, "--time", "1", "-o", out, "--animation", "999"},
         "lumenvale-render: no animation 999; the file has: PlazaMotion",
         1},
        {{SCENE, "--time", "1", "-o", "/nonexistent-folder/out.png"},
         "lumenvale-render: cannot write /nonexistent-folder/out.png",
         1},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& argument : c.arguments)
            trace += argument + " ";
        SCOPED_TRACE(trace);
        const CommandResult run = render(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        // Only the beginning is fixed, so the rest of a message, such as a path or the loader's
        // own reason, may vary.
        EXPECT_EQ(run.output.rfind(c.start, 0), 0u) << run.output;
        // One line for the error and, with status 2, one more for the usage. Extra lines from a
        // library or a warning would fail here.
        EXPECT_EQ(lineCount(run.output), c.status == 2 ? 2u : 1u) << run.output;
        EXPECT_FALSE(fs::exists(dir / "out.png"));
        // Neither the picture nor its temporary file may remain, also when the error shows up only
        // after the scene has been loaded.
        EXPECT_FALSE(fs::exists(dir / "out.png.partial"));
    }
}

} // namespace
