#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The GPU side takes at most this many texels a side; larger files are refused, not scaled.
constexpr uint32_t MAX_ENVIRONMENT_SIZE = 16384;

// An equirectangular environment: linear radiance, 3 floats a pixel, rows from the +Y pole
// (row 0) down to the -Y pole. Every value is finite and in [0, 65504], ready for half floats.
struct EnvironmentImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<float> rgb;
    // Values that had to be mended on reading, one line per kind, naming the file.
    std::vector<std::string> warnings;
};

// Reads a Radiance (.hdr) or OpenEXR (.exr) file, chosen by its first bytes. Throws
// std::runtime_error with one line, "Environment image FILE: reason", on anything unreadable.
EnvironmentImage loadEnvironmentImage(const std::filesystem::path& file);

// The default for a model without an environment: a soft neutral studio, warm light overhead,
// a grey horizon, a darker floor and two softboxes. Same result for the same size.
EnvironmentImage makeStudioEnvironment(uint32_t width, uint32_t height);
