#pragma once

#include "RunCommand.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Mono 8 kHz samples of a file's audio from `seconds` on, for `length` seconds, as ffmpeg
// decodes them.
inline std::vector<int16_t> decodeAudio(const std::filesystem::path& file, double seconds, double length)
{
    const CommandResult pcm = runCommand({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i", file.string(),
                                          "-t", std::to_string(length), "-ac", "1", "-ar", "8000", "-f", "s16le", "-"});
    std::vector<int16_t> samples(pcm.output.size() / 2);
    std::memcpy(samples.data(), pcm.output.data(), samples.size() * 2);
    return samples;
}

// The normalised correlation of a[start, start + length) against b shifted by `lag` samples.
inline double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int lag, size_t start = 0,
                          size_t length = SIZE_MAX)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = start; i < a.size() && i - start < length; ++i) {
        const long j = long(i) + lag;
        if (j < 0 || size_t(j) >= b.size()) continue;
        ab += double(a[i]) * b[size_t(j)];
        aa += double(a[i]) * a[i];
        bb += double(b[size_t(j)]) * b[size_t(j)];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}
