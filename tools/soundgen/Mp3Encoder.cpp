/*
 * Turns a stereo loop into MP3 data cut exactly on frame boundaries. The loop is extended with
 * wrapped audio on both sides, pushed through LAME in blocks, and the resulting stream is then
 * measured header by header so that the frames of one period can be sliced out. The slice is found
 * by counting frames from the first byte, so the stream must hold nothing but audio frames.
 * Failures are reported by throwing.
 */
#include "Mp3Encoder.h"

#include "Synth.h"

#include <lame/lame.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// LAME's encoder delay plus the decoder's, in samples: decoded sample i is input sample
// i - CODEC_DELAY.
constexpr int64_t CODEC_DELAY = 576 + 529;
// Frames encoded ahead of the period and later dropped, so that the first kept frame follows the
// loop's own ending rather than the encoder's cold start.
constexpr int64_t WARM_UP_FRAMES = 4;
// The encoder lags behind its input, so this extra audio pushes the last kept frames out.
constexpr int64_t TRAILING_FRAMES = 4;

struct LameDeleter {
    void operator()(lame_global_flags* flags) const { lame_close(flags); }
};

} // namespace

std::vector<size_t> mp3FrameLengths(const std::vector<uint8_t>& mp3)
{
    // Bit rates in kbit/s by header index. The zeros at both ends mark indexes for which no frame
    // length can be computed; the walk rejects them.
    static const int bitrates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[4] = {44100, 48000, 32000, 0};
    std::vector<size_t> lengths;
    size_t at = 0;
    while (at + 4 <= mp3.size()) {
        const uint8_t* h = mp3.data() + at;
        // MPEG-1 Layer III only: sync, version 1, layer III.
        if (h[0] != 0xFF || (h[1] & 0xFE) != 0xFA) throw std::runtime_error("not an MPEG-1 Layer III frame");
        const int bitrate = bitrates[h[2] >> 4], rate = rates[(h[2] >> 2) & 3];
        if (bitrate == 0 || rate == 0) throw std::runtime_error("unsupported MP3 frame header");
        // The division must truncate, and the padding bit adds one byte. At 160 kbit/s and 44100
        // Hz, 23040000 / 44100 gives 522 bytes, or 523 with padding.
        const size_t length = static_cast<size_t>(144 * bitrate * 1000 / rate + ((h[2] >> 1) & 1));
        if (at + length > mp3.size()) throw std::runtime_error("truncated MP3 frame");
        lengths.push_back(length);
        at += length;
    }
    // One to three leftover bytes cannot hold a header, so they end the loop and are caught here.
    if (at != mp3.size()) throw std::runtime_error("trailing bytes after the last MP3 frame");
    return lengths;
}

std::vector<uint8_t> encodeLoopMp3(const std::vector<float>& loop)
{
    const int64_t period = static_cast<int64_t>(loop.size()) / CHANNELS;
    if (period % MP3_FRAME_SAMPLES != 0) throw std::runtime_error("loop length is not a whole number of frames");
    const int64_t keptFrames = period / MP3_FRAME_SAMPLES;

    std::unique_ptr<lame_global_flags, LameDeleter> lame(lame_init());
    if (!lame) throw std::runtime_error("lame_init failed");
    lame_set_in_samplerate(lame.get(), SAMPLE_RATE);
    lame_set_out_samplerate(lame.get(), SAMPLE_RATE);
    lame_set_num_channels(lame.get(), CHANNELS);
    lame_set_mode(lame.get(), JOINT_STEREO);
    lame_set_VBR(lame.get(), vbr_off);
    lame_set_brate(lame.get(), 160);
    lame_set_quality(lame.get(), 5);
    // A tag frame would be counted as the first audio frame and move the cut by one frame.
    lame_set_bWriteVbrTag(lame.get(), 0);
    lame_set_disable_reservoir(lame.get(), 1);
    lame_set_findReplayGain(lame.get(), 0);
    if (lame_init_params(lame.get()) < 0) throw std::runtime_error("lame_init_params failed");

    // Input sample k is loop sample k - warm-up + delay, wrapped, so that decoded frame
    // WARM_UP_FRAMES starts exactly on loop sample 0.
    const int64_t total = (WARM_UP_FRAMES + keptFrames + TRAILING_FRAMES) * MP3_FRAME_SAMPLES;
    const int64_t shift = CODEC_DELAY - WARM_UP_FRAMES * MP3_FRAME_SAMPLES;
    std::vector<float> left(static_cast<size_t>(total)), right(static_cast<size_t>(total));
    for (int64_t k = 0; k < total; ++k) {
        // The remainder of a negative number is negative in C++, hence the second wrap. With a
        // period of 2822400, k = 0 gives -3503, which becomes 2818897, near the loop's end.
        const int64_t s = (((k + shift) % period) + period) % period;
        left[static_cast<size_t>(k)] = loop[static_cast<size_t>(s) * 2];
        right[static_cast<size_t>(k)] = loop[static_cast<size_t>(s) * 2 + 1];
    }

    std::vector<uint8_t> stream;
    std::vector<uint8_t> chunk(static_cast<size_t>(1.25 * 8192 + 7200));
    const int64_t block = 8192;
    for (int64_t k = 0; k < total; k += block) {
        const int n = static_cast<int>(std::min(block, total - k));
        // LAME's worst-case output size for n samples: 17440 bytes for a full block.
        chunk.resize(static_cast<size_t>(1.25 * n + 7200));
        const int written = lame_encode_buffer_ieee_float(lame.get(), left.data() + k, right.data() + k, n,
                                                          chunk.data(), static_cast<int>(chunk.size()));
        if (written < 0) throw std::runtime_error("MP3 encoding failed");
        stream.insert(stream.end(), chunk.begin(), chunk.begin() + written);
    }
    chunk.resize(7200);
    const int flushed = lame_encode_flush_nogap(lame.get(), chunk.data(), static_cast<int>(chunk.size()));
    if (flushed < 0) throw std::runtime_error("MP3 flush failed");
    stream.insert(stream.end(), chunk.begin(), chunk.begin() + flushed);

    const std::vector<size_t> lengths = mp3FrameLengths(stream);
    // Missing trailing frames do no harm, but the sums below index this many lengths.
    if (static_cast<int64_t>(lengths.size()) < WARM_UP_FRAMES + keptFrames)
        throw std::runtime_error("encoder produced too few frames");
    // Padding makes frame lengths differ, so byte offsets are summed rather than multiplied.
    size_t from = 0;
    for (int64_t f = 0; f < WARM_UP_FRAMES; ++f)
        from += lengths[static_cast<size_t>(f)];
    size_t to = from;
    for (int64_t f = WARM_UP_FRAMES; f < WARM_UP_FRAMES + keptFrames; ++f)
        to += lengths[static_cast<size_t>(f)];
    return std::vector<uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(from),
                                stream.begin() + static_cast<std::ptrdiff_t>(to));
}
