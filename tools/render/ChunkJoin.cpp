/*
 * Reads rendered chunk videos back and joins them into one file, with ffprobe and ffmpeg run as
 * child processes. readChunkVideo takes the record from a file's comment tag and checks it against
 * the track id, size and frame count that ffprobe reports. joinChunkVideos lists such chunks in a
 * temporary folder, has ffmpeg copy their pictures into a partial file and renames that to the
 * output. It does not check order or agreement itself: the chunks must already have passed
 * tilingProblem, which also sorts them.
 */
#include "ChunkJoin.h"

#include "Process.h"
#include "ToolFiles.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// ffmpeg and ffprobe take a name with a colon before any slash for a protocol ("pipe:",
// "concat:"); an absolute path never is one.
std::string asFile(const fs::path& path) { return fs::absolute(path).lexically_normal().string(); }

// Trailing newlines and spaces go first, or text ending in a newline would give an empty last
// line: "a\nb\n" gives "b". Empty text gives "".
std::string lastLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    const size_t newline = text.find_last_of('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// Our chunks carry their pictures as the first track; the concat list picks it by that id, so
// that the chunk's own music, which begins a little before its pictures, does not shift them.
constexpr int VIDEO_TRACK = 1;

} // namespace

NamedChunk readChunkVideo(const std::string& file)
{
    const std::string at = "cannot join " + file + ": ";
    // With an error code these queries do not throw; a path that cannot be examined is refused by
    // the checks below like a missing one.
    std::error_code error;
    if (!fs::exists(file, error)) throw std::runtime_error(at + "no such file");
    if (!fs::is_regular_file(file, error)) throw std::runtime_error(at + "not a file");
    const ProcessRun probe = runProcess(
        {.args = {"ffprobe", "-v", "error", "-show_entries",
                  "format_tags=comment:stream=id,codec_type,width,height,nb_frames", "-of", "json", asFile(file)},
         .input = Redirect::null(),
         .output = Redirect::capture(),
         .errors = Redirect::null()});
    // The exit status means something only once the program has started, so this test comes first.
    if (probe.error != 0) throw std::runtime_error(at + "ffprobe could not be started");
    if (probe.status.code != 0) throw std::runtime_error(at + "not a video ffprobe can read");

    std::optional<ChunkRecord> record;
    // Points into `read`, which must therefore stay alive and unchanged while `number` is in use.
    const nlohmann::json* video = nullptr;
    nlohmann::json read;
    try {
        read = nlohmann::json::parse(probe.output);
        // On a non-const json, operator[] adds a missing key as null, so a file without tags fails
        // is_object here instead of throwing.
        const nlohmann::json& tags = read["format"]["tags"];
        if (tags.is_object() && tags.contains("comment") && tags["comment"].is_string())
            record = parseChunkRecord(tags["comment"].get<std::string>());
        for (const nlohmann::json& stream : read["streams"]) {
            if (stream.value("codec_type", "") == "video") {
                video = &stream;
                break;
            }
        }
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error(at + "not a video ffprobe can read");
    }
    // Empty both when there is no comment tag and when parseChunkRecord refused its text.
    if (!record) throw std::runtime_error(at + "it holds no chunk record; render it with --chunk");
    if (video == nullptr) throw std::runtime_error(at + "it has no pictures");
    // Takes a field written either as a JSON number or as a string. Base 0 lets strtoll read "0x1"
    // as 1. A missing or unreadable field gives -1, which equals no size or frame count of a
    // record, so the comparisons below refuse it.
    const auto number = [&](const char* key) -> long long {
        const nlohmann::json& value = video->value(key, nlohmann::json());
        if (value.is_number_integer()) return value.get<long long>();
        if (value.is_string()) {
            const std::string text = value.get<std::string>();
            char* end = nullptr;
            const long long n = std::strtoll(text.c_str(), &end, 0); // the id is written in hexadecimal
            if (!text.empty() && *end == '\0') return n;
        }
        return -1;
    };
    if (number("id") != VIDEO_TRACK) throw std::runtime_error(at + "its pictures are not its first track");
    if (number("width") != record->width || number("height") != record->height) {
        throw std::runtime_error(at + "its pictures are " + std::to_string(number("width")) + "x" +
                                 std::to_string(number("height")) + ", not the " + std::to_string(record->width) + "x" +
                                 std::to_string(record->height) + " its record names");
    }
    // The range is half-open: chunk 1/3 of 100 frames covers 33 up to but not including 66, so the
    // video must hold 33 frames.
    const long long frames = number("nb_frames");
    if (frames != static_cast<long long>(record->range.size())) {
        throw std::runtime_error(at + "it holds " + std::to_string(frames) + " frames, not the " +
                                 std::to_string(record->range.size()) + " of its chunk " +
                                 std::to_string(record->chunk.index) + "/" + std::to_string(record->chunk.count) +
                                 "; was its render interrupted?");
    }
    return {file, *record};
}

void joinChunkVideos(const std::vector<NamedChunk>& chunks, const std::optional<VideoEncoder::Music>& music,
                     const fs::path& output)
{
    if (chunks.empty()) throw std::runtime_error("no chunks to join");
    // The list names links of our own making beside it, never the user's names, which may hold
    // anything; the names are quoted all the same.
    TempDir work("lumenvale-join");
    const fs::path folder = asFile(work.path);
    // Naming one stream by its id keeps the chunks' other tracks out of the joined input.
    std::string list = "ffconcat version 1.0\nstream\nexact_stream_id " + std::to_string(VIDEO_TRACK) + "\n";
    for (size_t i = 0; i < chunks.size(); ++i) {
        char name[32];
        // Plain relative names like chunk-00012.mp4 pass the concat demuxer's default check on
        // file names, and are looked up beside the list. Even a 20-digit index fits the buffer.
        std::snprintf(name, sizeof name, "chunk-%05zu.mp4", i);
        // The target is absolute because a relative one would be looked up from the link's folder,
        // not from the working directory.
        fs::create_symlink(asFile(chunks[i].file), folder / name);
        // The duration, not the file's own, places the next chunk: the chunk's music may run on
        // a little past its last picture.
        list +=
            *concatListLine(name) + "duration " + concatDuration(chunks[i].record.range, chunks[i].record.fps) + "\n";
    }
    {
        // The stream lives in its own block so that it is closed, and its buffer written out,
        // before ffmpeg opens the list.
        std::ofstream file(folder / "chunks.txt", std::ios::binary);
        file << list;
        if (!file) throw std::runtime_error("cannot write the list of chunks in " + folder.string());
    }

    // Any chunk would do here, since tiled chunks agree on the sequence's frames and rate. 300
    // frames at 24 fps make "12.500000000", which -t uses to end the output with the pictures.
    const ChunkRecord& whole = chunks.front().record;
    const double seconds = static_cast<double>(whole.frames) / whole.fps;
    char duration[40];
    std::snprintf(duration, sizeof duration, "%.9f", seconds);
    // Beside the output, so that the final rename stays within one folder.
    const fs::path partial = asFile(output.string() + ".partial.mp4");
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error",
                                     "-y",     "-f",           "concat",   "-i",        asFile(folder / "chunks.txt")};
    if (music) {
        // These follow the concat input, which thus remains ffmpeg's input 0.
        const std::vector<std::string> laid = VideoEncoder::musicArguments(*music);
        args.insert(args.end(), laid.begin(), laid.end());
    } else {
        args.insert(args.end(), {"-map", "0:v:0"});
    }
    args.insert(args.end(), {"-c:v", "copy", "-t", duration, "-movflags", "+faststart", "-f", "mp4", partial.string()});
    // Standard error joins the captured output, which is where lastLine finds ffmpeg's message.
    const ProcessRun run = runProcess(
        {.args = args, .input = Redirect::null(), .output = Redirect::capture(), .errors = Redirect::asStdout()});
    std::error_code ignored;
    if (run.error != 0) {
        // A failed removal is ignored so that the error thrown is still the one about ffmpeg.
        fs::remove(partial, ignored);
        throw std::runtime_error("cannot join the chunks: ffmpeg could not be started");
    }
    if (run.status.code != 0) {
        fs::remove(partial, ignored);
        throw std::runtime_error("cannot join the chunks: ffmpeg: " + lastLine(run.output));
    }
    fs::rename(partial, output);
}
