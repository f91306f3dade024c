/*
 * Turns a command line into checked settings, or into one line saying why they cannot be used.
 * parseRenderOptions walks the arguments once, with small helpers reading numbers, points and
 * sizes; checks that compare one option with another wait until the walk is over, so they see
 * every value whatever the order. The remaining functions derive what a render needs from such
 * settings: a comparable text of the look, frame times, the place in the music and file names.
 * None of them keeps state between calls.
 */
#include "RenderOptions.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

const char* const RENDER_USAGE =
    "usage: lumenvale-render SCENE (--time T | --from A --to B --fps N [--chunk K/M]) -o OUT [--size WxH] "
    "[--music FILE | --no-music] [--look-from X,Y,Z --look-at X,Y,Z [--fov DEGREES]] [--animation NAME|INDEX|all] [--variant NAME]";
const char* const JOIN_USAGE = "lumenvale-render --join CHUNK.mp4... -o OUT.mp4 [--music FILE | --no-music] "
                               "(--chunk K/M: chunk K, from 0 to M-1, of M)";

namespace {

// The whole text must be one finite number: "5s" stops strtod before the end, and "inf" or "nan"
// fails isfinite.
std::optional<double> number(const std::string& text)
{
    char* end = nullptr;
    // strtod reports overflow such as "1e999" through errno but does not clear it on success, so
    // an older error would spoil a good number.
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
        // The third number runs to the end of the text, so "1,2,3,4" hands "3,4" to number, which
        // refuses it. "1,2" already fails at k = 1, where a second comma is missing.
        const size_t comma = k < 2 ? text.find(',', start) : text.size();
        if (comma == std::string::npos) return std::nullopt;
        const std::optional<double> value = number(text.substr(start, comma - start));
        // Checked before the cast, because converting a double beyond float's range is undefined.
        if (!value || std::fabs(*value) > std::numeric_limits<float>::max()) return std::nullopt;
        p[k] = static_cast<float>(*value);
        start = comma + 1;
    }
    return p;
}

// Splits at the first 'x' and writes width and height only when both are good, so a refused text
// leaves them as they were.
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
    // The length test comes first: with a shorter text the subtraction would wrap and substr would
    // throw.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

} // namespace

bool RenderOptions::isVideo() const { return endsWith(output, ".mp4"); }

std::string pictureSettingsText(const RenderOptions& o)
{
    char text[512];
    // An unset point prints as zeros; the leading 0 or 1 of "camera=" tells no camera from one at
    // the origin. Nine significant digits keep any two floats apart, and 17 do so for the double
    // fovDegrees.
    const auto p = [](const std::optional<std::array<float, 3>>& v) {
        return v ? std::array<double, 3>{(*v)[0], (*v)[1], (*v)[2]} : std::array<double, 3>{};
    };
    const LightingSettings& l = o.lighting;
    std::snprintf(text, sizeof text,
                  "camera=%d,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.17g tone=%d exposure=%.9g environment-turn=%.9g "
                  "environment-intensity=%.9g background=%d,%.9g,%.9g,%.9g",
                  o.lookFrom ? 1 : 0, p(o.lookFrom)[0], p(o.lookFrom)[1], p(o.lookFrom)[2], p(o.lookAt)[0],
                  p(o.lookAt)[1], p(o.lookAt)[2], o.lookFrom ? o.fovDegrees : 0.0, l.toneCurve ? int(*l.toneCurve) : -1,
                  l.exposureEv, l.environmentRotationDegrees, l.environmentIntensity, int(l.background),
                  l.backgroundColor[0], l.backgroundColor[1], l.backgroundColor[2]);
    // Names are written with their lengths, so that no name can pass for another field.
    const auto named = [](const char* key, const std::optional<std::string>& value) {
        return std::string(" ") + key + "=" + (value ? std::to_string(value->size()) + ":" + *value : "-");
    };
    // Names are appended outside the fixed buffer, so a long one is not cut off. "red" becomes
    // "variant=3:red"; an unset name is "-", while a name that is itself "-" becomes "1:-".
    return text + named("animation", o.animation) + named("variant", o.variant) +
           named("environment", l.environment.empty() ? std::nullopt : std::optional(l.environment));
}

ParsedOptions parseRenderOptions(const std::vector<std::string>& arguments)
{
    RenderOptions o;
    // fovDegrees has a default, so its value cannot show whether --fov was on the line.
    bool fovGiven = false;
    // With --join, every name on the line is a chunk, and nothing of a render may be asked for.
    o.join = std::find(arguments.begin(), arguments.end(), "--join") != arguments.end();
    bool renderOptionGiven = false;
    auto fail = [](std::string why) { return ParsedOptions{std::nullopt, std::move(why)}; };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        std::string why;
        const OptionMatch lighting = readLightingOption(arguments, i, o.lighting, why);
        if (lighting == OptionMatch::Refused) return fail(why);
        if (lighting == OptionMatch::Read) {
            renderOptionGiven = true;
            continue;
        }
        const bool hasValue = i + 1 < arguments.size();
        // Lighting options set this flag themselves above, since they never get here. Only a
        // leading dash counts, so bare names leave it alone.
        if (arg != "-o" && arg != "--music" && arg != "--no-music" && arg != "--join" && arg.rfind('-', 0) == 0)
            renderOptionGiven = true;
        // Takes the next argument as the value and moves i past it. It is not looked at as an
        // option first, so "--from -2" reads as minus two.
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
        } else if (arg == "--chunk") {
            // Only K against M is settled here; whether the sequence has M frames must wait, as
            // its times may come later on the line.
            if (!hasValue || !(o.chunk = parseChunk(arguments[++i]))) {
                return fail("--chunk needs K/M, chunk K of M counted from 0: 0 <= K < M");
            }
        } else if (arg == "--join") {
        } else if (o.join && !arg.empty() && arg[0] != '-') {
            // join was settled before the loop, so "a.mp4 --join b.mp4" lists both names, in the
            // order given.
            o.chunkFiles.push_back(arg);
        } else if (!arg.empty() && arg[0] != '-' && o.scene.empty()) {
            o.scene = arg;
        } else {
            return fail("unknown option " + arg);
        }
    }
    // A join returns from this block, so it never meets the demands for a scene and times below.
    if (o.join) {
        if (o.chunkFiles.empty()) return fail("--join needs the chunks' videos");
        if (renderOptionGiven) return fail("--join takes the chunks, -o, and --music or --no-music only");
        if (o.output.empty()) return fail("no output (-o)");
        if (!o.isVideo()) return fail("--join writes a video: -o needs a name ending in .mp4");
        return {o, ""};
    }
    if (o.scene.empty()) return fail("no scene file");
    if (o.output.empty()) return fail("no output (-o)");
    // One of the three is enough to count as a sequence, so a partial set gets the message naming
    // all three. Once that check has passed, from, to and fps can all be dereferenced.
    const bool sequence = o.from || o.to || o.fps;
    if (o.time && sequence) return fail("--time and --from/--to/--fps exclude each other");
    if (!o.time && !sequence) return fail("--time, or --from, --to and --fps, is needed");
    if (sequence && !(o.from && o.to && o.fps)) return fail("a sequence needs --from, --to and --fps");
    // An equal start and end is refused too, as no time would lie below the end. Past this check
    // the sequence has at least its first frame, at --from itself.
    if (sequence && *o.to <= *o.from) return fail("--to must be later than --from");
    // The comparison of the two points below dereferences lookAt knowing only that lookFrom is
    // set, which relies on this check.
    if (o.lookFrom.has_value() != o.lookAt.has_value()) return fail("--look-from and --look-at go together");
    if (fovGiven && !o.lookFrom) return fail("--fov needs --look-from and --look-at");
    // Compared as the camera will hold them: two points a float cannot tell apart give no direction.
    if (o.lookFrom && *o.lookFrom == *o.lookAt) return fail("--look-from and --look-at must differ");
    if (o.time && o.isVideo()) return fail("a video needs --from, --to and --fps");
    if (o.chunk && !sequence) return fail("--chunk needs a sequence: --from, --to and --fps");
    if (o.chunk) {
        const size_t frames = sequenceFrameCount(*o.from, *o.to, *o.fps);
        // More chunks than frames would leave some chunk empty. From 0 to 1 at 4 fps there are 4
        // frames, at 0, 0.25, 0.5 and 0.75, so M = 4 passes and M = 5 is refused.
        if (o.chunk->count > frames) {
            return fail("--chunk " + std::to_string(o.chunk->index) + "/" + std::to_string(o.chunk->count) +
                        ": more chunks than the " + std::to_string(frames) + " frames of the sequence");
        }
    }
    // H.264 in 4:2:0 halves both sides for its colour planes.
    if (o.isVideo() && (o.width % 2 != 0 || o.height % 2 != 0)) return fail("a video needs an even width and height");
    return {o, ""};
}

// Each time is computed from k rather than by adding 1/fps again and again, so rounding errors do
// not pile up. The rate must be above 0, which parseRenderOptions ensures; a negative one would
// move away from `to`.
std::vector<double> sequenceTimes(double from, double to, double fps)
{
    std::vector<double> times;
    for (size_t k = 0;; ++k) {
        const double t = from + static_cast<double>(k) / fps;
        // Written as a negation so that a NaN time ends the loop as well.
        if (!(t < to)) {
            break;
        }
        times.push_back(t);
    }
    return times;
}

double musicPosition(double time, double musicSeconds)
{
    // Also catches a NaN length, and keeps fmod from dividing by zero.
    if (!(musicSeconds > 0.0)) {
        return 0.0;
    }
    const double position = std::fmod(time, musicSeconds);
    // fmod keeps the sign of the time. With 10 seconds of music, time 23 gives 3, while time -2
    // gives -2 and is moved up to 8.
    return position < 0.0 ? position + musicSeconds : position;
}

std::string frameFileName(size_t index, size_t count)
{
    std::string digits = std::to_string(index);
    // The width is that of the last index, count - 1: 100000 frames end at 99999 and keep five
    // digits, 100001 frames need six. A count of 0 is handled apart because the unsigned
    // subtraction would wrap.
    const size_t width = std::max<size_t>(5, std::to_string(count > 0 ? count - 1 : 0).size());
    if (digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return "frame-" + digits + ".png";
}
