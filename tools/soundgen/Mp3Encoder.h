#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Samples per MPEG-1 Layer III frame.
constexpr int64_t MP3_FRAME_SAMPLES = 1152;

// Encodes one period of a loop (interleaved stereo at SAMPLE_RATE, a whole number of
// frames long) so that the file's frames decode to exactly that period, ready to repeat:
// the encoder is fed the loop with its own end before it and its start after it, and only
// the frames that cover one period are kept. The bit reservoir is off, so each kept frame
// decodes without the discarded ones. No tags or header frames are written.
std::vector<uint8_t> encodeLoopMp3(const std::vector<float>& loop);

// Byte length of each MPEG audio frame in `mp3`, in order; throws on a broken stream.
std::vector<size_t> mp3FrameLengths(const std::vector<uint8_t>& mp3);
