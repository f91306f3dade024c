// lumenvale-render --join over chunks made by ffmpeg from its test pattern, each with the record
// a chunk render writes: no GPU, and every picture known exactly (they are encoded losslessly).
#include "RenderChunks.h"
#include "AudioSamples.h"
#include "RunCommand.h"
#include "ScratchDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string TOOL = LUMENVALE_RENDER_TOOL;
const std::string MUSIC = LUMENVALE_MUSIC_FILE;

constexpr size_t FRAMES = 30;
constexpr double FPS = 15.0;
constexpr double FROM = 70.0; // past the end of the 64-second music, so that it has looped

// The test pattern's frames [first, end), as the whole sequence's.
std::string pattern(FrameRange range, const std::string& size = "64x36", int rate = 15)
{
    return "testsrc=size=" + size + ":rate=" + std::to_string(rate) +
           ",trim=start_frame=" + std::to_string(range.first) + ":end_frame=" + std::to_string(range.end) +
           ",setpts=PTS-STARTPTS";
}

ChunkRecord recordOf(Chunk chunk, size_t frames = FRAMES)
{
    ChunkRecord r;
    r.chunk = chunk;
    r.range = chunkFrames(frames, chunk);
    r.frames = frames;
    r.from = FROM;
    r.to = FROM + double(frames) / FPS;
    r.fps = FPS;
    r.width = 64;
    r.height = 36;
    r.scene = 0x1234;
    r.look = 0x5678;
    return r;
}

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line); // ffprobe's empty sections, such as side data

    return out;
}

// The last field of each line of ffmpeg's framemd5: the hash of a picture or a packet.
std::vector<std::string> hashes(const std::string& framemd5)
{
    std::vector<std::string> out;
    for (const std::string& line : lines(framemd5)) {
        if (line.empty() || line[0] == '#') continue;
        out.push_back(line.substr(line.find_last_of(' ') + 1));
    }
    return out;
}

// The best normalised correlation of `a` against `b` shifted by up to +-`reach` samples, and
// the shift where it is.
std::pair<double, int> bestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t start,
                                       size_t length, int reach)
{
    std::pair<double, int> best{-1.0, 0};
    for (int lag = -reach; lag <= reach; ++lag) {
        const double c = correlation(a, b, lag, start, length);
        if (c > best.first) best = {c, lag};
    }
    return best;
}

class RenderJoin : public ScratchDir {
protected:
    // A chunk as a render writes it: its pictures, a tone of its own for music, and its record
    // (none when empty).
    void makeChunk(const std::string& name, const std::string& video, double seconds, const std::string& record)
    {
        std::vector<std::string> args = {"ffmpeg",   "-v",      "error",    "-y",
                                         "-f",       "lavfi",   "-i",       video,
                                         "-f",       "lavfi",   "-i",       "sine=frequency=440:sample_rate=44100",
                                         "-map",     "0:v",     "-map",     "1:a",
                                         "-c:v",     "libx264", "-preset",  "ultrafast",
                                         "-qp",      "0",       "-pix_fmt", "yuv420p",
                                         "-c:a",     "aac",     "-t",       std::to_string(seconds),
                                         "-shortest"};
        if (!record.empty()) args.insert(args.end(), {"-metadata", "comment=" + record});
        args.insert(args.end(), {"-f", "mp4", (dir / name).string()});
        const CommandResult made = runCommand(args, StandardError::InOutput);
        ASSERT_EQ(made.status, 0) << made.output;
    }

    void makeChunk(const std::string& name, const ChunkRecord& record)
    {
        makeChunk(name, pattern(record.range), double(record.range.size()) / FPS, formatChunkRecord(record));
    }

    // The chunks of M, named part-K.mp4, in the order a shell's glob gives them.
    std::vector<std::string> makeChunks(uint32_t count)
    {
        std::vector<std::string> names;
        for (uint32_t k = 0; k < count; ++k) {
            names.push_back("part-" + std::to_string(k) + ".mp4");
            makeChunk(names.back(), recordOf({k, count}));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The tool run in the scratch folder, so that files go by the names given.
    CommandResult join(const std::vector<std::string>& chunks, const std::vector<std::string>& options) const
    {
        std::vector<std::string> args = {TOOL, "--join"};
        args.insert(args.end(), chunks.begin(), chunks.end());
        args.insert(args.end(), options.begin(), options.end());
        const ProcessRun run = runProcess(
            {.args = args, .workingDirectory = dir, .output = Redirect::capture(), .errors = Redirect::asStdout()});
        return {run.status.code, run.output};
    }

    std::string probe(const fs::path& file, const std::string& entries) const
    {
        return runCommand({"ffprobe", "-v", "error", "-count_frames", "-show_entries", entries, "-of", "csv=p=0",
                           (dir / file).string()})
            .output;
    }
};

TEST_F(RenderJoin, ChunksInAnyOrderMakeTheWholeWithTheirPicturesCopied)
{
    const std::vector<std::string> chunks = makeChunks(12);
    ASSERT_EQ(chunks[2], "part-10.mp4") << "given as a glob sorts them";
    const CommandResult run = join(chunks, {"-o", "full.mp4", "--no-music"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_FALSE(fs::exists(dir / "full.mp4.partial.mp4"));

    // Every picture of the whole, once and in order.
    const std::string whole = runCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", pattern({0, FRAMES}),
                                          "-pix_fmt", "yuv420p", "-f", "framemd5", "-"})
                                  .output;
    const std::string joined =
        runCommand({"ffmpeg", "-v", "error", "-i", (dir / "full.mp4").string(), "-f", "framemd5", "-"}).output;
    ASSERT_EQ(hashes(whole).size(), FRAMES);
    EXPECT_EQ(hashes(joined), hashes(whole));
    // At the times of the whole: frame k at k / 15 s.
    const std::vector<std::string> times = lines(probe("full.mp4", "frame=best_effort_timestamp_time"));
    ASSERT_EQ(times.size(), FRAMES);
    for (size_t k = 0; k < FRAMES; ++k)
        EXPECT_NEAR(std::stod(times[k]), double(k) / FPS, 1e-3) << "frame " << k;
    EXPECT_EQ(probe("full.mp4", "stream=codec_type"), "video\n") << "--no-music";

    // Not encoded again: the packets are the chunks' own, byte for byte, but for each chunk's
    // first picture, which gains its parameter sets inline where its chunk begins.
    const auto packets = [&](const fs::path& file) {
        return lines(runCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_data_hash", "md5",
                                 "-show_entries", "packet=flags,data_hash", "-of", "csv=p=0", (dir / file).string()})
                         .output);
    };
    std::vector<std::string> own;
    for (uint32_t k = 0; k < 12; ++k) {
        for (const std::string& packet : packets("part-" + std::to_string(k) + ".mp4"))
            own.push_back(packet);
    }
    const std::vector<std::string> copied = packets("full.mp4");
    ASSERT_EQ(copied.size(), own.size());
    size_t keys = 0;
    for (size_t i = 0; i < own.size(); ++i) {
        if (own[i][0] == 'K') {
            EXPECT_EQ(copied[i][0], 'K') << "packet " << i;
            ++keys;
        } else {
            EXPECT_EQ(copied[i], own[i]) << "packet " << i;
        }
    }
    EXPECT_EQ(keys, 12u);
}

// The music is laid once over the whole from where the first frame's time has it, not taken
// from the chunks, which carry a tone of their own here.
TEST_F(RenderJoin, TheMusicRunsOnceOverTheWholeFromTheFirstFrame)
{
    const std::vector<std::string> chunks = makeChunks(4);
    const CommandResult run = join(chunks, {"--music", MUSIC, "-o", "full.mp4"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> streams = lines(probe("full.mp4", "stream=codec_type,duration"));
    EXPECT_EQ(streams, (std::vector<std::string>{"video,2.000000", "audio,2.000000"}));

    const double musicSeconds = std::stod(
        runCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", MUSIC}).output);
    const double position = std::fmod(FROM, musicSeconds);
    const std::vector<int16_t> sound = decodeAudio(dir / "full.mp4", 0.0, 2.0);
    const std::vector<int16_t> music = decodeAudio(MUSIC, position, 2.0);
    ASSERT_GT(sound.size(), 15000u);
    // About each seam, a quarter of a second of the joined sound is the music there.
    for (const double seam : {7.0 / FPS, 15.0 / FPS, 22.0 / FPS}) {
        SCOPED_TRACE("seam at " + std::to_string(seam) + " s");
        const auto [c, lag] = bestCorrelation(sound, music, size_t((seam - 0.125) * 8000), 2000, 160);
        EXPECT_GT(c, 0.8) << "the sound there is not the music";
        EXPECT_LE(std::abs(lag), 160) << "off by " << lag / 8.0 << " ms";
    }
}

TEST_F(RenderJoin, ChunksThatDoNotMakeTheWholeAreRefusedInOneLine)
{
    const std::vector<std::string> all = makeChunks(4); // part-0 .. part-3
    const auto without = [&](const std::string& name) {
        std::vector<std::string> chunks = all;
        chunks.erase(std::find(chunks.begin(), chunks.end(), name));
        return chunks;
    };
    const auto plus = [&](const std::string& name) {
        std::vector<std::string> chunks = all;
        chunks.push_back(name);
        return chunks;
    };
    // A render stopped after 5 of its 8 frames, as an interrupted chunk leaves it.
    makeChunk("stopped.mp4", pattern({7, 12}), 5.0 / FPS, formatChunkRecord(recordOf({1, 4})));
    makeChunk("plain.mp4", pattern({7, 15}), 8.0 / FPS, "");
    ChunkRecord large = recordOf({1, 4});
    large.width = 128;
    large.height = 72;
    makeChunk("large.mp4", pattern(large.range, "128x72"), 8.0 / FPS, formatChunkRecord(large));
    ChunkRecord mislabelled = recordOf({1, 4});
    mislabelled.width = 640;
    makeChunk("mislabelled.mp4", pattern(mislabelled.range), 8.0 / FPS, formatChunkRecord(mislabelled));
    ChunkRecord faster = recordOf({1, 4}, 60);
    faster.fps = 30.0;
    faster.to = FROM + 2.0;
    makeChunk("faster.mp4", pattern(faster.range, "64x36", 30), double(faster.range.size()) / 30.0,
              formatChunkRecord(faster));

    std::vector<std::string> stopped = without("part-1.mp4"), plain = stopped, larger = stopped, fast = stopped,
                             wrong = stopped;
    stopped.push_back("stopped.mp4");
    plain.push_back("plain.mp4");
    larger.push_back("large.mp4");
    fast.push_back("faster.mp4");
    wrong.push_back("mislabelled.mp4");
    const struct {
        std::vector<std::string> chunks;
        std::string refusal;
    } cases[] = {
        {without("part-2.mp4"), "cannot join part-3.mp4: it begins at frame 22, after part-1.mp4 ends at frame 15; "
                                "frames 15 to 21 are in no chunk"},
        {without("part-3.mp4"),
         "cannot join part-2.mp4: the last chunk ends at frame 22 of 30; frames 22 to 29 are in no chunk"},
        {plus("part-2.mp4"), "cannot join part-2.mp4: its frames 15 to 21 are also in part-2.mp4"},
        {stopped, "cannot join stopped.mp4: it holds 5 frames, not the 8 of its chunk 1/4; was its render "
                  "interrupted?"},
        {plain, "cannot join plain.mp4: it holds no chunk record; render it with --chunk"},
        {larger, "cannot join large.mp4: its size is 128x72, not the 64x36 of part-0.mp4"},
        {wrong, "cannot join mislabelled.mp4: its pictures are 64x36, not the 640x36 its record names"},
        {fast, "cannot join faster.mp4: its rate is 30 fps, not the 15 fps of part-0.mp4"},
        {plus("missing.mp4"), "cannot join missing.mp4: no such file"},
        {plus("."), "cannot join .: not a file"},
    };
    std::ofstream(dir / "full.mp4") << "an older file, kept";
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.chunks));
        const CommandResult run = join(c.chunks, {"-o", "full.mp4", "--no-music"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "lumenvale-render: " + c.refusal + "\n");
        EXPECT_EQ(readFile(dir / "full.mp4"), "an older file, kept") << "the output was touched";
        EXPECT_FALSE(fs::exists(dir / "full.mp4.partial.mp4"));
    }
}

// Whatever a chunk's name holds, it reaches ffmpeg as one file: not as list syntax, not as a
// protocol, not as shell syntax.
TEST_F(RenderJoin, NamesWithQuotesAndLineBreaksAreJoinedAsTheyAre)
{
    fs::create_directories(dir / "it's $(touch pwned)");
    const std::vector<std::string> names = {"it's $(touch pwned)/a 'quoted' chunk.mp4",
                                            "two\nlines\nfile 'injected.mp4'.mp4", "pipe:1.mp4"};
    for (uint32_t k = 0; k < 3; ++k)
        makeChunk(names[k], recordOf({k, 3}));
    const CommandResult run = join(names, {"-o", "it's full.mp4", "--no-music"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(probe("it's full.mp4", "stream=nb_read_frames"), "30\n");
    for (const fs::path& folder : {dir, dir / "it's $(touch pwned)", fs::current_path()})
        EXPECT_FALSE(fs::exists(folder / "pwned")) << folder;
}

} // namespace
