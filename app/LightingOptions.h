#pragma once

#include "EnvironmentLight.h"
#include "ToneCurves.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// How a picture is lit and shown, as the viewer and lumenvale-render are asked on their command
// lines. Plain data: the post chain reads the tone fields, the renderer the environment ones
// (environmentSettingsOf).
struct LightingSettings {
    using Background = EnvironmentBackground;

    std::optional<ToneCurve> toneCurve;      // unset: the program's default
    float exposureEv = 0.0f;                 // stops on top of the scene's own exposure
    std::string environment;                 // an equirectangular image; empty: none
    float environmentRotationDegrees = 0.0f; // about +Y
    float environmentIntensity = 1.0f;
    Background background = Background::Environment;
    std::array<float, 3> backgroundColor{}; // linear, each in [0, 1]; with Background::Color only
};

// The options below, for a program's usage line.
extern const char* const LIGHTING_USAGE;

enum class OptionMatch { Other, Read, Refused };

// Reads the lighting option at arguments[i] with its value, leaving i on the last word read.
// Other when arguments[i] is no lighting option; Refused with the reason in `error`. A later
// option overrides an earlier one, so a wrapper can put its defaults first.
OptionMatch readLightingOption(const std::vector<std::string>& arguments, size_t& i, LightingSettings& into,
                               std::string& error);

// A command line of lighting options only, as the viewer takes.
struct ParsedLighting {
    std::optional<LightingSettings> settings;
    std::string error; // shown before the usage line
};
ParsedLighting parseLightingOptions(const std::vector<std::string>& arguments);

// The environment fields, as the renderer takes them.
EnvironmentSettings environmentSettingsOf(const LightingSettings& settings);

// Why the environment file cannot be used, checked at start-up so that a typo is not found
// minutes later; nullopt when it opens or when none is named.
std::optional<std::string> environmentFileProblem(const LightingSettings& settings);
