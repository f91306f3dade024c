#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An H.264 video written by Debian's ffmpeg, fed raw RGBA frames through a pipe, with the
// music muxed in from a position and looping. ffmpeg runs in its own process group, so a
// Ctrl-C at the terminal reaches only us: we stop at a frame boundary and close the pipe,
// and ffmpeg finishes a playable file of the frames it got.
class VideoEncoder {
public:
    struct Music {
        std::string file;
        double startSeconds = 0.0; // where in the music the clip starts
    };

    // Starts ffmpeg writing `path`, with `comment` in its metadata when not empty. Throws
    // std::runtime_error when it cannot start.
    VideoEncoder(const std::string& path, uint32_t width, uint32_t height, double fps, double durationSeconds,
                 const std::optional<Music>& music, const std::string& comment = {});
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // One frame of width * height * 4 bytes, rows from the top. Throws when ffmpeg has gone.
    void write(const std::vector<uint8_t>& rgba);
    // Closes the pipe and waits; true when ffmpeg wrote the file. Safe to call twice.
    bool finish();

    // Whether an ffmpeg can be started from PATH.
    static bool available();
    // The length of an audio file in seconds, from ffprobe; empty when it cannot be read.
    static std::optional<double> audioSeconds(const std::string& file);
    // ffmpeg's arguments that lay `music`, looping from its start, under the video of input 0 as
    // input 1, with the output's audio codec; they map both streams.
    static std::vector<std::string> musicArguments(const Music& music);

private:
    pid_t pid = -1;
    int input = -1;
    std::string log; // ffmpeg's messages go here, shown only when it fails
    bool finished = false;
    bool succeeded = false;
};
