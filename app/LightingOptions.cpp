/*
 * Parses the lighting options word by word into a LightingSettings, checking each value's range as
 * it is read. readLightingOption() handles one option and its value and tells the caller whether
 * the word was foreign, read or refused; parseLightingOptions() loops over it and stops at the
 * first word that was not read. Whether the environment file can be opened is a separate check, so
 * parsing never touches the disk.
 */
#include "LightingOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

const char* const LIGHTING_USAGE =
    "[--tone-map aces|neutral|agx|linear] [--exposure EV] [--environment FILE] [--environment-rotation DEGREES] "
    "[--environment-intensity K] [--background environment|blurred|none|R,G,B (each 0 to 1)]";

namespace {

// Finite in a float, so that the GPU never sees an infinity parsed from "1e39".
std::optional<float> number(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, so "1.5x" is refused. Empty text needs its own test because
    // strtod stops at its start, which is also its end. "1e999" is caught by errno, while "inf"
    // and "nan" parse without error and are caught by isfinite.
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value) ||
        std::fabs(value) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return static_cast<float>(value);
}

std::optional<std::array<float, 3>> colour(const std::string& text)
{
    std::array<float, 3> rgb{};
    size_t start = 0;
    for (size_t k = 0; k < 3; ++k) {
        // The last component takes all the remaining text, so in "0,0,1,1" it is "1,1", which
        // number() refuses. With too few, as in "0,0", the second comma is not found.
        const size_t comma = k < 2 ? text.find(',', start) : text.size();
        if (comma == std::string::npos) return std::nullopt;
        const std::optional<float> value = number(text.substr(start, comma - start));
        if (!value || *value < 0.0f || *value > 1.0f) return std::nullopt;
        rgb[k] = *value;
        start = comma + 1;
    }
    return rgb;
}

// 2^20 either way already turns any scene black or white; beyond it exp2 leaves a float.
constexpr float MAX_EXPOSURE_EV = 20.0f;

} // namespace

OptionMatch readLightingOption(const std::vector<std::string>& arguments, size_t& i, LightingSettings& into,
                               std::string& error)
{
    const std::string& arg = arguments[i];
    const bool known = arg == "--tone-map" || arg == "--exposure" || arg == "--environment" ||
                       arg == "--environment-rotation" || arg == "--environment-intensity" || arg == "--background";
    if (!known) return OptionMatch::Other;
    auto refuse = [&](std::string why) {
        error = std::move(why);
        return OptionMatch::Refused;
    };
    if (i + 1 >= arguments.size()) return refuse(arg + " needs a value");
    // The next word is the value whatever it looks like: this lets "--exposure -2" work, and also
    // makes "--environment --exposure" name a file called "--exposure".
    const std::string& value = arguments[++i];

    if (arg == "--tone-map") {
        // Written before it is checked, so a refusal leaves the curve unset in `into`;
        // parseLightingOptions() drops the settings in that case.
        into.toneCurve = parseToneCurve(value);
        if (!into.toneCurve) return refuse("--tone-map needs aces, neutral, agx or linear, not " + value);
    } else if (arg == "--exposure") {
        const std::optional<float> ev = number(value);
        if (!ev || std::fabs(*ev) > MAX_EXPOSURE_EV) return refuse("--exposure needs stops from -20 to 20");
        into.exposureEv = *ev;
    } else if (arg == "--environment") {
        if (value.empty()) return refuse("--environment needs a file");
        into.environment = value;
    } else if (arg == "--environment-rotation") {
        const std::optional<float> degrees = number(value);
        if (!degrees) return refuse("--environment-rotation needs a number of degrees");
        into.environmentRotationDegrees = *degrees;
    } else if (arg == "--environment-intensity") {
        const std::optional<float> k = number(value);
        if (!k || *k < 0.0f) return refuse("--environment-intensity needs a number from 0 up");
        into.environmentIntensity = *k;
    } else {
        using Background = LightingSettings::Background;
        if (value == "environment") {
            into.background = Background::Environment;
        } else if (value == "blurred") {
            into.background = Background::Blurred;
        } else if (value == "none") {
            // Tried after the named backgrounds. A later named one leaves backgroundColor as it
            // was: "1,0,0" followed by "none" keeps the red but selects None.
            into.background = Background::None;
        } else if (const auto rgb = colour(value)) {
            into.background = Background::Color;
            into.backgroundColor = *rgb;
        } else {
            return refuse("--background needs environment, blurred, none or R,G,B with each from 0 to 1");
        }
    }
    return OptionMatch::Read;
}

ParsedLighting parseLightingOptions(const std::vector<std::string>& arguments)
{
    LightingSettings settings;
    std::string error;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // The call moves i onto the value, and the loop's own increment then steps past it. For
        // Other, i has not moved and still points at the unknown word.
        switch (readLightingOption(arguments, i, settings, error)) {
        case OptionMatch::Read:
            break;
        case OptionMatch::Refused:
            return {std::nullopt, error};
        case OptionMatch::Other:
            return {std::nullopt, "unknown option " + arguments[i]};
        }
    }
    return {settings, ""};
}

std::optional<std::string> environmentFileProblem(const LightingSettings& settings)
{
    if (settings.environment.empty()) return std::nullopt;
    // An ifstream opens a folder on Linux; only a regular file is an image.
    std::error_code ignored;
    // The error_code overload returns false instead of throwing, for instance when a parent folder
    // cannot be searched.
    if (!std::filesystem::is_regular_file(settings.environment, ignored)) {
        return "cannot read the environment " + settings.environment + ": no such file";
    }
    // The temporary stream closes at once. It finds a file that exists but may not be read; the
    // contents are not looked at.
    if (!std::ifstream(settings.environment, std::ios::binary)) {
        return "cannot read the environment " + settings.environment;
    }
    return std::nullopt;
}

// The tone curve and exposure are left out; run() gives those to the post-processor.
EnvironmentSettings environmentSettingsOf(const LightingSettings& settings)
{
    EnvironmentSettings environment;
    environment.file = settings.environment;
    environment.rotationDegrees = settings.environmentRotationDegrees;
    environment.intensity = settings.environmentIntensity;
    environment.background = settings.background;
    environment.backgroundColor = settings.backgroundColor;
    return environment;
}
