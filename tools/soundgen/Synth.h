#pragma once

#include <cstdint>
#include <vector>

constexpr int SAMPLE_RATE = 44100;
constexpr int CHANNELS = 2;
// 90 beats per minute puts a beat at exactly 29400 samples; 24 bars of four beats give a
// 64-second loop of 2,822,400 samples, a whole number of 1152-sample MP3 frames.
constexpr int64_t BEAT_SAMPLES = 29400;
constexpr int64_t LOOP_BARS = 24;
constexpr int64_t LOOP_SAMPLES = LOOP_BARS * 4 * BEAT_SAMPLES;
// The loop point lies this far before the first downbeat, in the silence where the last bar
// has died away: an MP3 decoder starting on the first frame (1152 samples) needs about that
// long to settle, and it should settle on silence.
constexpr int64_t LEAD_IN_SAMPLES = 1152;

// The soundtrack as a function of time: a pad chord progression, a bass, a bell arpeggio
// with echoes and soft drums. The music repeats every LOOP_SAMPLES, and a note that rings
// past the end of the loop carries over into its start, so loop after loop sounds like one
// continuous performance.
class Soundtrack {
public:
    Soundtrack();

    // Interleaved stereo samples [start, start + count) of the endlessly repeated loop;
    // `start` may be any sample position, negative or beyond one loop.
    std::vector<float> render(int64_t start, int64_t count) const;
    // One period, samples [0, LOOP_SAMPLES).
    std::vector<float> renderLoop() const { return render(0, LOOP_SAMPLES); }

    enum class Voice { Pad, Bass, Bell, Kick, Hat };
    struct Note {
        int64_t start;  // samples from the loop start
        int64_t length; // held length; the release comes after it
        Voice voice;
        double frequency;
        double gain;
        double pan; // -1 left .. 1 right
        uint32_t seed;
    };

private:
    std::vector<Note> notes;
};
