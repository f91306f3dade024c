/*
 * Cuts a sequence of frames into chunks, carries each chunk's identity as a line of text, and
 * checks that a set of chunks makes up the whole sequence again. chunkFrames is the single rule
 * for the cuts: parseChunkRecord recomputes it and refuses a record whose range differs.
 * tilingProblem then sorts the chunks, compares each with the first and walks their ranges for
 * gaps and overlaps. Parsers answer malformed text with nullopt rather than an exception. The last
 * two functions write the lines of ffmpeg's concat list.
 */
#include "RenderChunks.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace {

// Digits only: no sign, no space, no leading "+" that strtoul would take.
std::optional<uint64_t> wholeNumber(std::string_view text, size_t maxDigits = 19)
{
    // Nineteen digits reach at most 9999999999999999999, below 2^64, so the sum below cannot
    // overflow; twenty could.
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

// The whole text must be one finite number: "24fps", "inf" and "1e999" are all refused.
std::optional<double> decimal(std::string_view text)
{
    // strtod needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || errno != 0 || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Takes exactly the form formatChunkRecord writes: 16 lowercase digits, zero-padded. At four bits
// each they fill 64 bits, so the shift loses nothing.
std::optional<uint64_t> hex64(std::string_view text)
{
    if (text.size() != 16) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value << 4 | uint64_t(digit);
    }
    return value;
}

// Seventeen significant digits bring a double back unchanged (0.1 is written 0.10000000000000001),
// which lets tilingProblem compare parsed times and rates with plain !=.
std::string exact(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// "frame 8 is", "frames 8 to 14 are": frames [first, end) as the subject of a sentence.
std::string framesAre(size_t first, size_t end)
{
    return end - first == 1 ? "frame " + std::to_string(first) + " is"
                            : "frames " + std::to_string(first) + " to " + std::to_string(end - 1) + " are";
}

// The record's fields in their one order: name and where the value goes.
constexpr const char* RECORD_TAG = "lumenvale-chunk/1";
// The values in formatChunkRecord and the numbered ones in parseChunkRecord follow this order, so
// the three must change together.
constexpr const char* RECORD_KEYS[] = {"index", "count", "first", "end",    "frames", "from",
                                       "to",    "fps",   "width", "height", "scene",  "look"};

} // namespace

// Counts from zero: "0/4" to "3/4" are valid and "4/4" is not. A count of 0 fails too, as no index
// is below it. Nine digits fit in 32 bits.
std::optional<Chunk> parseChunk(const std::string& text)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::optional<uint64_t> k = wholeNumber(std::string_view(text).substr(0, slash), 9);
    const std::optional<uint64_t> m = wholeNumber(std::string_view(text).substr(slash + 1), 9);
    if (!k || !m || *k >= *m) return std::nullopt;
    return Chunk{uint32_t(*k), uint32_t(*m)};
}

// Each cut is k * frameCount / count rounded down, and a chunk ends where the next begins, so no
// frame is lost or doubled. Ten frames in 3 chunks are cut at 0, 3, 6 and 10. The count must not
// be 0; with more chunks than frames some ranges are empty.
FrameRange chunkFrames(size_t frameCount, Chunk chunk)
{
    using Wide = unsigned __int128;
    // The product can exceed 64 bits, hence the wider type.
    const auto cut = [&](uint64_t k) { return size_t(Wide(k) * frameCount / chunk.count); };
    return {cut(chunk.index), cut(uint64_t(chunk.index) + 1)};
}

// Counts the frames k whose time from + k / fps lies before `to`; a frame exactly at `to` is left
// out. The product only gives an estimate, which rounding can put one off: for 0 to 0.07 s at 100
// fps it comes out just above 7, ceil makes it 8, and the first loop brings it back to 7.
size_t sequenceFrameCount(double from, double to, double fps)
{
    const auto below = [&](double k) { return from + k / fps < to; };
    const double estimate = std::ceil((to - from) * fps);
    // Written as a negation so that NaN comes here too.
    if (!(estimate > 0.0)) return below(0.0) ? 1 : 0;
    // Past 2^53, about 9.007e15, adding 1.0 may leave n as it was, and the loops below might not
    // end.
    if (estimate > 9.0e15) return size_t(estimate); // beyond where a double counts frames one by one
    double n = estimate;
    while (n > 0.0 && !below(n - 1.0))
        n -= 1.0;
    while (below(n))
        n += 1.0;
    return size_t(n);
}

std::string formatChunkRecord(const ChunkRecord& r)
{
    // Sixteen digits and the terminating null.
    char scene[17], look[17];
    std::snprintf(scene, sizeof scene, "%016" PRIx64, r.scene);
    std::snprintf(look, sizeof look, "%016" PRIx64, r.look);
    const std::string values[] = {std::to_string(r.chunk.index),
                                  std::to_string(r.chunk.count),
                                  std::to_string(r.range.first),
                                  std::to_string(r.range.end),
                                  std::to_string(r.frames),
                                  exact(r.from),
                                  exact(r.to),
                                  exact(r.fps),
                                  std::to_string(r.width),
                                  std::to_string(r.height),
                                  scene,
                                  look};
    std::string text = RECORD_TAG;
    for (size_t i = 0; i < std::size(RECORD_KEYS); ++i)
        text += std::string(" ") + RECORD_KEYS[i] + "=" + values[i];
    return text;
}

// Strict on purpose of comparison: the tag, then every key once, in order, with single spaces. A
// doubled or trailing space makes an empty word, and the word count no longer fits.
std::optional<ChunkRecord> parseChunkRecord(std::string_view text)
{
    std::vector<std::string_view> words;
    // A text ending in a space gets one more pass, with start equal to the size, which yields that
    // empty word.
    for (size_t start = 0; start <= text.size();) {
        const size_t space = std::min(text.find(' ', start), text.size());
        words.push_back(text.substr(start, space - start));
        start = space + 1;
    }
    if (words.size() != std::size(RECORD_KEYS) + 1 || words[0] != RECORD_TAG) return std::nullopt;
    std::string_view values[std::size(RECORD_KEYS)];
    for (size_t i = 0; i < std::size(RECORD_KEYS); ++i) {
        const std::string key = std::string(RECORD_KEYS[i]) + "=";
        if (words[i + 1].substr(0, key.size()) != key) return std::nullopt;
        values[i] = words[i + 1].substr(key.size());
    }
    // The digit limits keep these values within the 32-bit fields they are cast to below.
    const auto index = wholeNumber(values[0], 9), count = wholeNumber(values[1], 9);
    const auto first = wholeNumber(values[2]), end = wholeNumber(values[3]), total = wholeNumber(values[4]);
    const auto from = decimal(values[5]), to = decimal(values[6]), fps = decimal(values[7]);
    const auto width = wholeNumber(values[8], 5), height = wholeNumber(values[9], 5);
    const auto scene = hex64(values[10]), look = hex64(values[11]);
    if (!index || !count || !first || !end || !total || !from || !to || !fps || !width || !height || !scene || !look) {
        return std::nullopt;
    }
    ChunkRecord r;
    r.chunk = {uint32_t(*index), uint32_t(*count)};
    r.range = {size_t(*first), size_t(*end)};
    r.frames = size_t(*total);
    r.from = *from;
    r.to = *to;
    r.fps = *fps;
    r.width = uint32_t(*width);
    r.height = uint32_t(*height);
    r.scene = *scene;
    r.look = *look;
    // The range must be the one the chunk's place gives, and not empty.
    if (r.chunk.index >= r.chunk.count || r.chunk.count > r.frames) return std::nullopt;
    // The test above has ruled out a count of 0, which chunkFrames would divide by. For chunk 1/3
    // of 100 frames only first=33 end=66 is accepted.
    const FrameRange expected = chunkFrames(r.frames, r.chunk);
    if (expected.first != r.range.first || expected.end != r.range.end || r.range.size() == 0) return std::nullopt;
    if (!(r.fps > 0.0) || !(r.to > r.from) || r.width < 2 || r.height < 2) return std::nullopt;
    return r;
}

// Passing an earlier result as `hash` continues it: hashing "a" and then "b" gives the same as
// "ab". Empty input returns `hash` unchanged.
uint64_t fingerprint(std::string_view bytes, uint64_t hash)
{
    for (const char c : bytes) {
        // The cast keeps a byte of 0x80 or more from being sign-extended over the upper bits where
        // char is signed.
        hash ^= uint8_t(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Returns the first problem found, or nullopt when the chunks cover every frame once. The caller's
// vector stays sorted by first frame, the order in which joinChunkVideos lists it.
std::optional<std::string> tilingProblem(std::vector<NamedChunk>& chunks)
{
    if (chunks.empty()) return "no chunks to join";
    // By name last, so that the verdict on two chunks of the same frames is the same in any order.
    std::sort(chunks.begin(), chunks.end(), [](const NamedChunk& a, const NamedChunk& b) {
        return std::tie(a.record.range.first, a.record.range.end, a.file) <
               std::tie(b.record.range.first, b.record.range.end, b.file);
    });
    const NamedChunk& reference = chunks.front();
    const ChunkRecord& want = reference.record;
    const auto sequence = [](const ChunkRecord& r) { return "from " + exact(r.from) + " s to " + exact(r.to) + " s"; };
    const auto size = [](const ChunkRecord& r) { return std::to_string(r.width) + "x" + std::to_string(r.height); };
    for (const NamedChunk& c : chunks) {
        const ChunkRecord& r = c.record;
        const std::string at = "cannot join " + c.file + ": ";
        if (r.fps != want.fps)
            return at + "its rate is " + exact(r.fps) + " fps, not the " + exact(want.fps) + " fps of " +
                   reference.file;
        if (r.width != want.width || r.height != want.height)
            return at + "its size is " + size(r) + ", not the " + size(want) + " of " + reference.file;
        if (r.from != want.from || r.to != want.to || r.frames != want.frames)
            return at + "it is a chunk of the sequence " + sequence(r) + ", not of the one " + sequence(want) + " of " +
                   reference.file;
        if (r.scene != want.scene) return at + "it is of another scene than " + reference.file;
        if (r.look != want.look)
            return at + "it was rendered with another camera, animation, variant or lighting than " + reference.file;
    }
    // Before each step, frames 0 up to `covered` are in the chunks already passed. With ranges 0-3
    // and 6-10 (ends excluded), the second begins at 6 while covered is 3, so frames 3 to 5 are
    // reported.
    size_t covered = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        const NamedChunk& c = chunks[i];
        const FrameRange& range = c.record.range;
        const std::string at = "cannot join " + c.file + ": ";
        if (range.first > covered) {
            return at + "it begins at frame " + std::to_string(range.first) +
                   (i == 0 ? "" : ", after " + chunks[i - 1].file + " ends at frame " + std::to_string(covered)) +
                   "; " + framesAre(covered, range.first) + " in no chunk";
        }
        // Cannot happen for the first chunk, as covered is still 0, so chunks[i - 1] exists.
        // Ranges 0-5 and 3-8 share frames 3 to 4.
        if (range.first < covered) {
            return at + "its " + framesAre(range.first, std::min(range.end, covered)) + " also in " +
                   chunks[i - 1].file;
        }
        covered = range.end;
    }
    // The loop finds gaps only in front of a chunk; missing frames at the end show up here.
    if (covered < want.frames) {
        return "cannot join " + chunks.back().file + ": the last chunk ends at frame " + std::to_string(covered) +
               " of " + std::to_string(want.frames) + "; " + framesAre(covered, want.frames) + " in no chunk";
    }
    return std::nullopt;
}

// A line break or null cannot be written in a list line, so such a name gives nullopt. The name
// it's.mp4 becomes file 'it'\''s.mp4'.
std::optional<std::string> concatListLine(const std::string& file)
{
    // The explicit length keeps the null among the characters searched for.
    if (file.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) return std::nullopt;
    std::string line = "file '";
    for (const char c : file) {
        if (c == '\'') {
            line += "'\\''"; // out of the quotes, an escaped quote, and back in
        } else {
            line += c;
        }
    }
    return line + "'\n";
}

// Rounds both ends on the whole sequence's time line and subtracts, so rounding errors do not add
// up over the chunks. At 30 fps, three chunks of 10 frames last 0.333333, 0.333334 and 0.333333 s,
// exactly 1 s together.
std::string concatDuration(FrameRange range, double fps)
{
    const auto microseconds = [&](size_t frame) { return std::llround(double(frame) / fps * 1e6); };
    const long long us = microseconds(range.end) - microseconds(range.first);
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%06lld", us / 1000000, us % 1000000);
    return text;
}
