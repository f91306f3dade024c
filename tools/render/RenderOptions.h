#pragma once

#include "LightingOptions.h"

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

// Scene times of a sequence: A + k/N for k = 0, 1, ... while the time is below B.
std::vector<double> sequenceTimes(double from, double to, double fps);

// Where the music is at scene time `time`: the viewer starts it with the loop and repeats it.
double musicPosition(double time, double musicSeconds);

// "frame-00042.png": the name of frame k of a sequence of `count` frames, zero-padded so
// that the names sort in order (at least five digits).
std::string frameFileName(size_t index, size_t count);
