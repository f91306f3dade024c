// A sequence cut into chunks for many machines: the frames each chunk holds, the record its
// video carries, and the refusals of chunks that do not make the whole.
#include "RenderChunks.h"
#include "RenderOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks the arithmetic and text behind chunked rendering without rendering anything. It follows a
// chunk's life: K/M is parsed, turned into a range of frames, written to a record and read back,
// and the records are then tested for tiling the whole sequence. The later tests cover the lines
// and durations of the concat list, the command line, and the text that tells one look from
// another. recordOf and fourChunks supply consistent records, which the refusal tests then spoil
// one detail at a time.
TEST(RenderChunks, ReadsKOfMCountedFromZero)
{
    // Leading zeros are accepted, but signs, spaces, decimals and a second slash are not. The
    // zeros in the invalid rows are fillers: the loop leaves such a row before comparing them.
    const struct {
        std::string text;
        bool valid;
        uint32_t index, count;
    } cases[] = {
        {"0/1", true, 0, 1},     {"3/4", true, 3, 4},    {"0/4", true, 0, 4},
        {"41/42", true, 41, 42}, {"007/8", true, 7, 8},  {"4/4", false, 0, 0},
        {"5/4", false, 0, 0},    {"0/0", false, 0, 0},   {"-1/4", false, 0, 0},
        {"+1/4", false, 0, 0},   {"1/+4", false, 0, 0},  {"1.0/4", false, 0, 0},
        {" 1/4", false, 0, 0},   {"1/4 ", false, 0, 0},  {"1/", false, 0, 0},
        {"/4", false, 0, 0},     {"1/4/2", false, 0, 0}, {"14", false, 0, 0},
        {"", false, 0, 0},       {"a/b", false, 0, 0},   {"1/99999999999999999999", false, 0, 0}, // beyond any counter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        const std::optional<Chunk> chunk = parseChunk(c.text);
        // Stops at the first wrong verdict, since the lines below may only dereference a chunk
        // that was parsed.
        ASSERT_EQ(chunk.has_value(), c.valid);
        if (!chunk) continue;
        EXPECT_EQ(chunk->index, c.index);
        EXPECT_EQ(chunk->count, c.count);
    }
}

// Each chunk ends where the next begins, because both use the same rounded-down boundary. For 30
// frames in 4 the boundaries 7.5, 15 and 22.5 become 7, 15 and 22, giving sizes 7, 8, 7 and 8. The
// last chunk has K + 1 = M, so its end must be exactly F, even for the huge count, where the
// product is near 2^72.
TEST(RenderChunks, ChunksTileTheSequenceWithSizesOneApartAtMost)
{
    // Gives the range as a vector, which EXPECT_EQ can compare and print; the end is exclusive.
    const auto range = [](size_t frames, uint32_t k, uint32_t m) {
        const FrameRange r = chunkFrames(frames, {k, m});
        return std::vector<size_t>{r.first, r.end};
    };
    // floor(K * F / M): the longer chunks fall where the rounding carries over.
    EXPECT_EQ(range(30, 0, 4), (std::vector<size_t>{0, 7}));
    EXPECT_EQ(range(30, 1, 4), (std::vector<size_t>{7, 15}));
    EXPECT_EQ(range(30, 2, 4), (std::vector<size_t>{15, 22}));
    EXPECT_EQ(range(30, 3, 4), (std::vector<size_t>{22, 30}));
    EXPECT_EQ(range(3600, 7, 8), (std::vector<size_t>{3150, 3600}));
    EXPECT_EQ(range(5, 0, 1), (std::vector<size_t>{0, 5}));
    // No overflow where K * F is beyond 64 bits.
    EXPECT_EQ(range(size_t(1) << 40, 4000000000u, 4000000001u).back(), size_t(1) << 40);

    for (const size_t frames : {1, 2, 7, 30, 31, 299, 3600}) {
        for (const uint32_t count : {1u, 2u, 3u, 4u, 7u, 16u, 30u}) {
            // With more chunks than frames some chunk would be empty, which the check on the
            // smallest size below rules out.
            if (count > frames) continue;
            SCOPED_TRACE(std::to_string(frames) + " frames in " + std::to_string(count));
            // The extremes start at the opposite ends of what a size can be, so the first chunk
            // replaces them.
            size_t next = 0, smallest = frames, largest = 0;
            for (uint32_t k = 0; k < count; ++k) {
                const FrameRange r = chunkFrames(frames, {k, count});
                // Beginning exactly at the previous end excludes both a gap and an overlap;
                // together with the final end equal to frames, the chunks cover each frame once.
                ASSERT_EQ(r.first, next) << "chunk " << k;
                next = r.end;
                smallest = std::min(smallest, r.size());
                largest = std::max(largest, r.size());
            }
            EXPECT_EQ(next, frames);
            EXPECT_GE(smallest, 1u);
            EXPECT_LE(largest - smallest, 1u);
        }
    }
}

// The count and the list of times have to agree, or chunks would be cut from a different number of
// frames than the sequence has. The cases aim at rounding: decimal ends and rates with no exact
// double, spans shorter than one frame, a negative start, and rates below 1 fps.
TEST(RenderChunks, CountsTheFramesSequenceTimesGives)
{
    const struct {
        double from, to, fps;
    } cases[] = {
        {10, 12, 15}, {0, 3, 30},        {12.5, 13, 4},  {1, 1.01, 10},    {0, 0.3, 10},        {0.1, 0.7, 10},
        {-2, 2, 60},  {0, 60, 29.97},    {0, 1, 1000},   {1e-9, 1, 3},     {0, 1e-12, 24},      {59.9, 60, 24},
        {0, 10, 0.3}, {1000, 1001, 144}, {0, 2, 14.999}, {0.05, 0.35, 10}, {3.3, 3.9, 1 / 0.3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " at " + std::to_string(c.fps));
        EXPECT_EQ(sequenceFrameCount(c.from, c.to, c.fps), sequenceTimes(c.from, c.to, c.fps).size());
    }
}

// The range comes from chunkFrames and the end time from the frame count at 15 fps, so the fields
// agree with each other. For 30 frames the sequence runs from 10 s to 12 s.
ChunkRecord recordOf(size_t frames, Chunk chunk)
{
    ChunkRecord r;
    r.chunk = chunk;
    r.range = chunkFrames(frames, chunk);
    r.frames = frames;
    r.from = 10.0;
    r.to = 10.0 + double(frames) / 15.0;
    r.fps = 15.0;
    r.width = 320;
    r.height = 180;
    // AnyOtherTextIsNoRecord searches for these digits in the formatted text, so a change here has
    // to be made there too.
    r.scene = 0x58494628c2e19416ull;
    r.look = 0xa096981f8915f4fdull;
    return r;
}

// Uses values that lose something if written carelessly: decimals without an exact double, and
// hashes at both ends of the 64-bit range. The doubles are compared with EXPECT_EQ because the
// same value must come back, not a near one.
TEST(RenderChunks, ARecordReadsBackExactly)
{
    ChunkRecord r = recordOf(3600, {5, 8});
    r.from = 0.1;
    r.to = 60.1;
    r.fps = 29.97;
    r.width = 16384;
    r.scene = 0xffffffffffffffffull;
    r.look = 0;
    const std::string text = formatChunkRecord(r);
    // The record is stored as a video's comment and read back as one line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const std::optional<ChunkRecord> back = parseChunkRecord(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->chunk.index, 5u);
    EXPECT_EQ(back->chunk.count, 8u);
    EXPECT_EQ(back->range.first, r.range.first);
    EXPECT_EQ(back->range.end, r.range.end);
    EXPECT_EQ(back->frames, 3600u);
    EXPECT_EQ(back->from, 0.1) << "written to read back to the same double";
    EXPECT_EQ(back->to, 60.1);
    EXPECT_EQ(back->fps, 29.97);
    EXPECT_EQ(back->width, 16384u);
    EXPECT_EQ(back->height, 180u);
    EXPECT_EQ(back->scene, r.scene);
    EXPECT_EQ(back->look, 0u);
}

// Each bad text is a good record with one thing changed, so a refusal can be traced to that
// change. Reading is strict about spelling as well as values: spaces, field order, missing or
// extra fields, and the length and case of the hashes all count.
TEST(RenderChunks, AnyOtherTextIsNoRecord)
{
    const std::string good = formatChunkRecord(recordOf(30, {1, 4}));
    // If the unchanged record were refused, every refusal below would pass for the wrong reason.
    ASSERT_TRUE(parseChunkRecord(good));
    // Changes the first match in a copy of the good record. The check names a text that is not
    // found, for instance after a change of format, before replace throws on the missing position.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // The edits to the numbers rely on chunk 1 of 4 in 30 frames, which is first=7 and end=15, and
    // on the times 10 to 12 from recordOf.
    const std::vector<std::string> bad = {
        "",
        "made with another program",
        good + " ",
        " " + good,
        good + " extra=1",
        good.substr(0, good.size() - 1),
        replaced("lumenvale-chunk/1", "lumenvale-chunk/2"),
        replaced("first=7", "first=8"),    // not where chunk 1 of 4 begins
        replaced("end=15", "end=14"),      // nor where it ends
        replaced("index=1", "index=4"),    // beyond its count
        replaced("frames=30", "frames=3"), // more chunks than frames
        replaced("fps=15", "fps=0"),
        replaced("fps=15", "fps=nan"),
        replaced("to=12", "to=10"),
        replaced("width=320", "width=1"),
        replaced("width=320", "width=-320"),
        replaced("scene=58494628c2e19416", "scene=58494628C2E19416"),
        replaced("scene=58494628c2e19416", "scene=58494628c2e1941"),
        replaced("look=", "lock="),
        replaced(" count=4", ""),
        replaced("index=1 count=4", "count=4 index=1"),
    };
    for (const std::string& text : bad) {
        EXPECT_FALSE(parseChunkRecord(text)) << text;
    }
}

NamedChunk named(const std::string& file, ChunkRecord record) { return {file, record}; }

// Thirty frames in four parts: 0 to 6, 7 to 14, 15 to 21 and 22 to 29. The frame numbers in the
// refusals below follow from these.
std::vector<NamedChunk> fourChunks()
{
    std::vector<NamedChunk> chunks;
    for (uint32_t k = 0; k < 4; ++k)
        chunks.push_back(named("part-" + std::to_string(k) + ".mp4", recordOf(30, {k, 4})));
    return chunks;
}

// tilingProblem sorts the list it is given in place, and returns nothing when the chunks cover the
// sequence. The join can then take the files in the order the call leaves them.
TEST(RenderChunks, ChunksInAnyOrderTileOnceSorted)
{
    std::vector<NamedChunk> chunks = fourChunks();
    // The two swaps turn the list fully round, to 3, 2, 1, 0.
    std::swap(chunks[0], chunks[3]);
    std::swap(chunks[1], chunks[2]);
    EXPECT_EQ(tilingProblem(chunks), std::nullopt);
    for (size_t i = 0; i < chunks.size(); ++i)
        EXPECT_EQ(chunks[i].file, "part-" + std::to_string(i) + ".mp4");

    // As a shell's glob gives them: part-10 before part-2.
    std::vector<NamedChunk> twelve;
    for (const uint32_t k : {0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9})
        twelve.push_back(named("part-" + std::to_string(k) + ".mp4", recordOf(30, {k, 12})));
    // Sorting goes by frames and not by name: part-2 begins at frame 5 and part-10 at frame 25, so
    // part-2 moves ahead.
    EXPECT_EQ(tilingProblem(twelve), std::nullopt);
    EXPECT_EQ(twelve[2].file, "part-2.mp4");
    EXPECT_EQ(twelve.back().file, "part-11.mp4");

    // Chunks of other cuts of the same sequence tile it as well.
    std::vector<NamedChunk> mixed = {named("a.mp4", recordOf(30, {0, 2})), named("b.mp4", recordOf(30, {2, 4})),
                                     named("c.mp4", recordOf(30, {3, 4}))};
    // Half of the sequence, 0 to 14, is followed by quarters 15 to 21 and 22 to 29. The ranges
    // decide, so the chunks need not share one count.
    EXPECT_EQ(tilingProblem(mixed), std::nullopt);
    std::vector<NamedChunk> whole = {named("whole.mp4", recordOf(30, {0, 1}))};
    EXPECT_EQ(tilingProblem(whole), std::nullopt);
}

TEST(RenderChunks, ChunksThatDoNotTileAreRefusedInOneLineNamingTheFile)
{
    // Takes the list by value and returns the changed copy, so each case spoils one record of a
    // fresh set.
    const auto with = [](std::vector<NamedChunk> chunks, size_t at, auto change) {
        change(chunks[at].record);
        return chunks;
    };
    std::vector<NamedChunk> withoutSecond = fourChunks();
    withoutSecond.erase(withoutSecond.begin() + 1);
    std::vector<NamedChunk> withoutFirst = fourChunks();
    withoutFirst.erase(withoutFirst.begin());
    std::vector<NamedChunk> withoutLast = fourChunks();
    withoutLast.pop_back();
    std::vector<NamedChunk> twice = fourChunks();
    twice.push_back(named("copy-of-2.mp4", recordOf(30, {2, 4})));
    // Both half.mp4 and part-0.mp4 begin at frame 0, and the longer one is expected to be named as
    // the overlapping file.
    std::vector<NamedChunk> overlapping = fourChunks();
    overlapping[1] = named("half.mp4", recordOf(30, {0, 2})); // frames 0 to 14 over chunk 0
    // The end is exclusive, so 29 leaves out frame 29 alone, which also covers the singular
    // wording of the refusal.
    std::vector<NamedChunk> oneShort = fourChunks();
    oneShort[3] = named("last.mp4", recordOf(30, {3, 4}));
    oneShort[3].record.range.end = 29; // a record that reads so is refused, but the join must not rely on it

    // The messages count frames inclusively while a range's end is exclusive: a chunk ending at 7
    // and the next beginning at 15 leave frames 7 to 14 uncovered. In the cases of size, rate,
    // sequence, scene and look the ranges still tile, so only the changed setting can cause the
    // refusal, and part-0.mp4 is the chunk compared against.
    const struct {
        std::string what;
        std::vector<NamedChunk> chunks;
        std::string refusal;
    } cases[] = {
        {"a gap", withoutSecond,
         "cannot join part-2.mp4: it begins at frame 15, after part-0.mp4 ends at frame 7; frames 7 to 14 are in no "
         "chunk"},
        {"no first chunk", withoutFirst, "cannot join part-1.mp4: it begins at frame 7; frames 0 to 6 are in no chunk"},
        {"no last chunk", withoutLast,
         "cannot join part-2.mp4: the last chunk ends at frame 22 of 30; frames 22 to 29 are in no chunk"},
        {"a short end", oneShort,
         "cannot join last.mp4: the last chunk ends at frame 29 of 30; frame 29 is in no chunk"},
        {"a chunk twice", twice, "cannot join part-2.mp4: its frames 15 to 21 are also in copy-of-2.mp4"},
        {"an overlap", overlapping, "cannot join half.mp4: its frames 0 to 6 are also in part-0.mp4"},
        {"another size", with(fourChunks(), 2, [](ChunkRecord& r) { r.width = 640, r.height = 360; }),
         "cannot join part-2.mp4: its size is 640x360, not the 320x180 of part-0.mp4"},
        {"another rate", with(fourChunks(), 3, [](ChunkRecord& r) { r.fps = 30; }),
         "cannot join part-3.mp4: its rate is 30 fps, not the 15 fps of part-0.mp4"},
        {"another sequence", with(fourChunks(), 1, [](ChunkRecord& r) { r.to = 14; }),
         "cannot join part-1.mp4: it is a chunk of the sequence from 10 s to 14 s, not of the one from 10 s to 12 s "
         "of part-0.mp4"},
        {"another scene", with(fourChunks(), 1, [](ChunkRecord& r) { r.scene ^= 1; }),
         "cannot join part-1.mp4: it is of another scene than part-0.mp4"},
        {"another look", with(fourChunks(), 3, [](ChunkRecord& r) { r.look ^= 1; }),
         "cannot join part-3.mp4: it was rendered with another camera, animation, variant or lighting than "
         "part-0.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, because the table is const and tilingProblem reorders its argument.
        std::vector<NamedChunk> chunks = c.chunks;
        std::reverse(chunks.begin(), chunks.end()); // the order given does not change the verdict
        const std::optional<std::string> refusal = tilingProblem(chunks);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(*refusal, c.refusal);
        // The tool prints the refusal after its own name as a single line.
        EXPECT_EQ(refusal->find('\n'), std::string::npos);
    }
    // An empty list has no gap or overlap to report, so it needs a refusal of its own.
    std::vector<NamedChunk> none;
    EXPECT_EQ(tilingProblem(none), "no chunks to join");
}

// Each name becomes one quoted entry of ffmpeg's concat list, or nothing when it cannot be written
// on one line.
TEST(RenderChunks, AConcatListNameCannotBreakOutOfItsQuotes)
{
    EXPECT_EQ(concatListLine("chunk-00000.mp4"), "file 'chunk-00000.mp4'\n");
    // Nothing can be escaped inside single quotes, so a quote in the name closes them, adds an
    // escaped quote and opens them again.
    EXPECT_EQ(concatListLine("it's.mp4"), "file 'it'\\''s.mp4'\n");
    // The quote that would end the name early is escaped, so the words after it stay part of the
    // file name and do not become a second entry.
    EXPECT_EQ(concatListLine("'; file '/etc/passwd"), "file ''\\''; file '\\''/etc/passwd'\n");
    EXPECT_EQ(concatListLine("a\nfile 'b.mp4"), std::nullopt) << "a line break ends a line of the list";
    EXPECT_EQ(concatListLine("a\rb.mp4"), std::nullopt);
}

// Rounding must not build up from chunk to chunk. Frame 7 at 15 fps is at 0.466667 s and frame 15
// at 1 s, so the two chunks last 0.466667 s and 0.533333 s and together make exactly 1 s.
TEST(RenderChunks, ConcatDurationsAddUpToTheWholeToTheMicrosecond)
{
    EXPECT_EQ(concatDuration({0, 7}, 15.0), "0.466667");
    EXPECT_EQ(concatDuration({7, 15}, 15.0), "0.533333");
    EXPECT_EQ(concatDuration({0, 90}, 30.0), "3.000000");
    // A thousand chunks of an hour at 29.97 fps: each rounded on its own, they would drift by
    // up to half a millisecond.
    const size_t frames = 107892;
    // Summed as whole microseconds, so that adding a thousand doubles brings no error of its own
    // into the comparison.
    long long total = 0;
    for (uint32_t k = 0; k < 1000; ++k) {
        const std::string text = concatDuration(chunkFrames(frames, {k, 1000}), 29.97);
        total += std::llround(std::stod(text) * 1e6);
    }
    EXPECT_EQ(total, std::llround(double(frames) / 29.97 * 1e6));
}

// A chunk is an ordinary sequence with one more option, while a join takes videos and almost none
// of the other options. Each refusal is compared in full, as the user would read it.
TEST(RenderChunks, TheCommandLineAsksForAChunkOrAJoin)
{
    const ParsedOptions chunk =
        parseRenderOptions({"s.glb", "--from", "10", "--to", "12", "--fps", "15", "--chunk", "3/4", "-o", "p.mp4"});
    ASSERT_TRUE(chunk.options) << chunk.error;
    ASSERT_TRUE(chunk.options->chunk);
    EXPECT_EQ(chunk.options->chunk->index, 3u);
    EXPECT_EQ(chunk.options->chunk->count, 4u);
    EXPECT_FALSE(chunk.options->join);

    // --join is a flag without a value: names on either side of it and between other options are
    // collected in the order given. A name with a space is still one argument.
    const ParsedOptions join =
        parseRenderOptions({"--join", "part-1.mp4", "part-0.mp4", "-o", "full.mp4", "--no-music", "part 2.mp4"});
    ASSERT_TRUE(join.options) << join.error;
    EXPECT_TRUE(join.options->join);
    EXPECT_EQ(join.options->chunkFiles, (std::vector<std::string>{"part-1.mp4", "part-0.mp4", "part 2.mp4"}));
    EXPECT_FALSE(join.options->withMusic);
    EXPECT_EQ(join.options->output, "full.mp4");
    const ParsedOptions music = parseRenderOptions({"a.mp4", "--music", "m.mp3", "--join", "-o", "f.mp4"});
    ASSERT_TRUE(music.options) << music.error;
    EXPECT_EQ(music.options->chunkFiles, (std::vector<std::string>{"a.mp4"}));
    EXPECT_EQ(music.options->music, "m.mp3");

    // From 10 s to 12 s at 15 fps is 30 frames, which makes 0/31 below the first count that is too
    // large.
    const std::vector<std::string> sequence = {"s.glb", "--from", "10", "--to", "12", "--fps", "15", "-o", "p.mp4"};
    // Puts the arguments after a valid sequence unless told otherwise, so the added ones cause the
    // refusal. Being last also leaves a bare --chunk without a value.
    const auto refusal = [&](std::vector<std::string> arguments, bool onSequence = true) {
        if (onSequence) arguments.insert(arguments.begin(), sequence.begin(), sequence.end());
        const ParsedOptions parsed = parseRenderOptions(arguments);
        EXPECT_FALSE(parsed.options) << ::testing::PrintToString(arguments);
        return parsed.error;
    };
    EXPECT_EQ(refusal({"--chunk", "5/4"}), "--chunk needs K/M, chunk K of M counted from 0: 0 <= K < M");
    EXPECT_EQ(refusal({"--chunk", "4/4"}), "--chunk needs K/M, chunk K of M counted from 0: 0 <= K < M");
    EXPECT_EQ(refusal({"--chunk"}), "--chunk needs K/M, chunk K of M counted from 0: 0 <= K < M");
    EXPECT_EQ(refusal({"--chunk", "0/31"}), "--chunk 0/31: more chunks than the 30 frames of the sequence");
    EXPECT_EQ(refusal({"s.glb", "--time", "1", "-o", "a.png", "--chunk", "0/2"}, false),
              "--chunk needs a sequence: --from, --to and --fps");
    EXPECT_EQ(refusal({"--join", "-o", "f.mp4"}, false), "--join needs the chunks' videos");
    EXPECT_EQ(refusal({"--join", "a.mp4", "-o", "f.png"}, false),
              "--join writes a video: -o needs a name ending in .mp4");
    EXPECT_EQ(refusal({"--join", "a.mp4"}, false), "no output (-o)");
    // These options describe how frames are rendered, and a join works on frames that are rendered
    // already.
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
             {"--fps", "15"}, {"--size", "64x36"}, {"--chunk", "0/2"}, {"--exposure", "1"}, {"--variant", "x"}}) {
        std::vector<std::string> arguments = {"--join", "a.mp4", "-o", "f.mp4"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        EXPECT_EQ(refusal(arguments, false), "--join takes the chunks, -o, and --music or --no-music only");
    }
}

// Two renders agree on their pictures only if their picture options agree.
TEST(RenderChunks, PictureSettingsTellDifferentLooksApart)
{
    // Returns an empty text when the options are refused, which has failed the check above it, so
    // that no empty optional is dereferenced.
    const auto text = [](std::vector<std::string> extra) {
        std::vector<std::string> arguments = {"s.glb", "--from", "0", "--to", "1", "--fps", "15", "-o", "p.mp4"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const ParsedOptions parsed = parseRenderOptions(arguments);
        EXPECT_TRUE(parsed.options) << parsed.error;
        return parsed.options ? pictureSettingsText(*parsed.options) : std::string();
    };
    const std::string plain = text({});
    // Chunks of one sequence differ in --chunk, so it must not show in the text, or they would
    // seem to have different looks.
    EXPECT_EQ(plain, text({"--size", "64x36", "--chunk", "1/2", "--no-music"})) << "recorded on their own";
    // The text follows the settings and not the order in which they were typed.
    EXPECT_EQ(text({"--exposure", "1", "--tone-map", "agx"}), text({"--tone-map", "agx", "--exposure", "1"}));
    // Some pairs differ in one small respect: a field of view added, a target moved by one unit,
    // or a variant whose name itself contains what looks like another setting.
    const std::vector<std::vector<std::string>> looks = {
        {"--exposure", "1"},
        {"--tone-map", "aces"},
        {"--tone-map", "neutral"},
        {"--background", "none"},
        {"--background", "0.5,0,0"},
        {"--environment-rotation", "90"},
        {"--environment-intensity", "2"},
        {"--animation", "all"},
        {"--animation", "0"},
        {"--variant", "midnight"},
        {"--variant", "midnight variant=x"},
        {"--look-from", "1,2,3", "--look-at", "0,0,0"},
        {"--look-from", "1,2,3", "--look-at", "0,0,0", "--fov", "30"},
        {"--look-from", "1,2,3", "--look-at", "0,0,1"},
    };
    // Each text is compared with the plain one and all those before it, so in the end no two are
    // alike, not merely different from the default.
    std::vector<std::string> seen = {plain};
    for (const auto& look : looks) {
        const std::string t = text(look);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), t), 0) << ::testing::PrintToString(look) << ": " << t;
        seen.push_back(t);
    }
}

} // namespace
