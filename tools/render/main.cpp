// lumenvale-render SCENE (--time T | --from A --to B --fps N [--chunk K/M]) -o OUT [--size WxH]
//                 [--music FILE | --no-music] [--look-from X,Y,Z --look-at X,Y,Z [--fov DEGREES]]
//                 [--animation NAME|INDEX|all] [--variant NAME]
//                 [lighting options: --tone-map, --exposure, --environment... (LightingOptions.h)]
// lumenvale-render --join CHUNK.mp4... -o OUT.mp4 [--music FILE | --no-music]
// Pictures of a scene's cinematic at exact scene times, and a video of it with its music,
// without a display. It drives the viewer's own renderer and post chain offscreen. A long
// sequence can be rendered in chunks on many machines (--chunk) and the videos joined.
#include "AnimationChoice.h"
#include "ChunkJoin.h"
#include "MaterialVariants.h"
#include "OffscreenRenderer.h"
#include "PngWriter.h"
#include "Process.h"
#include "RenderChunks.h"
#include "RenderOptions.h"
#include "SceneLoader.h"
#include "ToolFiles.h"
#include "VideoEncoder.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The bundled showcase, beside this program; its references were made with ACES.
constexpr const char* SHOWCASE_SCENE = "assets/scene_full.glb";

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

// SIGINT and SIGTERM end the run at the next frame boundary; a closed encoder pipe is an
// error of its own, not a signal.
void installSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Runs the importer beside this program on `scene`; its one-line error when it fails.
std::optional<std::string> importInto(const fs::path& scene, const fs::path& out)
{
    const fs::path log = out.parent_path() / "import.log";
    // No shell between us and the importer: a file name is never read as shell syntax.
    const ProcessRun run =
        runProcess({.args = {(executableDirectory() / "lumenvale-import").string(), scene.string(), out.string()},
                    .input = Redirect::null(),
                    .output = Redirect::toFile(log),
                    .errors = Redirect::asStdout()});
    if (run.error == 0 && run.status.code == 0) return std::nullopt;
    std::ifstream file(log);
    std::string line, last;
    while (std::getline(file, line)) {
        if (!line.empty()) last = line;
    }
    return last.empty() ? "the importer could not convert " + scene.string() : last;
}

// The scene loaded for rendering: the user's file when the viewer reads it as it is, otherwise
// the importer's conversion in `work` (a .gltf always). The user's file is never changed, and
// a file the viewer reads is loaded once. Needs the shaders' folder as the working directory.
std::unique_ptr<OffscreenRenderer> openScene(const fs::path& scene, const TempDir& work, vk::Extent2D size,
                                             const EnvironmentSettings& environment,
                                             const OffscreenRenderer::ScenePreparation& prepare)
{
    const fs::path converted = work.path / "scene.glb";
    if (scene.extension() == ".gltf") {
        if (auto error = importInto(scene, converted)) throw std::runtime_error(*error);
        return std::make_unique<OffscreenRenderer>(converted.string(), size, environment, prepare);
    }
    std::string refusal;
    try {
        auto renderer = std::make_unique<OffscreenRenderer>(scene.string(), size, environment, prepare);
        if (renderer->loadWarnings().empty()) return renderer;
    } catch (const std::exception& e) {
        refusal = e.what();
    }
    if (!importInto(scene, converted))
        return std::make_unique<OffscreenRenderer>(converted.string(), size, environment, prepare);
    if (!refusal.empty()) throw std::runtime_error(refusal); // the viewer's own words
    // With skipped primitives, as the viewer shows it.
    return std::make_unique<OffscreenRenderer>(scene.string(), size, environment, prepare);
}

void writeFileAtomically(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    const fs::path partial = path.string() + ".partial";
    {
        std::ofstream file(partial, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            std::error_code ignored;
            fs::remove(partial, ignored);
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    fs::rename(partial, path);
}

// Fails early, before minutes of rendering, when the output cannot be written.
void checkWritable(const fs::path& file)
{
    const fs::path probe = file.string() + ".partial";
    std::ofstream test(probe, std::ios::binary);
    if (!test) {
        throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
    }
    test.close();
    fs::remove(probe);
}

std::string seconds(double s)
{
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(s < 10.0 ? 2 : 0);
    text << s << " s";
    return text.str();
}

// Frames done of the total, seconds a frame and time left on standard error: a live line on
// a terminal, a plain line every few seconds otherwise.
class Progress {
public:
    explicit Progress(size_t frames) : total(frames), live(isatty(STDERR_FILENO) != 0) {}

    void frameDone(size_t done)
    {
        const auto now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const double perFrame = elapsed / static_cast<double>(done);
        const bool last = done == total;
        if (!live && !last && std::chrono::duration<double>(now - lastLine).count() < 5.0) return;
        lastLine = now;
        std::cerr << (live ? "\r" : "") << "frame " << done << "/" << total << ", " << seconds(perFrame) << " a frame, "
                  << seconds(perFrame * static_cast<double>(total - done)) << " left" << (live ? "   " : "\n");
        if (live && last) std::cerr << "\n";
        std::cerr.flush();
    }

private:
    using Clock = std::chrono::steady_clock;
    size_t total;
    bool live;
    Clock::time_point start = Clock::now();
    Clock::time_point lastLine = Clock::now();
};

bool isShowcase(const fs::path& scene, const fs::path& home)
{
    std::error_code notThere;
    return fs::equivalent(scene, home / SHOWCASE_SCENE, notThere);
}

// The showcase is graded for ACES; any other file is shown as authored, through neutral.
ToneCurve defaultToneCurve(const fs::path& scene, const fs::path& home)
{
    return isShowcase(scene, home) ? ToneCurve::Aces : ToneCurve::Neutral;
}

// The showcase's animations are one cinematic; another file plays its first, as the viewer does.
AnimationChoice animationChoiceFor(const RenderOptions& o, const Scene& loaded, const fs::path& scene,
                                   const fs::path& home)
{
    if (!o.animation) return defaultAnimationChoice(loaded, isShowcase(scene, home));
    std::string error;
    const std::optional<AnimationChoice> choice = resolveAnimationChoice(*o.animation, loaded, error);
    if (!choice) throw std::runtime_error(error);
    return *choice;
}

// --variant NAME: the file's material variant of that name, applied before the upload.
void applyVariantNamed(const std::string& name, Scene& loaded)
{
    if (const std::optional<int32_t> variant = materialVariantNamed(loaded, name)) {
        applyMaterialVariant(loaded, *variant);
        return;
    }
    const std::vector<std::string>& names = loaded.materialVariants.names;
    std::string has = names.empty() ? "the file has none" : "the file has:";
    for (size_t i = 0; i < names.size(); ++i)
        has += (i == 0 ? " " : ", ") + names[i];
    throw std::runtime_error("no variant \"" + name + "\"; " + has);
}

// The music as the viewer plays it at scene time `start`.
std::optional<VideoEncoder::Music> musicFor(const RenderOptions& o, const fs::path& home, double start)
{
    if (!o.withMusic) return std::nullopt;
    fs::path music = o.music;
    // The viewer's music sits in its run directory; the default is also found there.
    if (!fs::exists(music) && o.music == RenderOptions().music && fs::exists(home / o.music)) music = home / o.music;
    const std::optional<double> length = fs::exists(music) ? VideoEncoder::audioSeconds(music) : std::nullopt;
    if (!length) {
        std::cerr << "lumenvale-render: warning: cannot read the music " << o.music << "; the video has no sound\n";
        return std::nullopt;
    }
    return VideoEncoder::Music{fs::absolute(music).string(), musicPosition(start, *length)};
}

uint64_t fileFingerprint(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    uint64_t hash = FINGERPRINT_START;
    while (file) {
        file.read(block.data(), static_cast<std::streamsize>(block.size()));
        hash = fingerprint({block.data(), static_cast<size_t>(file.gcount())}, hash);
    }
    if (file.bad()) throw std::runtime_error("cannot read " + path.string());
    return hash;
}

// What the join holds each chunk to: the sequence it is cut from, its size, and what drew it.
ChunkRecord chunkRecord(const RenderOptions& o, const fs::path& scene, const fs::path& home, FrameRange range,
                        size_t frames)
{
    ChunkRecord r;
    r.chunk = *o.chunk;
    r.range = range;
    r.frames = frames;
    r.from = *o.from;
    r.to = *o.to;
    r.fps = *o.fps;
    r.width = o.width;
    r.height = o.height;
    // A .gltf's buffers and images are its own files; its JSON stands for them here.
    r.scene = fileFingerprint(scene);
    std::string look = pictureSettingsText(o) + (isShowcase(scene, home) ? " showcase" : "");
    if (!o.lighting.environment.empty()) look += " " + std::to_string(fileFingerprint(o.lighting.environment));
    r.look = fingerprint(look);
    return r;
}

int run(const RenderOptions& o)
{
    const fs::path home = executableDirectory();
    const fs::path output = fs::absolute(o.output);
    if (!fs::exists(o.scene)) throw std::runtime_error("Scene file not found: " + o.scene);
    const fs::path scene = fs::absolute(o.scene);
    TempDir work("lumenvale-render");

    const std::vector<double> times =
        o.isSequence() ? sequenceTimes(*o.from, *o.to, *o.fps) : std::vector<double>{*o.time};
    // A chunk's frames keep their places in the whole: their times, names and music.
    const FrameRange range = o.chunk ? chunkFrames(times.size(), *o.chunk) : FrameRange{0, times.size()};
    std::unique_ptr<VideoEncoder> video;
    if (o.isVideo()) {
        if (!VideoEncoder::available()) throw std::runtime_error("cannot write a video: no encoder (ffmpeg) found");
        checkWritable(output);
    } else if (o.isSequence()) {
        std::error_code error;
        fs::create_directories(output, error);
        if (!fs::is_directory(output)) throw std::runtime_error("cannot write " + output.string() + ": not a folder");
        checkWritable(output / frameFileName(range.first, times.size()));
    } else {
        checkWritable(output);
    }
    const std::optional<VideoEncoder::Music> music = o.isVideo() ? musicFor(o, home, times[range.first]) : std::nullopt;
    const std::string record =
        o.isVideo() && o.chunk ? formatChunkRecord(chunkRecord(o, scene, home, range, times.size())) : "";

    // The shaders are the viewer's, in the run directory beside this program.
    fs::current_path(home);
    const std::unique_ptr<OffscreenRenderer> renderer =
        openScene(scene, work, {o.width, o.height}, environmentSettingsOf(o.lighting), [&o](Scene& loaded) {
            if (o.variant) applyVariantNamed(*o.variant, loaded);
        });
    Scene& loaded = renderer->getScene();
    loaded.animation.choice = animationChoiceFor(o, loaded, scene, home);
    if (o.lookFrom) {
        const auto vec = [](const std::array<float, 3>& p) { return Vec3{p[0], p[1], p[2]}; };
        const float yfov = static_cast<float>(o.fovDegrees * std::numbers::pi / 180.0);
        renderer->setFixedView(OffscreenRenderer::FixedView{vec(*o.lookFrom), vec(*o.lookAt), yfov});
    }
    renderer->setToneMapping(o.lighting.toneCurve.value_or(defaultToneCurve(scene, home)), o.lighting.exposureEv);
    const fs::path partialVideo = output.string() + ".partial.mp4";
    if (o.isVideo()) {
        video = std::make_unique<VideoEncoder>(partialVideo.string(), o.width, o.height, *o.fps,
                                               static_cast<double>(range.size()) / *o.fps, music, record);
    }

    Progress progress(range.size());
    size_t done = 0;
    for (; done < range.size() && !stopRequested; ++done) {
        const size_t frame = range.first + done;
        std::vector<uint8_t> pixels = renderer->render(static_cast<float>(times[frame]));
        if (video) {
            video->write(pixels);
        } else {
            const fs::path file = o.isSequence() ? output / frameFileName(frame, times.size()) : output;
            writeFileAtomically(file, encodePng({o.width, o.height, 4, std::move(pixels)}));
        }
        if (o.isSequence()) progress.frameDone(done + 1);
    }
    if (video) {
        const bool written = video->finish() && done > 0;
        std::error_code ignored;
        if (written) {
            fs::rename(partialVideo, output);
        } else {
            fs::remove(partialVideo, ignored);
            if (!stopRequested) throw std::runtime_error("the video encoder could not write " + output.string());
        }
    }
    if (stopRequested) {
        std::cerr << "lumenvale-render: interrupted after " << done << " of " << range.size() << " frames"
                  << (video && done > 0 ? "; " + output.string() + " holds them" : "") << "\n";
        return 130;
    }
    return 0;
}

// --join: the chunks in the order of their frames, refused in one line unless they tile the
// sequence; the music from the sequence's first frame on.
int join(const RenderOptions& o)
{
    if (!VideoEncoder::available()) throw std::runtime_error("cannot join: no ffmpeg found");
    std::vector<NamedChunk> chunks;
    for (const std::string& file : o.chunkFiles)
        chunks.push_back(readChunkVideo(file));
    if (const std::optional<std::string> problem = tilingProblem(chunks)) throw std::runtime_error(*problem);
    const fs::path output = fs::absolute(o.output);
    checkWritable(output);
    const ChunkRecord& first = chunks.front().record;
    joinChunkVideos(chunks, musicFor(o, executableDirectory(), first.from), output);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ParsedOptions parsed = parseRenderOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.options) {
        if (auto problem = environmentFileProblem(parsed.options->lighting)) parsed = {std::nullopt, *problem};
    }
    if (!parsed.options) {
        std::cerr << "lumenvale-render: " << parsed.error << "\n"
                  << RENDER_USAGE << " " << LIGHTING_USAGE << "; or " << JOIN_USAGE << "\n";
        return 2;
    }
    installSignalHandlers();
    try {
        RenderOptions& o = *parsed.options;
        // The run moves to the program's folder; the file stays the one the user named.
        if (!o.lighting.environment.empty()) o.lighting.environment = fs::absolute(o.lighting.environment).string();
        return o.join ? join(o) : run(o);
    } catch (const std::exception& e) {
        std::cerr << "lumenvale-render: " << e.what() << "\n";
        return 1;
    }
}
