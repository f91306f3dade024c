#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A sequence cut into chunks that machines render on their own, and the record each chunk's
// video carries so that the join can tell whether the pieces make the whole. Plain logic, no I/O.

// Chunk `index` of `count`, counted from 0 as a scheduler's array index is.
struct Chunk {
    uint32_t index = 0;
    uint32_t count = 1;
};

// "K/M" with 0 <= K < M, both whole decimal numbers; empty otherwise.
std::optional<Chunk> parseChunk(const std::string& text);

// Frames [first, end) of a sequence.
struct FrameRange {
    size_t first = 0;
    size_t end = 0;
    size_t size() const { return end - first; }
};

// The frames of `chunk` among `frames`: floor(K * F / M) up to floor((K + 1) * F / M), so that
// the chunks tile the sequence with sizes that differ by one at most. Empty when M > F.
FrameRange chunkFrames(size_t frames, Chunk chunk);

// How many times sequenceTimes gives, without making them.
size_t sequenceFrameCount(double from, double to, double fps);

// What a chunk's video was rendered for, written into its metadata.
struct ChunkRecord {
    Chunk chunk;
    FrameRange range;
    size_t frames = 0; // of the whole sequence
    double from = 0.0, to = 0.0, fps = 0.0;
    uint32_t width = 0, height = 0;
    uint64_t scene = 0; // fingerprint of the scene file's bytes
    uint64_t look = 0;  // fingerprint of what else shapes a picture: camera, animation, lighting
};

// One line of text, numbers written so that they read back exactly.
std::string formatChunkRecord(const ChunkRecord& record);
// The record of formatChunkRecord's text; empty for any other text.
std::optional<ChunkRecord> parseChunkRecord(std::string_view text);

// 64-bit FNV-1a, continued from `hash`.
constexpr uint64_t FINGERPRINT_START = 0xcbf29ce484222325ull;
uint64_t fingerprint(std::string_view bytes, uint64_t hash = FINGERPRINT_START);

struct NamedChunk {
    std::string file;
    ChunkRecord record;
};

// Sorts the chunks by their first frame and says, in one line, why they do not make the whole
// sequence: a gap, an overlap, or a chunk of another sequence, size, rate, scene or look. The
// file at fault is named. Empty when they tile it.
std::optional<std::string> tilingProblem(std::vector<NamedChunk>& chunks);

// A line of an ffmpeg concat list naming `file`, quoted so that no character of the name reads
// as list syntax; a name with a line break cannot be listed and is refused (empty).
std::optional<std::string> concatListLine(const std::string& file);

// How long a chunk plays, as a concat list's "duration" takes it: its end and its start are each
// rounded to the microsecond, so that rounding never adds up over many chunks. "0.466667".
std::string concatDuration(FrameRange range, double fps);
