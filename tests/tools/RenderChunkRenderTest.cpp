// Chunks rendered by lumenvale-render itself, small: each is those frames of the whole, at their
// times and with the music at their place, and its video says so in its record.
#include "RenderChunks.h"
#include "AudioSamples.h"
#include "RunCommand.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the real render tool on very small sequences and checks the files it leaves behind. The
// fixture's render captures status and output, filesIn reads back folders of pictures, and ffprobe
// and decodeAudio inspect the videos. The first test compares chunks of pictures with a whole run.
// The second renders the halves of a sequence, checks the record and sound of one, then joins
// them, so its later steps need the videos written by its earlier ones.
const std::string TOOL = LUMENVALE_RENDER_TOOL;
const std::string SCENE = LUMENVALE_SHOWCASE_SCENE;
const std::string MUSIC = LUMENVALE_MUSIC_FILE;

class RenderChunkRender : public ScratchDir {
protected:
    // Goes through env to remove both display variables, so a render that relies on them fails
    // here even on a desktop. Standard error is merged into the output, which puts the tool's
    // message in a failed check and lets a refusal be compared as text.
    CommandResult render(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", TOOL});
        return runCommand(arguments, StandardError::InOutput);
    }
};

// Keyed by bare file name, so two folders compare equal when names and bytes match. The map also
// sorts the names, which directory_iterator does not promise.
std::map<std::string, std::string> filesIn(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(file),
                                                   std::istreambuf_iterator<char>()};
    }
    return files;
}

// Pictures of the chunks, written to one folder, are the whole sequence's, byte for byte and
// under the same names.
TEST_F(RenderChunkRender, ChunksOfPicturesAreTheWholesFrames)
{
    // One second at 10 fps is frames 0 to 9. Cut in three, the boundaries are floor(10/3) = 3 and
    // floor(20/3) = 6, so the chunks hold 3, 3 and 4 frames.
    const std::vector<std::string> sequence = {SCENE, "--from", "10", "--to", "11", "--fps", "10", "--size", "64x36"};
    const auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> arguments = sequence;
        arguments.insert(arguments.end(), more.begin(), more.end());
        const CommandResult done = render(arguments);
        EXPECT_EQ(done.status, 0) << done.output;
    };
    run({"-o", (dir / "whole").string() + "/"});
    // Out of order and into one folder: a chunk must neither depend on an earlier one nor remove
    // its pictures.
    for (const std::string chunk : {"2/3", "0/3", "1/3"})
        run({"--chunk", chunk, "-o", (dir / "chunks").string() + "/"});
    const std::map<std::string, std::string> whole = filesIn(dir / "whole");
    // Without this count, two empty folders would pass the comparison below.
    ASSERT_EQ(whole.size(), 10u);
    EXPECT_TRUE(whole == filesIn(dir / "chunks"));
    // A folder of its own shows which frames the middle chunk writes, numbered by their place in
    // the whole and not from zero.
    run({"--chunk", "1/3", "-o", (dir / "one").string() + "/"});
    std::vector<std::string> names;
    for (const auto& [name, bytes] : filesIn(dir / "one"))
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"frame-00003.png", "frame-00004.png", "frame-00005.png"}));
}

// A chunk's video: its frames, its record, and the music where the whole video has it at the
// chunk's first frame; joined with the other chunk, the whole.
TEST_F(RenderChunkRender, AChunksVideoRecordsItselfAndHasTheMusicAtItsPlace)
{
    const std::vector<std::string> sequence = {SCENE, "--from", "70", "--to", "72", "--fps", "10", "--size", "64x36"};
    // Renders one video of the sequence, then reads its record back from the container's comment
    // tag.
    const auto chunk = [&](const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> arguments = sequence;
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.insert(arguments.end(), {"--music", MUSIC, "-o", (dir / name).string()});
        const CommandResult done = render(arguments);
        EXPECT_EQ(done.status, 0) << done.output;
        const CommandResult tags = runCommand({"ffprobe", "-v", "error", "-show_entries", "format_tags=comment", "-of",
                                               "default=nw=1:nk=1", (dir / name).string()});
        std::string text = tags.output;
        // ffprobe ends its output with a line break, and parseChunkRecord refuses text with
        // anything added.
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        const std::optional<ChunkRecord> record = parseChunkRecord(text);
        EXPECT_TRUE(record) << text;
        // An unreadable record has already failed above; the default one lets the caller go on
        // without dereferencing an empty optional.
        return record.value_or(ChunkRecord{});
    };
    // Two seconds at 10 fps are 20 frames, so chunk 1 of 2 holds 10 to 19 and starts at 71 s.
    const ChunkRecord second = chunk("part-1.mp4", {"--chunk", "1/2"});
    EXPECT_EQ(second.range.first, 10u);
    EXPECT_EQ(second.range.end, 20u);
    EXPECT_EQ(second.frames, 20u);
    EXPECT_EQ(second.from, 70.0);
    EXPECT_EQ(second.to, 72.0);
    EXPECT_EQ(second.fps, 10.0);
    EXPECT_EQ(second.width, 64u);
    EXPECT_EQ(second.height, 36u);
    const CommandResult probe =
        runCommand({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                    "stream=codec_type,nb_read_frames,duration", "-of", "csv=p=0", (dir / "part-1.mp4").string()});
    // A match at position 0 tests the beginning only, which leaves the number of audio frames
    // open.
    EXPECT_EQ(probe.output.rfind("video,1.000000,10\naudio,1.000000,", 0), 0u) << probe.output;

    // The whole would be at 71 s there, 7 s into the music's second time round.
    const double musicSeconds = std::stod(
        runCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", MUSIC}).output);
    const std::vector<int16_t> sound = decodeAudio(dir / "part-1.mp4", 0.1, 0.8);
    // Both excerpts start 0.1 s after the chunk's first frame, so they cover the same stretch of
    // music. The remainder of 71 s by the music's length finds the place in a looped track.
    const std::vector<int16_t> music = decodeAudio(MUSIC, std::fmod(71.0, musicSeconds) + 0.1, 0.8);
    ASSERT_GT(sound.size(), 6000u);
    double best = -1.0;
    int bestLag = 0;
    for (int lag = -160; lag <= 160; lag += 2) {
        const double c = correlation(sound, music, lag);
        if (c > best) best = c, bestLag = lag;
    }
    EXPECT_GT(best, 0.8) << "the chunk's sound is not the music at its place";
    EXPECT_LE(std::abs(bestLag), 160);

    // Exposure changes the look but not the scene, and a different chunk index alone, as in
    // part-0.mp4 below, changes neither.
    const ChunkRecord brighter = chunk("brighter.mp4", {"--chunk", "0/2", "--exposure", "1"});
    EXPECT_EQ(brighter.scene, second.scene);
    EXPECT_NE(brighter.look, second.look);
    const ChunkRecord first = chunk("part-0.mp4", {"--chunk", "0/2"});
    EXPECT_EQ(first.look, second.look);

    // These two halves do cover all 20 frames, so the look is what the join refuses.
    const CommandResult refused = render(
        {"--join", (dir / "part-1.mp4").string(), (dir / "brighter.mp4").string(), "-o", (dir / "full.mp4").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "lumenvale-render: cannot join " + (dir / "part-1.mp4").string() +
                                  ": it was rendered with another camera, animation, variant or lighting than " +
                                  (dir / "brighter.mp4").string() + "\n");
    // The second half is given first: the join has to put the chunks in order itself.
    const CommandResult joined = render({"--join", (dir / "part-1.mp4").string(), (dir / "part-0.mp4").string(),
                                         "--music", MUSIC, "-o", (dir / "full.mp4").string()});
    ASSERT_EQ(joined.status, 0) << joined.output;
    const CommandResult whole =
        runCommand({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                    "stream=codec_type,nb_read_frames,duration", "-of", "csv=p=0", (dir / "full.mp4").string()});
    EXPECT_EQ(whole.output.rfind("video,2.000000,20\naudio,2.000000,", 0), 0u) << whole.output;
}

} // namespace
