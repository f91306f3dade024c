#pragma once

#include "LightingOptions.h"
#include "RenderChunks.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What lumenvale-render was asked for, from its command line. Plain data, no I/O.
struct RenderOptions {
    std::string scene;
    std::string output;
    std::optional<double> time;          // --time T: one picture
    std::optional<double> from, to, fps; // --from A --to B --fps N: a sequence
    uint32_t width = 1920;
    uint32_t height = 1080;
    std::string music = "assets/soundtrack_2.mp3"; // the viewer's own, relative to the working directory
    bool withMusic = true;
    // --look-from, --look-at and --fov: a fixed camera in place of the file's and its path.
    std::optional<std::array<float, 3>> lookFrom, lookAt;
    double fovDegrees = 45.0; // vertical
    // --animation: a name, an index or "all", resolved once the scene is loaded. Left unset, all
    // for the bundled showcase and the file's first animation for any other file.
    std::optional<std::string> animation;
    // --variant: one of the file's KHR_materials_variants by name; unset, the file's own materials.
    std::optional<std::string> variant;
    // The tone curve left unset is the scene's: ACES for the bundled showcase, neutral otherwise.
    LightingSettings lighting;
    // --chunk K/M: only the frames of chunk K (from 0) of the sequence's M (chunkFrames), named
    // and timed as in the whole sequence, so that machines can share a render.
    std::optional<Chunk> chunk;
    // --join CHUNK.mp4...: no scene; the chunks' videos made one, in the order of their frames.
    bool join = false;
    std::vector<std::string> chunkFiles;

    bool isSequence() const { return from.has_value(); }
    bool isVideo() const;
};

// The parsed options, or the reason they are not usable (shown after the usage line).
struct ParsedOptions {
    std::optional<RenderOptions> options;
    std::string error;
};
ParsedOptions parseRenderOptions(const std::vector<std::string>& arguments);

extern const char* const RENDER_USAGE; // followed by LIGHTING_USAGE
extern const char* const JOIN_USAGE;   // the second form, after the first

// What shapes a picture besides the scene file, its time and size, as text: two renders whose
// texts agree draw the same pictures. An environment file goes by its name here; the caller
// adds what it holds.
std::string pictureSettingsText(const RenderOptions& options);

// Scene times of a sequence: A + k/N for k = 0, 1, ... while the time is below B.
std::vector<double> sequenceTimes(double from, double to, double fps);

// Where the music is at scene time `time`: the viewer starts it with the loop and repeats it.
double musicPosition(double time, double musicSeconds);

// "frame-00042.png": the name of frame k of a sequence of `count` frames, zero-padded so
// that the names sort in order (at least five digits).
std::string frameFileName(size_t index, size_t count);
