/*
 * Runs an interactive Vulkan scene viewer in a GLFW window, with camera modes, a settings panel,
 * dropped files, music and screenshots. The constructor brings up the window, the device context
 * and audio; run() then builds the managers as locals and points `running` at a record of them,
 * which the private methods use, so they need run() to be active. In a frame, queued input becomes
 * actions for apply(), then the camera is placed, the panel is drawn and its changes applied, and
 * the renderer draws last. showScene() builds a complete ShownScene beside the current one, and
 * upload() makes or remakes its device side. The device must be idle before a renderer or its
 * resources are replaced, so openFile() and showVariant() wait first.
 */
#include "Application.h"

#include "AnimationChoice.h"
#include "BufferManager.h"
#include "CommandManager.h"
#include "DebugView.h"
#include "DroppedFiles.h"
#include "FrameTiming.h"
#include "ImageManager.h"
#include "MaterialVariants.h"
#include "OverlayRenderer.h"
#include "PanelInput.h"
#include "PlaybackClock.h"
#include "PostProcessor.h"
#include "QualitySettings.h"
#include "Renderer.h"
#include "ResourceManager.h"
#include "SceneAnimator.h"
#include "SceneLoader.h"
#include "ScenePick.h"
#include "ScenePlacement.h"
#include "Screenshot.h"
#include "Swapchain.h"
#include "ToolFiles.h"
#include "ViewerPanel.h"
#include "VulkanContext.h"
#include "WindowEvents.h"

#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <imgui.h>
#include <miniaudio.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The window cannot be resized, so these two also serve as the fixed size for the aspect ratio,
// picking, orbiting and the panel layout.
constexpr int WINDOW_WIDTH = 1920;
constexpr int WINDOW_HEIGHT = 1080;
// Both asset paths are relative to the working directory. A missing scene ends run() with an
// exception, while missing music only prints a line.
constexpr const char* SCENE_PATH = "assets/scene_full.glb";
constexpr const char* MUSIC_PATH = "assets/soundtrack_2.mp3";
// This list and TONE_CURVE_NAMES run in parallel: the panel shows a name and hands back its index,
// which picks the curve here. An entry added to one needs its partner at the same position in the
// other.
constexpr ToneCurve TONE_CURVES[] = {ToneCurve::Aces, ToneCurve::Neutral, ToneCurve::Agx, ToneCurve::Linear};
constexpr const char* TONE_CURVE_NAMES[] = {"ACES", "PBR Neutral", "AgX", "Linear (clip)"};

// The libraries call these through C function pointers, so the signatures must match theirs,
// including the variadic tail of the ALSA handler.
extern "C" void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
extern "C" void ignoreJackMessage(const char*) {}

// Probing a machine without a sound card, miniaudio's backends make ALSA print a few dozen
// "ALSA lib ..." lines and JACK a few more; our own message says what matters. The handlers
// are global to each library, which miniaudio opens again by the same name, so they are set
// here and the handles kept.
void silenceAudioLibraries()
{
    // Where the library is not installed dlopen gives null and the block is skipped; a missing
    // symbol is skipped the same way.
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
        using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        if (auto set = reinterpret_cast<int (*)(ErrorHandler)>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(ignoreAlsaMessage);
    }
    if (void* jack = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL)) {
        for (const char* setter : {"jack_set_error_function", "jack_set_info_function"})
            if (auto set = reinterpret_cast<void (*)(void (*)(const char*))>(dlsym(jack, setter)))
                set(ignoreJackMessage);
    }
}

bool startDefaultAudioEngine(ma_engine* engine)
{
    const ma_engine_config config = ma_engine_config_init();
    return ma_engine_init(&config, engine) == MA_SUCCESS;
}

std::array<float, 3> cameraPosition(const Mat4& cameraTransform)
{
    // Elements 12 to 14 are the translation of a 4x4 matrix stored column by column.
    return {cameraTransform[12], cameraTransform[13], cameraTransform[14]};
}

// Tests slow the loop down to see what happens between two frames.
std::chrono::milliseconds frameDelayForTests()
{
    const char* text = std::getenv("LUMENVALE_FRAME_DELAY_MS");
    if (!text) return std::chrono::milliseconds(0);
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be a number from 1 to 60000, or there is no delay: "250" gives 250 ms,
    // while "250ms", an empty text, "-5" and "70000" give 0. A number too large for long is
    // clamped by strtol and so fails the range check too.
    return std::chrono::milliseconds(end != text && *end == '\0' && value > 0 && value <= 60000 ? value : 0);
}

// Gathers what the panel tells about a file. The loader serves the whole run, so its extensions,
// warnings and ignored items are read right after the load they belong to.
PanelFacts factsOf(const std::string& path, const Scene& scene, const SceneLoader& loader)
{
    PanelFacts facts;
    facts.file = path;
    size_t triangles = 0;
    // Counts each primitive once, however many instances draw it. Indices come in threes, so 36 of
    // them make 12 triangles.
    for (const MeshPrimitive& primitive : scene.primitives)
        triangles += primitive.indexCount / 3;
    facts.counts = {{"nodes", scene.nodes.size()},         {"primitives", scene.primitives.size()},
                    {"instances", scene.instances.size()}, {"triangles", triangles},
                    {"vertices", scene.vertices.size()},   {"materials", scene.materials.size()},
                    {"textures", scene.textures.size()},   {"lights", scene.lights.size()},
                    {"cameras", scene.cameras.size()},     {"animations", fileAnimations(scene).size()},
                    {"skins", scene.skins.size()}};
    facts.extensions = loader.extensionsUsed();
    for (const SceneLoader::PrimitiveWarning& warning : loader.warnings()) {
        // One line per primitive, with its reasons appended after the colon, as in "mesh 2
        // primitive 0:" followed by each reason and a space between them.
        std::string line =
            "mesh " + std::to_string(warning.mesh) + " primitive " + std::to_string(warning.primitive) + ":";
        for (const std::string& reason : warning.reasons)
            line += " " + reason;
        facts.warnings.push_back(line);
    }
    facts.ignored = loader.ignored();
    return facts;
}

} // namespace

// A loaded scene with everything the device holds for it: replaced whole when a file is
// dropped. Members go in reverse: the renderer before the resources it draws from.
struct Application::ShownScene {
    std::unique_ptr<Scene> scene;
    std::unique_ptr<ResourceManager> resources;
    std::unique_ptr<Renderer> renderer;
    PanelFacts facts;
    // Made anew with each scene, so nothing it keeps carries over from one file to the next.
    SceneAnimator animator;
};

// The managers run() builds, and what the frame loop keeps between frames.
struct Application::Running {
    SceneLoader& loader;
    CommandManager& commands;
    BufferManager& buffers;
    ImageManager& images;
    Swapchain& swapchain;
    PostProcessor& post;
    OverlayRenderer& overlay;
    // Holds the scene on show. The record is declared after the managers in run(), so this scene
    // is destroyed before the managers its renderer refers to.
    std::unique_ptr<ShownScene> shown;
    // Turns the GLFW time into scene time, with pausing and stepping; openFile() replaces it so
    // that a new file starts from the beginning.
    PlaybackClock clock;
    PanelInput panelInput;
    FrameTimeHistory frameTimes;
    // Kept here and not only in the ResourceManager, because upload() builds a new manager and has
    // to hand it the current view.
    DebugView debugView = DebugView::Off;
    std::optional<TempDir> dropFolder; // the importer's output for dropped files
    // Goes up on every attempt, failed ones included, so an output name is not used twice in a
    // run.
    uint32_t drops = 0;
    std::string lastProblem; // why the last dropped file did not open
};

// A failure of the window or the device is fatal and throws, but a failure of the audio engine
// only prints a line and leaves the viewer silent.
Application::Application(AudioEngineStart startAudioEngine, FrameObserver frameObserver_, ViewerOptions options_)
    : frameObserver(frameObserver_),
      options(std::move(options_))
{
    glfwInit();
    try {
        // Vulkan draws to the window, so GLFW must not create the OpenGL context it makes by
        // default.
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_TRUE);
        window = glfwCreateWindow(WINDOW_WIDTH, WINDOW_HEIGHT, "Lumenvale", nullptr, nullptr);
        if (!window) {
            throw std::runtime_error("Failed to create GLFW window");
        }
        glfwFocusWindow(window);

        vulkanContext = std::make_unique<VulkanContext>(window);
        quality = qualityForDeviceMemory(vulkanContext->getDeviceLocalMemorySize());
    } catch (...) {
        // The destructor does not run for a half-built object: release the window here.
        vulkanContext.reset();
        if (window) glfwDestroyWindow(window);
        glfwTerminate();
        throw;
    }

    // Has to come before the engine starts, since it is the start that probes the sound backends
    // and makes them print.
    silenceAudioLibraries();
    audioEngine = static_cast<ma_engine*>(std::calloc(1, sizeof(ma_engine)));
    // A null argument selects the default start. When the start fails the storage is freed and the
    // pointer cleared, and that null is what startMusic() and the destructor test.
    if (!(startAudioEngine ? startAudioEngine : startDefaultAudioEngine)(audioEngine)) {
        std::cerr << "Failed to initialize audio engine" << std::endl;
        std::free(audioEngine);
        audioEngine = nullptr;
    }
    music = static_cast<ma_sound*>(std::calloc(1, sizeof(ma_sound)));
    panelShown = options.panel;
}

Application::~Application()
{
    // The sound is attached to the engine, so it is taken down first.
    if (music) {
        ma_sound_uninit(music);
        std::free(music);
    }
    if (audioEngine) {
        ma_engine_uninit(audioEngine);
        std::free(audioEngine);
    }
    glfwDestroyWindow(window);
    glfwTerminate();
    vulkanContext.reset();
}

void Application::startMusic()
{
    if (!audioEngine || !music) return;
    // The stream flag has the file decoded piece by piece during playback instead of whole at load
    // time. A failure is not fatal: the scene runs without music.
    if (ma_sound_init_from_file(audioEngine, MUSIC_PATH, MA_SOUND_FLAG_STREAM, nullptr, nullptr, music) != MA_SUCCESS) {
        std::cerr << "Failed to load music file (" << MUSIC_PATH << ")" << std::endl;
        return;
    }
    ma_sound_set_looping(music, MA_TRUE);
    ma_sound_start(music);
}

// Reads a scene, settles its animation and uploads it, without touching the one on show; the
// caller installs the result. It throws when the file cannot be used, and what was built so far is
// then released with the unique_ptr.
std::unique_ptr<Application::ShownScene> Application::showScene(const std::string& path, const std::string& animation)
{
    Running& r = *running;
    auto shown = std::make_unique<ShownScene>();
    shown->scene = r.loader.load(path);
    Scene& scene = *shown->scene;
    // "first" takes the default choice and has no refusal here, which is why dropped files use it.
    // Other text must resolve against this file's animations, or the whole load fails with the
    // resolver's message.
    if (animation == "first") {
        scene.animation.choice = defaultAnimationChoice(scene, false);
    } else {
        std::string error;
        const std::optional<AnimationChoice> choice = resolveAnimationChoice(animation, scene, error);
        if (!choice) throw std::runtime_error(error);
        scene.animation.choice = *choice;
    }
    shown->facts = factsOf(path, scene, r.loader);
    upload(*shown);
    return shown;
}

// The scene's records to the device, with the renderer that draws from them; the old ones, if
// any, go first (the device must be idle).
void Application::upload(ShownScene& shown)
{
    Running& r = *running;
    // The renderer holds a reference to the resources, so it must be gone before they are
    // replaced.
    shown.renderer.reset();
    // The assignment destroys the previous manager, so it is gone by the time uploadScene() runs
    // for the new one.
    shown.resources = std::make_unique<ResourceManager>(*vulkanContext, r.commands, r.buffers, r.images, quality);
    shown.resources->uploadScene(*shown.scene, environmentSettingsOf(options.lighting));
    // A new manager knows nothing of the view picked in the panel, so it is set again after each
    // upload.
    shown.resources->setDebugView(r.debugView);
    shown.renderer = std::make_unique<Renderer>(*vulkanContext, *shown.resources, r.commands, r.swapchain, r.images,
                                                r.buffers, r.post);
}

// Goes through import, load, upload and swap in that order. The steps that can reject a file come
// before the swap, so a rejected file leaves the old scene, camera and clock as they were.
bool Application::openFile(const fs::path& file)
{
    if (!running) throw std::logic_error("openFile needs the viewer running");
    Running& r = *running;
    // Created with the first drop and reused by later ones, so a run without drops makes no
    // folder.
    if (!r.dropFolder) r.dropFolder.emplace("lumenvale-drop");
    // Each import writes a file of its own: the scene on show may have been read from the last one.
    const fs::path output = r.dropFolder->path / ("dropped-" + std::to_string(++r.drops) + ".glb");
    const DroppedImport imported = importDroppedFile(file, importerPath, output);
    if (!imported.error.empty()) {
        std::cerr << imported.error << std::endl;
        // Kept for the panel, which shows it until a later file opens.
        r.lastProblem = imported.error;
        return false;
    }
    std::unique_ptr<ShownScene> next;
    try {
        // The old scene stays drawable until the new one is complete.
        vulkanContext->getDevice().waitIdle();
        next = showScene(imported.scene.string(), "first");
    } catch (const std::exception& e) {
        r.lastProblem = "lumenvale: " + file.string() + ": " + e.what();
        std::cerr << r.lastProblem << std::endl;
        return false;
    }
    // Captures belong to the old renderer, so the one still in flight must be waited for and
    // written before the swap destroys that renderer.
    saveScreenshots(true);
    // The swap destroys the old renderer and resources, so no submitted work may still be using
    // them.
    vulkanContext->getDevice().waitIdle();
    r.shown = std::move(next);
    // showScene() recorded the path of the converted copy; the panel should name the file the user
    // dropped.
    r.shown->facts.file = file.string();
    std::error_code ignored;
    fs::remove(output, ignored); // read whole into memory by now
    shownPath = file.string();
    r.lastProblem.clear();
    // An orbit was framed on the previous model, so the new scene starts from its own camera.
    cameraMode = CameraMode::Path;
    // Taken after the load, so the time spent importing and uploading does not count as playback.
    r.clock = PlaybackClock(glfwGetTime());
    std::cout << "Opened " << shownPath << std::endl;
    reportAnimation();
    reportVariant();
    return true;
}

void Application::toggleFreeCamera()
{
    Scene& scene = *running->shown->scene;
    if (cameraMode != CameraMode::Free) {
        // Remembered so that the second press returns to the path or the orbit, whichever was
        // active.
        modeBeforeFree = cameraMode;
        cameraMode = CameraMode::Free;
        // Starts the flight where the current camera stands. The disabled cursor is hidden and
        // unbounded, so looking around does not stop at the window's edge.
        freeCamera.position = cameraPosition(scene.camera.transform);
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
        std::cout << "Free Camera: ENABLED (WASD=move, Mouse=look, Shift=sprint, F=toggle)" << std::endl;
    } else {
        cameraMode = modeBeforeFree;
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
        std::cout << "Free Camera: DISABLED (cinematic path active)" << std::endl;
    }
}

// The first drag, wheel or double click takes the view from the path, framed on the model
// as the path saw it.
void Application::leavePathForOrbit()
{
    // Every drag and wheel step passes through here, so an orbit already under way must return
    // early or it would be framed afresh each time.
    if (cameraMode == CameraMode::Orbit) return;
    const Scene& scene = *running->shown->scene;
    const WorldBounds bounds = modelBounds(scene);
    // The cast comes before the division: as integers 1920 / 1080 would be 1, not about 1.78.
    orbit.frame(bounds.min, bounds.max, scene.camera.transform, scene.camera.yfov,
                static_cast<float>(WINDOW_WIDTH) / WINDOW_HEIGHT);
    cameraMode = CameraMode::Orbit;
    reportCamera();
}

// C: the file's cameras in order, then the orbit camera, then round again.
void Application::stepCamera()
{
    Scene& scene = *running->shown->scene;
    const size_t count = scene.cameras.size();
    // Leaving free flight gives the cursor back first; the step then goes on from the file camera
    // followed before.
    if (cameraMode == CameraMode::Free) {
        glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
        cameraMode = CameraMode::Path;
    }
    // With three cameras the round is 0, 1, 2, orbit, 0. A file without cameras has nothing to
    // return to, so the orbit stays.
    if (cameraMode == CameraMode::Orbit) {
        if (count == 0) return;
        followCamera(scene, 0);
        cameraMode = CameraMode::Path;
    } else if (scene.followedCamera < 0 || static_cast<size_t>(scene.followedCamera) + 1 >= count) {
        // Returns at once because leavePathForOrbit() has already reported the camera.
        leavePathForOrbit();
        return;
    } else {
        followCamera(scene, static_cast<size_t>(scene.followedCamera) + 1);
    }
    reportCamera();
}

// R: back on the cinematic path, the camera an animated path moves when the file has one.
void Application::followPath()
{
    Scene& scene = *running->shown->scene;
    // A negative result means the file has no path camera; the camera followed so far is then
    // kept.
    if (const int32_t path = pathCamera(scene); path >= 0) followCamera(scene, static_cast<size_t>(path));
    if (cameraMode == CameraMode::Free) glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    cameraMode = CameraMode::Path;
    reportCamera();
}

// Prints nothing when the view is not an orbit and the followed index names no camera in the file.
void Application::reportCamera() const
{
    const Scene& scene = *running->shown->scene;
    if (cameraMode == CameraMode::Orbit) {
        std::cout << "Camera: orbit" << std::endl;
    } else if (scene.followedCamera >= 0 && static_cast<size_t>(scene.followedCamera) < scene.cameras.size()) {
        const FileCamera& camera = scene.cameras[static_cast<size_t>(scene.followedCamera)];
        std::cout << "Camera: " << (camera.onPath ? "cinematic path" : camera.name) << std::endl;
    }
}

// The clock is left alone, so the chosen animation takes over at the current scene time and does
// not restart.
void Application::stepAnimation(bool forward)
{
    Scene& scene = *running->shown->scene;
    const size_t count = fileAnimations(scene).size();
    scene.animation.choice =
        forward ? nextAnimation(scene.animation.choice, count) : previousAnimation(scene.animation.choice, count);
    reportAnimation();
}

// V: the file's material variants in order, then its own materials, then round again. The
// scene's records go to the device again whole, as for a new file: the variant moves
// primitives between the opaque and blended lists and changes their rays' opacity.
void Application::stepVariant()
{
    const MaterialVariants& variants = running->shown->scene->materialVariants;
    const auto count = static_cast<int32_t>(variants.names.size());
    // Index -1 stands for the file's own materials. With two variants the presses go -1, 0, 1, -1;
    // with none the key does nothing.
    if (count > 0) showVariant(variants.applied + 1 < count ? variants.applied + 1 : -1);
}

// Changes the materials in the scene held in memory first, since upload() reads its records from
// there. The wait is needed because upload() destroys the renderer and resources that frames in
// flight may use.
void Application::showVariant(int32_t variant)
{
    applyMaterialVariant(*running->shown->scene, variant);
    vulkanContext->getDevice().waitIdle();
    upload(*running->shown);
    reportVariant();
}

// The window's title names the variant on show; the file's own materials leave it plain.
void Application::reportVariant() const
{
    const MaterialVariants& variants = running->shown->scene->materialVariants;
    if (variants.applied < 0 || static_cast<size_t>(variants.applied) >= variants.names.size()) {
        glfwSetWindowTitle(window, "Lumenvale");
        if (!variants.names.empty()) std::cout << "Variant: the file's own materials" << std::endl;
        return;
    }
    const std::string& name = variants.names[static_cast<size_t>(variants.applied)];
    glfwSetWindowTitle(window, ("Lumenvale: " + name).c_str());
    std::cout << "Variant: " << name << std::endl;
}

void Application::reportAnimation() const
{
    const Scene& scene = *running->shown->scene;
    const AnimationChoice choice = scene.animation.choice;
    const size_t count = fileAnimations(scene).size();
    // "All" carries no index, so it must be tested before the optional is read. A file without
    // animations prints nothing here.
    if (choice.isAll()) {
        if (count > 0) std::cout << "Animation: all" << std::endl;
    } else {
        // Indices count from 0 and the message from 1: index 0 in a file of three prints "1 of 3".
        std::cout << "Animation: " << animationChoiceName(scene, choice) << " (" << *choice.animation + 1 << " of "
                  << count << ")" << std::endl;
    }
}

// Carries out one action; run() calls it for the frame's input before the camera is placed, and
// drawPanel() sends its pause button through it so that key and button print the same line.
void Application::apply(const ViewerAction& action, double now)
{
    // Looked up again for every action, because an earlier one in the same frame may have opened a
    // file and replaced the scene.
    Running& r = *running;
    Scene& scene = *r.shown->scene;
    switch (action.type) {
    case ViewerActionType::ToggleFreeCamera:
        toggleFreeCamera();
        break;
    case ViewerActionType::CinematicCamera:
        followPath();
        break;
    case ViewerActionType::NextCamera:
        stepCamera();
        break;
    case ViewerActionType::NextVariant:
        stepVariant();
        break;
    case ViewerActionType::NextAnimation:
    case ViewerActionType::PreviousAnimation:
        stepAnimation(action.type == ViewerActionType::NextAnimation);
        break;
    case ViewerActionType::TogglePause:
        r.clock.togglePause(now);
        if (r.clock.paused()) {
            std::cout << "Playback: paused at " << r.clock.time(now) << " s" << std::endl;
        } else {
            std::cout << "Playback: playing" << std::endl;
        }
        break;
    case ViewerActionType::StepBackward:
    case ViewerActionType::StepForward:
        if (action.type == ViewerActionType::StepForward ? r.clock.stepForward() : r.clock.stepBackward())
            std::cout << "Playback: paused at " << r.clock.time(now) << " s" << std::endl;
        break;
    case ViewerActionType::Screenshot:
        // Only a request: run() passes it to the next drawFrame(), so the picture includes
        // whatever this frame's other actions changed.
        screenshotAsked = true;
        break;
    case ViewerActionType::TogglePanel:
        panelShown = !panelShown;
        break;
    case ViewerActionType::PrintHelp:
        std::cout << "Keys:" << std::endl;
        for (const std::string& line : keyHelpLines())
            std::cout << "  " << line << std::endl;
        break;
    case ViewerActionType::Orbit:
        leavePathForOrbit();
        orbit.orbit(action.dx, action.dy, WINDOW_WIDTH);
        break;
    case ViewerActionType::Pan:
        leavePathForOrbit();
        orbit.pan(action.dx, action.dy, WINDOW_HEIGHT);
        break;
    case ViewerActionType::Dolly:
        leavePathForOrbit();
        orbit.dolly(action.dy);
        break;
    case ViewerActionType::Focus: {
        // The transform is still the one placed for the previous frame, which is the picture the
        // user clicked on. A ray that hits nothing leaves the view unchanged.
        const PickRay ray =
            cameraRay(scene.camera.transform, scene.camera.yfov, static_cast<float>(WINDOW_WIDTH) / WINDOW_HEIGHT,
                      {static_cast<float>(action.x), static_cast<float>(action.y)},
                      {static_cast<float>(WINDOW_WIDTH), static_cast<float>(WINDOW_HEIGHT)});
        if (const std::optional<PickHit> hit = pickNearest(scene, ray)) {
            // Entering the orbit frames the whole model, so it comes first and the picked point is
            // set after it.
            leavePathForOrbit();
            orbit.setFocus(hit->point);
        }
        break;
    }
    // A successful open destroys the scene that `scene` refers to, so nothing in this case may use
    // that reference afterwards.
    case ViewerActionType::OpenFiles:
        // One scene at a time: of several files dropped together, the first that opens stays.
        for (const std::string& path : action.paths)
            if (openFile(path)) break;
        break;
    }
}

// Sets the camera transform for this frame, from which the renderer and the next frame's picking
// work.
void Application::placeCamera(float sceneTime, float deltaTime)
{
    ShownScene& shown = *running->shown;
    Scene& scene = *shown.scene;
    // Free flight returns before the animator runs, so the transform set here is not overwritten
    // by a camera animation.
    if (cameraMode == CameraMode::Free) {
        FreeCameraInput held = input.freeCameraInput();
        glfwGetCursorPos(window, &held.cursorX, &held.cursorY);
        freeCamera.applyInput(freeCameraMouse, held, deltaTime);
        scene.camera.transform = freeCamera.getTransform();
        return;
    }
    // The animator runs in orbit mode as well, so the model keeps moving; the orbit's transform is
    // written after it and so wins over an animated camera.
    shown.animator.update(scene, sceneTime);
    if (cameraMode == CameraMode::Orbit) scene.camera.transform = orbit.transform();
}

// Works in two halves: it copies the current settings into a PanelState, then applies the changes
// the panel hands back. Each change is optional, and an unset one leaves its setting alone. It
// needs an ImGui frame begun by run().
void Application::drawPanel()
{
    Running& r = *running;
    Scene& scene = *r.shown->scene;
    const double now = glfwGetTime();

    PanelState state;
    state.problem = r.lastProblem;
    for (const AnimationEntry& entry : fileAnimations(scene))
        state.animations.push_back(entry.name);
    const AnimationChoice choice = scene.animation.choice;
    // The panel uses -1 for "all animations", and the change it returns follows the same rule.
    state.animation = choice.isAll() ? -1 : static_cast<int>(*choice.animation);
    // Playing all, or an index beyond the list, falls back on the scene's overall duration.
    state.duration = choice.isAll() || *choice.animation >= state.animations.size()
                         ? scene.animation.duration
                         : fileAnimations(scene)[*choice.animation].duration;
    // Where in its loop the animation is, as the slider sets it.
    const double time = r.clock.time(now);
    // With a 4 s animation and the clock at 10 s the slider stands at 2 s. A duration of 0 skips
    // fmod, which has no result for a zero divisor.
    state.time = static_cast<float>(state.duration > 0.0f ? std::fmod(time, state.duration) : time);
    state.paused = r.clock.paused();
    for (const FileCamera& camera : scene.cameras)
        state.cameras.push_back(camera.onPath ? "Cinematic path" : camera.name);
    state.cameras.emplace_back("Orbit");
    // The orbit entry comes after the file's cameras, so its index equals their count: with three
    // cameras it is 3. A scene that follows no camera shows it too.
    state.camera = cameraMode == CameraMode::Orbit || scene.followedCamera < 0 ? static_cast<int>(scene.cameras.size())
                                                                               : scene.followedCamera;
    state.environment =
        options.lighting.environment.empty() ? "the scene's own sky, or the studio" : options.lighting.environment;
    state.environmentRotation = options.lighting.environmentRotationDegrees;
    state.environmentIntensity = options.lighting.environmentIntensity;
    for (const char* name : TONE_CURVE_NAMES)
        state.toneCurves.emplace_back(name);
    const ToneCurve curve = options.lighting.toneCurve.value_or(ToneCurve::Aces);
    for (size_t i = 0; i < std::size(TONE_CURVES); ++i)
        if (TONE_CURVES[i] == curve) state.toneCurve = static_cast<int>(i);
    state.exposure = options.lighting.exposureEv;
    for (DebugView view : DEBUG_VIEWS)
        state.debugViews.emplace_back(debugViewLabel(view));
    // The enum value serves as an index, while a change comes back as an index into DEBUG_VIEWS,
    // so that list must keep the order of the enum.
    state.debugView = static_cast<int>(r.debugView);
    state.variants = scene.materialVariants.names;
    state.variant = scene.materialVariants.applied;
    for (const std::string& line : keyHelpLines())
        state.keys.push_back(line);

    const PanelChanges changes = drawViewerPanel(r.shown->facts, state, r.frameTimes, WINDOW_HEIGHT);
    if (changes.animation) {
        scene.animation.choice = *changes.animation < 0 ? AnimationChoice::all()
                                                        : AnimationChoice::one(static_cast<size_t>(*changes.animation));
        reportAnimation();
    }
    if (changes.togglePause) apply({ViewerActionType::TogglePause}, now);
    // The slider gives a position within one loop, and the clock is set to that value: moved to 3
    // s, a clock that stood at 10 s goes to 3 s.
    if (changes.time) r.clock.setTime(*changes.time, now);
    if (changes.camera) {
        if (static_cast<size_t>(*changes.camera) >= scene.cameras.size()) {
            leavePathForOrbit();
        } else {
            followCamera(scene, static_cast<size_t>(*changes.camera));
            if (cameraMode == CameraMode::Free) glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
            cameraMode = CameraMode::Path;
            reportCamera();
        }
    }
    // Stored in the options as well as sent to the device, because upload() reads them again for
    // the next file or variant.
    if (changes.environmentRotation || changes.environmentIntensity) {
        if (changes.environmentRotation) options.lighting.environmentRotationDegrees = *changes.environmentRotation;
        if (changes.environmentIntensity) options.lighting.environmentIntensity = *changes.environmentIntensity;
        r.shown->resources->retuneEnvironment(options.lighting.environmentRotationDegrees,
                                              options.lighting.environmentIntensity);
    }
    if (changes.toneCurve || changes.exposure) {
        if (changes.toneCurve) options.lighting.toneCurve = TONE_CURVES[*changes.toneCurve];
        if (changes.exposure) options.lighting.exposureEv = *changes.exposure;
        // The post processor lives for the whole run, so unlike the environment this needs no
        // repeat when the scene is replaced.
        r.post.setToneMapping(options.lighting.toneCurve.value_or(ToneCurve::Aces), options.lighting.exposureEv);
    }
    // Rebuilds the renderer and resources in the middle of this function. The Scene object itself
    // stays, and the lines below reach the resources through r.shown again, so they get the new
    // ones.
    if (changes.variant) showVariant(*changes.variant);
    if (changes.debugView) {
        r.debugView = DEBUG_VIEWS[static_cast<size_t>(*changes.debugView)];
        r.shown->resources->setDebugView(r.debugView);
        r.post.setDebugView(r.debugView);
    }
}

// Writes every capture that has finished; with `wait`, the one still in flight too.
void Application::saveScreenshots(bool wait)
{
    while (std::optional<CapturedFrame> frame = running->shown->renderer->takeCapture(wait)) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        const fs::path folder = options.screenshotDirectory.empty() ? fs::current_path() : options.screenshotDirectory;
        fs::path path = folder / screenshotFileName(local);
        // Two in one second: the earlier one stays.
        for (int k = 2; fs::exists(path); ++k)
            path = folder / (path.stem().string().substr(0, 24) + "-" + std::to_string(k) + ".png");
        // A picture that cannot be written costs one line on standard error, not the run.
        try {
            writeCapturedFrame(*frame, path);
            std::cout << "Screenshot: " << fs::absolute(path).string() << std::endl;
        } catch (const std::exception& e) {
            std::cerr << "lumenvale: " << e.what() << std::endl;
        }
        // Waiting is for the first capture taken; after that the loop takes only what is ready and
        // ends.
        wait = false;
    }
}

// Builds the managers in order of need, loads the scene and loops until the window closes. Both
// ways out wait for the device before the locals are destroyed.
void Application::run()
{
    // Locals live for the whole run and are destroyed in reverse order of construction.
    SceneLoader sceneLoader(quality);
    CommandManager commandManager(*vulkanContext);
    BufferManager bufferManager(*vulkanContext, commandManager);
    ImageManager imageManager(*vulkanContext, commandManager, bufferManager);
    Swapchain swapchain(*vulkanContext, window);
    PostProcessor postProcessor(*vulkanContext, swapchain, imageManager, bufferManager);
    postProcessor.setToneMapping(options.lighting.toneCurve.value_or(ToneCurve::Aces), options.lighting.exposureEv);

    // The panel's library keeps one context for the process; nothing of it is saved to disk.
    struct PanelContext {
        PanelContext()
        {
            ImGui::CreateContext();
            ImGui::GetIO().IniFilename = nullptr;
        }
        ~PanelContext() { ImGui::DestroyContext(); }
    } panelContext;
    // Declared after the panel context because it takes the font atlas from it, and so destroyed
    // before that context goes.
    OverlayRenderer overlay(*vulkanContext, imageManager, bufferManager, swapchain.getImageFormat(),
                            *ImGui::GetIO().Fonts);
    // A path given through setImporter() is kept.
    if (importerPath.empty()) importerPath = executableDirectory() / "lumenvale-import";

    // The values follow the order of the members in Running. The scene is null and the clock a
    // placeholder until the load below is done.
    Running state{sceneLoader,
                  commandManager,
                  bufferManager,
                  imageManager,
                  swapchain,
                  postProcessor,
                  overlay,
                  nullptr,
                  PlaybackClock(0.0),
                  {},
                  {},
                  DebugView::Off,
                  std::nullopt,
                  0,
                  {}};
    running = &state;
    WindowEvents windowEvents(window, events);
    try {
        const std::string scenePath = SCENE_PATH;
        if (!std::filesystem::exists(scenePath)) {
            throw std::runtime_error("Scene file not found: " + scenePath);
        }
        state.shown = showScene(scenePath, options.animation);
        // The scene is read from SCENE_PATH either way; the source option only changes the name
        // shown.
        shownPath = options.source.empty() ? scenePath : options.source;
        state.shown->facts.file = shownPath;

        startMusic();

        // Read after the load and shared by the clock, the statistics and the pacer, so loading
        // counts neither as playback nor as a slow first frame.
        const double startTime = glfwGetTime();
        state.clock = PlaybackClock(startTime);
        double lastFrameTime = startTime;
        FrameStatistics statistics(startTime);
        FramePacer pacer(startTime);
        uint64_t framesDrawn = 0;
        freeCamera.position = cameraPosition(state.shown->scene->camera.transform);
        const std::chrono::milliseconds frameDelay = frameDelayForTests();

        std::cout << "[Render] Entering render loop..." << std::endl;
        reportAnimation();
        reportVariant();
        while (!glfwWindowShouldClose(window)) {
            glfwPollEvents();
            const double now = glfwGetTime();
            const double deltaTime = now - lastFrameTime;
            if (const int64_t sleepUs = pacer.sleepFor(now); sleepUs > 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
                // The time is read again because the sleep has passed since `now`, and the pacer
                // should know when the frame really began.
                pacer.frameStarted(glfwGetTime());
            } else {
                pacer.frameStarted(now);
            }
            lastFrameTime = now; // before the sleep: the next interval includes it

            const std::vector<InputEvent> frameEvents = events.drain();
            const ImGuiIO& io = ImGui::GetIO();
            // ImGui settles its capture flags in NewFrame(), so these are from the last frame that
            // drew the panel. With the panel hidden they would be stale, hence the test of
            // panelShown.
            const ViewerInputState inputState{cameraMode == CameraMode::Free, state.clock.paused(),
                                              panelShown && io.WantCaptureMouse, panelShown && io.WantCaptureKeyboard};
            for (const ViewerAction& action : input.frame(frameEvents, inputState))
                apply(action, now);

            const float sceneTime = static_cast<float>(state.clock.time(now));
            placeCamera(sceneTime, static_cast<float>(deltaTime));

            FrameOptions frame;
            if (panelShown) {
                // Input has to reach ImGui before NewFrame(), which is where it is taken in.
                state.panelInput.feed(frameEvents, deltaTime, WINDOW_WIDTH, WINDOW_HEIGHT);
                ImGui::NewFrame();
                drawPanel();
                ImGui::Render();
                frame.overlay = &overlay;
                frame.overlayDrawData = ImGui::GetDrawData();
            }
            ShownScene& shown = *state.shown; // the panel may not replace it, but a drop may have
            // Decided here, after actions and panel, since either may have given the scene a new
            // renderer.
            frame.capture = screenshotAsked && shown.renderer->canCapture();
            if (screenshotAsked && !frame.capture)
                std::cerr << "lumenvale: this display cannot be captured" << std::endl;
            // Cleared even when the capture was refused, so one key press prints the message once
            // and not on every frame.
            screenshotAsked = false;
            shown.renderer->drawFrame(*shown.scene, sceneTime, frame);
            saveScreenshots(false);
            ++framesDrawn;
            state.frameTimes.add(static_cast<float>(deltaTime * 1000.0));
            // Runs after the draw and while `running` is set, so the observer may call openFile().
            if (frameObserver) frameObserver(*this, framesDrawn);

            if (auto line = statistics.frameDone(now, deltaTime)) {
                std::cout << *line << std::endl;
            }
            if (frameDelay.count() > 0) std::this_thread::sleep_for(frameDelay);
        }
        vulkanContext->getDevice().waitIdle();
        // With the device idle a capture in flight has finished, so there is no need to ask for a
        // wait. It must happen while `running` is still set, since saveScreenshots() reaches the
        // renderer through it.
        saveScreenshots(false);
        running = nullptr;
    } catch (...) {
        // The record it points to is a local of this function and is about to go.
        running = nullptr;
        // Frames in flight may still use what the unwinding is about to destroy.
        try {
            vulkanContext->getDevice().waitIdle();
        } catch (...) {
            // The original error is the one worth reporting.
        }
        throw;
    }
}

int runViewer(Application::AudioEngineStart startAudioEngine, Application::FrameObserver frameObserver,
              const ViewerOptions& options)
{
    try {
        // Lives inside the try, so the window and audio are already torn down when the error is
        // printed.
        Application app(startAudioEngine, frameObserver, options);
        app.run();
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
        return -1;
    }
    return 0;
}

int runViewerFromCommandLine(int argc, char** argv)
{
    // Skips the program's name in argv[0]. A refusal returns before any window or device is
    // created.
    const ParsedViewerOptions parsed = parseViewerOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << "lumenvale: " << parsed.error << "\nusage: lumenvale " << VIEWER_USAGE << " " << LIGHTING_USAGE
                  << std::endl;
        return 2;
    }
    // The two nulls choose the default audio start and no frame observer.
    return runViewer(nullptr, nullptr, *parsed.options);
}
