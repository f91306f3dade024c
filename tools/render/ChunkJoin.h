#pragma once

#include "RenderChunks.h"
#include "VideoEncoder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The chunks' videos made one by ffmpeg's concat demuxer: the pictures are copied as they were
// encoded, and the music is laid once over the whole, so that no seam clicks.

// The record a chunk's video carries, after checking that the video holds what it says: its
// size and its number of frames. Throws std::runtime_error "cannot join FILE: why".
NamedChunk readChunkVideo(const std::string& file);

// Writes `chunks`, tiled already (tilingProblem), as one video to `output`, through a partial
// file that becomes `output` only when whole. Throws std::runtime_error.
void joinChunkVideos(const std::vector<NamedChunk>& chunks, const std::optional<VideoEncoder::Music>& music,
                     const std::filesystem::path& output);
