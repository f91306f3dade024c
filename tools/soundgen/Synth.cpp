/*
 * Composes a piece as a flat list of notes, then renders any stretch of it by adding those notes
 * up. The constructor walks the bars and turns the chord table into notes, adding layers by
 * section. Rendering multiplies each note's waveform by its envelope and pan gains, for each
 * repetition of the loop that touches the window, and soft-limits the sum. A sample depends only
 * on its position, so windows rendered separately join without a seam. The list is not changed
 * after construction.
 */
#include "Synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// Applied before the limiter, so raising it adds saturation as well as loudness.
constexpr double MASTER_GAIN = 0.9;

// Equal temperament around note 69 at 440 Hz; twelve steps double the pitch, so 57 gives 220 Hz.
double midiFrequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// After the attack the level falls from 1 towards sustain. A sustain of 0 makes a voice fade by
// itself even while held.
struct Envelope {
    double attack, decay, sustain, release; // seconds; decay is an exponential time constant
};

Envelope envelopeOf(Soundtrack::Voice voice)
{
    switch (voice) {
    case Soundtrack::Voice::Pad:
        return {0.9, 1.0, 1.0, 1.6};
    case Soundtrack::Voice::Bass:
        return {0.012, 0.35, 0.55, 0.25};
    case Soundtrack::Voice::Bell:
        return {0.004, 0.5, 0.0, 0.6};
    case Soundtrack::Voice::Kick:
        return {0.002, 0.16, 0.0, 0.25};
    case Soundtrack::Voice::Hat:
        return {0.001, 0.03, 0.0, 0.08};
    }
    return {0.01, 1, 1, 0.1};
}

// Level at t seconds after the note starts. The release is a raised cosine that reaches
// exactly zero, so a note ends without a click.
double envelope(const Envelope& e, double t, double held)
{
    // The level while held: a raised-cosine rise from 0 to 1, then the decay.
    auto sustained = [&](double u) {
        if (u < e.attack) return 0.5 - 0.5 * std::cos(std::numbers::pi * u / e.attack);
        return e.sustain + (1.0 - e.sustain) * std::exp(-(u - e.attack) / e.decay);
    };
    if (t < held) return sustained(t);
    const double r = (t - held) / e.release;
    // The release scales the level reached at note-off, so there is no jump even if the decay is
    // still under way. A hat held for 200 samples (4.5 ms) starts its release from about 0.89.
    return r >= 1.0 ? 0.0 : sustained(held) * (0.5 + 0.5 * std::cos(std::numbers::pi * r));
}

// Mixes two numbers into repeatable pseudo-random bits. Unsigned arithmetic wraps, so overflow is
// well defined.
uint32_t hash(uint32_t a, uint32_t b)
{
    uint32_t h = a * 0x9E3779B9u ^ (b + 0x7F4A7C15u) * 0x85EBCA6Bu;
    h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
    h = (h ^ (h >> 13)) * 0x297A2D39u;
    return h ^ (h >> 16);
}

// Maps the low 16 bits onto -1 to 1. An index of -1, which the hat asks for at its first sample,
// wraps to a valid unsigned value.
double noise(uint32_t seed, int64_t i) { return (hash(seed, static_cast<uint32_t>(i)) & 0xFFFF) / 32767.5 - 1.0; }

// The voice's waveform at t seconds after its start (before the envelope).
double waveform(const Soundtrack::Note& n, double t, int64_t sampleIndex)
{
    const double w = 2 * std::numbers::pi * n.frequency;
    switch (n.voice) {
    case Soundtrack::Voice::Pad: {
        // Two slightly detuned band-limited saws: a slow chorus.
        static const double amplitudes[] = {1.0, 0.3789, 0.2148, 0.1436, 0.1051}; // 1 / h^1.4
        double v = 0;
        for (int h = 1; h <= 5; ++h) {
            const double amplitude = amplitudes[h - 1];
            // The copies drift apart by 0.3 percent: at 220 Hz the fundamentals beat about 0.66
            // times a second.
            v += amplitude * (std::sin(w * h * t * 1.0015) + std::sin(w * h * t * 0.9985 + 0.7 * h));
        }
        return 0.5 * v;
    }
    case Soundtrack::Voice::Bass:
        return std::sin(w * t) + 0.3 * std::sin(2 * w * t) + 0.12 * std::sin(3 * w * t);
    case Soundtrack::Voice::Bell:
        // Phase modulation whose depth starts at 1.4 and decays, so the strike is bright and the
        // tail approaches a pure sine.
        return std::sin(w * t + 1.4 * std::exp(-4 * t) * std::sin(w * 3.5 * t));
    case Soundtrack::Voice::Kick: {
        const double k = 28.0;
        // The phase is the integral of a pitch falling from 130 to 48 Hz, so the sweep stays
        // smooth. After 1/28 s the pitch is about 78 Hz.
        return std::sin(2 * std::numbers::pi * (48 * t + (130.0 - 48.0) / k * (1 - std::exp(-k * t))));
    }
    case Soundtrack::Voice::Hat:
        // Subtracting the previous noise value removes low frequencies, leaving a hiss; the half
        // keeps it within -1 to 1.
        return 0.5 * (noise(n.seed, sampleIndex) - noise(n.seed, sampleIndex - 1));
    }
    return 0;
}

// MIDI note numbers. The pad notes ascend, which the arpeggio relies on for its up-and-down shape.
struct Chord {
    int bass;
    std::array<int, 4> pad;
};

// Am, F, C, G, Am, F, Dm, E: eight bars, played three times with more layers each time.
const std::array<Chord, 8> PROGRESSION = {{
    {45, {57, 60, 64, 69}},
    {41, {53, 57, 60, 65}},
    {48, {55, 60, 64, 67}},
    {43, {55, 59, 62, 67}},
    {45, {57, 60, 64, 69}},
    {41, {53, 57, 60, 65}},
    {38, {57, 62, 65, 69}},
    {40, {52, 56, 59, 64}},
}};

} // namespace

Soundtrack::Soundtrack()
{
    const int64_t bar = 4 * BEAT_SAMPLES, eighth = BEAT_SAMPLES / 2;
    uint32_t seed = 1;
    for (int64_t b = 0; b < LOOP_BARS; ++b) {
        const int section = static_cast<int>(b / 8);
        const Chord& chord = PROGRESSION[static_cast<size_t>(b % 8)];
        const int64_t at = b * bar + LEAD_IN_SAMPLES;
        // The last bar breathes out: every note of it has died away by the loop point.
        const bool turnaround = b == LOOP_BARS - 1;
        const int64_t padRelease = static_cast<int64_t>(envelopeOf(Voice::Pad).release * SAMPLE_RATE);

        for (size_t i = 0; i < chord.pad.size(); ++i) {
            const double pan = -0.6 + 0.4 * static_cast<double>(i);
            // In the last bar the pad is held for 117600 - 70560 - 1152 - 1 = 45887 samples. Its
            // release and render's one extra sample then end exactly at LOOP_SAMPLES.
            notes.push_back({at, turnaround ? bar - padRelease - LEAD_IN_SAMPLES - 1 : bar, Voice::Pad,
                             midiFrequency(chord.pad[i]), 0.055, pan, 0});
        }
        const int64_t bassBeats[] = {0, 2 * BEAT_SAMPLES, 3 * BEAT_SAMPLES + eighth};
        for (int64_t offset : bassBeats) {
            // Drops the third bass note, three and a half beats in; in the last bar it would ring
            // past the loop point.
            if ((section == 0 || turnaround) && offset > 2 * BEAT_SAMPLES) continue;
            notes.push_back({at + offset, eighth * 3, Voice::Bass, midiFrequency(chord.bass), 0.32, 0.0, 0});
        }
        if (section >= 1) {
            for (int beat = 0; beat < 4; ++beat) {
                if (turnaround && beat >= 2) break;
                if (beat % 2 == 0)
                    notes.push_back({at + beat * BEAT_SAMPLES, BEAT_SAMPLES / 4, Voice::Kick, 0, 0.55, 0, 0});
            }
        }
        if (b >= 4) {
            for (int e = 0; e < 8; ++e) {
                if (turnaround && e >= 4) break;
                const double gain = e % 2 ? 0.10 : 0.05;
                // A new seed for each hit keeps the hats from repeating the same noise; starting
                // from 1 keeps every run identical.
                notes.push_back({at + e * eighth, 200, Voice::Hat, 0, section == 0 ? gain * 0.6 : gain, 0.35, seed++});
            }
        }
        if (section >= 1) {
            // Arpeggio over the chord an octave up; the last section answers itself in echoes.
            const int pattern[8] = {0, 1, 2, 3, 2, 1, 2, 3};
            for (int e = 0; e < 8; ++e) {
                // The sixth note's release ends before the loop point; a seventh would ring beyond
                // it.
                if (turnaround && e >= 6) break;
                const double f = midiFrequency(chord.pad[static_cast<size_t>(pattern[e])] + 12);
                const double pan = e % 2 ? 0.3 : -0.3;
                notes.push_back({at + e * eighth, eighth, Voice::Bell, f, 0.11, pan, 0});
                if (section == 2 && !turnaround) {
                    // Echoes land three and six eighths later, softer and on alternating sides.
                    // They may fall in the next bar: the latest from the bar before last coincides
                    // with the last bar's sixth note.
                    notes.push_back({at + e * eighth + 3 * eighth, eighth, Voice::Bell, f, 0.045, -pan * 2, 0});
                    notes.push_back({at + e * eighth + 6 * eighth, eighth, Voice::Bell, f, 0.02, pan * 2, 0});
                }
            }
        }
    }
}

std::vector<float> Soundtrack::render(int64_t start, int64_t count) const
{
    std::vector<double> mix(static_cast<size_t>(count) * CHANNELS, 0.0);
    const int64_t end = start + count;
    for (const Note& n : notes) {
        const Envelope e = envelopeOf(n.voice);
        // Past this many samples the envelope is zero, so nothing audible is cut off.
        const int64_t extent = n.length + static_cast<int64_t>(std::ceil(e.release * SAMPLE_RATE)) + 1;
        const double held = static_cast<double>(n.length) / SAMPLE_RATE;
        const double angle = (std::clamp(n.pan, -1.0, 1.0) + 1.0) * std::numbers::pi / 4; // constant-power pan
        // Squared, the two gains add up to the squared note gain at any pan; a centred note gets
        // about 0.707 of its gain on each side.
        const double left = std::cos(angle) * n.gain, right = std::sin(angle) * n.gain;
        // Every repetition of the loop whose copy of this note reaches into the window.
        const int64_t firstRep = (start - n.start - extent) / LOOP_SAMPLES - 1;
        // Integer division rounds towards zero, so both ends are widened by one. Repetitions
        // outside the window give from >= to and add nothing.
        const int64_t lastRep = (end - n.start) / LOOP_SAMPLES + 1;
        for (int64_t rep = firstRep; rep <= lastRep; ++rep) {
            const int64_t noteStart = n.start + rep * LOOP_SAMPLES;
            const int64_t from = std::max(start, noteStart), to = std::min(end, noteStart + extent);
            for (int64_t i = from; i < to; ++i) {
                // Counting from the note's own start gives each repetition the same phase and
                // noise, wherever the window begins.
                const int64_t local = i - noteStart;
                const double t = static_cast<double>(local) / SAMPLE_RATE;
                const double v = waveform(n, t, local) * envelope(e, t, held);
                mix[static_cast<size_t>(i - start) * 2] += v * left;
                mix[static_cast<size_t>(i - start) * 2 + 1] += v * right;
            }
        }
    }
    std::vector<float> out(mix.size());
    for (size_t i = 0; i < mix.size(); ++i)
        out[i] = static_cast<float>(std::tanh(mix[i] * MASTER_GAIN)); // gentle limiter
    return out;
}
