#include "RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

const char* const RENDER_USAGE =
    "usage: lumenvale-render SCENE (--time T | --from A --to B --fps N) -o OUT [--size WxH] "
    "[--music FILE | --no-music] [--look-from X,Y,Z --look-at X,Y,Z [--fov DEGREES]] [--animation NAME|INDEX|all] [--variant NAME]";

namespace {

std::optional<double> number(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Three numbers that a float holds, as "X,Y,Z".
std::optional<std::array<float, 3>> point(const std::string& text)
{
    std::array<float, 3> p{};
    size_t start = 0;
    for (size_t k = 0; k < 3; ++k) {
        const size_t comma = k < 2 ? text.find(',', start) : text.size();
        if (comma == std::string::npos) return std::nullopt;
        const std::optional<double> value = number(text.substr(start, comma - start));
        if (!value || std::fabs(*value) > std::numeric_limits<float>::max()) return std::nullopt;
        p[k] = static_cast<float>(*value);
        start = comma + 1;
    }
    return p;
}

bool parseSize(const std::string& text, uint32_t& width, uint32_t& height)
{
    const size_t x = text.find('x');
    if (x == std::string::npos) {
        return false;
    }
    const std::optional<double> w = number(text.substr(0, x));
    const std::optional<double> h = number(text.substr(x + 1));
    if (!w || !h || *w != std::floor(*w) || *h != std::floor(*h) || *w < 2 || *h < 2 || *w > 16384 || *h > 16384) {
        return false;
    }
    width = static_cast<uint32_t>(*w);
    height = static_cast<uint32_t>(*h);
    return true;
}

bool endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

bool RenderOptions::isVideo() const { return endsWith(output, ".mp4"); }

ParsedOptions parseRenderOptions(const std::vector<std::string>& arguments)
{
    RenderOptions o;
    bool fovGiven = false;
    auto fail = [](std::string why) { return ParsedOptions{std::nullopt, std::move(why)}; };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        std::string why;
        const OptionMatch lighting = readLightingOption(arguments, i, o.lighting, why);
        if (lighting == OptionMatch::Refused) return fail(why);
        if (lighting == OptionMatch::Read) continue;
        const bool hasValue = i + 1 < arguments.size();
        auto timeValue = [&](std::optional<double>& into) {
            if (!hasValue || !(into = number(arguments[++i]))) {
                return false;
            }
            return true;
        };
        if (arg == "--time") {
            if (!timeValue(o.time)) return fail("--time needs a number of seconds");
        } else if (arg == "--from") {
            if (!timeValue(o.from)) return fail("--from needs a number of seconds");
        } else if (arg == "--to") {
            if (!timeValue(o.to)) return fail("--to needs a number of seconds");
        } else if (arg == "--fps") {
            if (!timeValue(o.fps) || *o.fps <= 0.0 || *o.fps > 1000.0) return fail("--fps needs a rate above 0");
        } else if (arg == "-o") {
            if (!hasValue || arguments[i + 1].empty()) return fail("-o needs an output name");
            o.output = arguments[++i];
        } else if (arg == "--size") {
            if (!hasValue || !parseSize(arguments[++i], o.width, o.height)) {
                return fail("--size needs WxH, whole numbers from 2 to 16384");
            }
        } else if (arg == "--music") {
            if (!hasValue) return fail("--music needs a file");
            o.music = arguments[++i];
        } else if (arg == "--no-music") {
            o.withMusic = false;
        } else if (arg == "--look-from" || arg == "--look-at") {
            std::optional<std::array<float, 3>>& into = arg == "--look-from" ? o.lookFrom : o.lookAt;
            if (!hasValue || !(into = point(arguments[++i]))) return fail(arg + " needs X,Y,Z, three numbers");
        } else if (arg == "--fov") {
            const std::optional<double> degrees = hasValue ? number(arguments[++i]) : std::nullopt;
            if (!degrees || !(*degrees > 0.0 && *degrees < 180.0)) {
                return fail("--fov needs degrees above 0 and below 180");
            }
            o.fovDegrees = *degrees;
            fovGiven = true;
        } else if (arg == "--animation") {
            if (!hasValue || arguments[i + 1].empty()) return fail("--animation needs a name, an index or all");
            o.animation = arguments[++i];
        } else if (arg == "--variant") {
            if (!hasValue || arguments[i + 1].empty()) return fail("--variant needs a name");
            o.variant = arguments[++i];
        } else if (!arg.empty() && arg[0] != '-' && o.scene.empty()) {
            o.scene = arg;
        } else {
            return fail("unknown option " + arg);
        }
    }
    if (o.scene.empty()) return fail("no scene file");
    if (o.output.empty()) return fail("no output (-o)");
    const bool sequence = o.from || o.to || o.fps;
    if (o.time && sequence) return fail("--time and --from/--to/--fps exclude each other");
    if (!o.time && !sequence) return fail("--time, or --from, --to and --fps, is needed");
    if (sequence && !(o.from && o.to && o.fps)) return fail("a sequence needs --from, --to and --fps");
    if (sequence && *o.to <= *o.from) return fail("--to must be later than --from");
    if (o.lookFrom.has_value() != o.lookAt.has_value()) return fail("--look-from and --look-at go together");
    if (fovGiven && !o.lookFrom) return fail("--fov needs --look-from and --look-at");
    // Compared as the camera will hold them: two points a float cannot tell apart give no direction.
    if (o.lookFrom && *o.lookFrom == *o.lookAt) return fail("--look-from and --look-at must differ");
    if (o.time && o.isVideo()) return fail("a video needs --from, --to and --fps");
    // H.264 in 4:2:0 halves both sides for its colour planes.
    if (o.isVideo() && (o.width % 2 != 0 || o.height % 2 != 0)) return fail("a video needs an even width and height");
    return {o, ""};
}

std::vector<double> sequenceTimes(double from, double to, double fps)
{
    std::vector<double> times;
    for (size_t k = 0;; ++k) {
        const double t = from + static_cast<double>(k) / fps;
        if (!(t < to)) {
            break;
        }
        times.push_back(t);
    }
    return times;
}

double musicPosition(double time, double musicSeconds)
{
    if (!(musicSeconds > 0.0)) {
        return 0.0;
    }
    const double position = std::fmod(time, musicSeconds);
    return position < 0.0 ? position + musicSeconds : position;
}

std::string frameFileName(size_t index, size_t count)
{
    std::string digits = std::to_string(index);
    const size_t width = std::max<size_t>(5, std::to_string(count > 0 ? count - 1 : 0).size());
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return "frame-" + digits + ".png";
}
