/*
 * Opens a window, a Vulkan context and an audio engine, then loads one scene and draws it until
 * the window is closed. The constructor derives the quality tier from device memory, and run()
 * passes it to the loader and the resource manager. In the loop, one clock reading per frame feeds
 * the pacer, the animation and the statistics, and the F key decides whether the animator or the
 * free camera drives the scene. Audio is optional: its failures are printed and the viewer goes on
 * in silence. The free functions at the end turn failures into exit codes, 2 for a refused command
 * line and -1 for an exception.
 */
#include "Application.h"

#include "BufferManager.h"
#include "CommandManager.h"
#include "FrameTiming.h"
#include "ImageManager.h"
#include "PostProcessor.h"
#include "QualitySettings.h"
#include "Renderer.h"
#include "ResourceManager.h"
#include "SceneAnimator.h"
#include "SceneLoader.h"
#include "Swapchain.h"
#include "VulkanContext.h"

#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <miniaudio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int WINDOW_WIDTH = 1920;
constexpr int WINDOW_HEIGHT = 1080;
constexpr const char* SCENE_PATH = "assets/scene_full.glb";
constexpr const char* MUSIC_PATH = "assets/soundtrack_2.mp3";

// The signature, variadic tail included, has to match the callback type the library calls through.
extern "C" void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
extern "C" void ignoreJackMessage(const char*) {}

// Probing a machine without a sound card, miniaudio's backends make ALSA print a few dozen
// "ALSA lib ..." lines and JACK a few more; our own message says what matters. The handlers
// are global to each library, which miniaudio opens again by the same name, so they are set
// here and the handles kept.
void silenceAudioLibraries()
{
    // Loaded at run time rather than linked, so a machine without the library simply skips its
    // block.
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
        using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
        if (auto set = reinterpret_cast<int (*)(ErrorHandler)>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(ignoreAlsaMessage);
    }
    if (void* jack = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL)) {
        // Each setter is looked up on its own, so a library that exports just one of them is still
        // quietened by that one.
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

// The matrix is column-major with the translation in its last column, elements 12 to 14, the same
// layout FreeCamera::getTransform() writes.
std::array<float, 3> cameraPosition(const std::array<float, 16>& cameraTransform)
{
    return {cameraTransform[12], cameraTransform[13], cameraTransform[14]};
}

} // namespace

Application::Application(AudioEngineStart startAudioEngine, FrameObserver frameObserver_, LightingSettings lighting_)
    : frameObserver(frameObserver_),
      lighting(std::move(lighting_))
{
    glfwInit();
    try {
        // Vulkan does the presenting, so GLFW must not create an OpenGL context for the window.
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_TRUE);
        window = glfwCreateWindow(WINDOW_WIDTH, WINDOW_HEIGHT, "Lumenvale", nullptr, nullptr);
        // A glfwInit() that failed also ends up here, because GLFW then returns no window.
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

    // Has to come before the engine starts, since starting it is what probes the backends.
    silenceAudioLibraries();
    audioEngine = static_cast<ma_engine*>(std::calloc(1, sizeof(ma_engine)));
    // A null argument selects the default start. On failure the storage is freed and the pointer
    // cleared, which is how startMusic() and the destructor know there is no engine.
    if (!(startAudioEngine ? startAudioEngine : startDefaultAudioEngine)(audioEngine)) {
        std::cerr << "Failed to initialize audio engine" << std::endl;
        std::free(audioEngine);
        audioEngine = nullptr;
    }
    music = static_cast<ma_sound*>(std::calloc(1, sizeof(ma_sound)));
}

Application::~Application()
{
    // The sound is attached to the engine, so it is torn down first.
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
    // Streaming decodes the file piece by piece during playback instead of holding the whole track
    // decoded in memory.
    if (ma_sound_init_from_file(audioEngine, MUSIC_PATH, MA_SOUND_FLAG_STREAM, nullptr, nullptr, music) != MA_SUCCESS) {
        std::cerr << "Failed to load music file (" << MUSIC_PATH << ")" << std::endl;
        return;
    }
    ma_sound_set_looping(music, MA_TRUE);
    ma_sound_start(music);
}

void Application::toggleCameraModeOnF(const std::array<float, 16>& cameraTransform)
{
    const bool pressed = glfwGetKey(window, GLFW_KEY_F) == GLFW_PRESS;
    // Reacts to the press, not to the key being down: F held for three frames toggles on the first
    // and is ignored on the other two.
    if (pressed && !fKeyWasPressed) {
        freeCameraEnabled = !freeCameraEnabled;
        if (freeCameraEnabled) {
            // Only the position is taken over. Yaw and pitch keep their own values, so the view
            // can turn at the moment of switching even though it does not move.
            freeCamera.position = cameraPosition(cameraTransform);
            // A disabled cursor is hidden and no longer stops at the screen edge, so the mouse can
            // keep turning the view.
            glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
            std::cout << "Free Camera: ENABLED (WASD=move, Mouse=look, Shift=sprint, F=toggle)" << std::endl;
        } else {
            glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
            std::cout << "Free Camera: DISABLED (cinematic path active)" << std::endl;
        }
    }
    fKeyWasPressed = pressed;
}

void Application::run()
{
    // Locals live for the whole run and are destroyed in reverse order of construction.
    SceneLoader sceneLoader(quality);
    // The order follows the dependencies: each object takes references to ones built above it, and
    // so is destroyed before them.
    CommandManager commandManager(*vulkanContext);
    BufferManager bufferManager(*vulkanContext, commandManager);
    ImageManager imageManager(*vulkanContext, commandManager, bufferManager);
    ResourceManager resourceManager(*vulkanContext, commandManager, bufferManager, imageManager, quality);
    Swapchain swapchain(*vulkanContext, window);
    PostProcessor postProcessor(*vulkanContext, swapchain, imageManager, bufferManager);
    postProcessor.setToneMapping(lighting.toneCurve.value_or(ToneCurve::Aces), lighting.exposureEv);
    Renderer renderer(*vulkanContext, resourceManager, commandManager, swapchain, imageManager, bufferManager,
                      postProcessor);

    // Declared outside the try, like the managers, so that it still exists while the handler waits
    // for the GPU. What is declared inside the try is already gone by then.
    std::unique_ptr<Scene> scene;
    try {
        const std::string scenePath = SCENE_PATH;
        if (!std::filesystem::exists(scenePath)) {
            throw std::runtime_error("Scene file not found: " + scenePath);
        }
        scene = sceneLoader.load(scenePath);
        resourceManager.uploadScene(*scene, environmentSettingsOf(lighting));

        startMusic();

        SceneAnimator animator;
        // The clock is read after loading and uploading; otherwise the load time would count as
        // animation time and the scene would start part-way through.
        const double startTime = glfwGetTime();
        double lastFrameTime = startTime;
        FrameStatistics statistics(startTime);
        FramePacer pacer(startTime);
        uint64_t framesDrawn = 0;
        freeCamera.position = cameraPosition(scene->camera.transform);

        std::cout << "[Render] Entering render loop..." << std::endl;
        while (!glfwWindowShouldClose(window)) {
            glfwPollEvents();
            const double now = glfwGetTime();
            const double deltaTime = now - lastFrameTime;
            if (const int64_t sleepUs = pacer.sleepFor(now); sleepUs > 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
                // The clock is read again because a sleep can overrun; the pacer needs the moment
                // it really ended.
                pacer.frameStarted(glfwGetTime());
            } else {
                pacer.frameStarted(now);
            }
            lastFrameTime = now; // before the sleep: the next interval includes it

            toggleCameraModeOnF(scene->camera.transform);

            const float animationTime = static_cast<float>(now - startTime);
            // The animator is not called while the free camera flies, but animationTime runs on.
            // Left at 20 s and resumed at 30 s, the animator is handed 30, not 20.
            if (freeCameraEnabled) {
                freeCamera.update(window, static_cast<float>(deltaTime));
                scene->camera.transform = freeCamera.getTransform();
            } else {
                animator.update(*scene, animationTime);
            }

            renderer.drawFrame(*scene, animationTime);
            ++framesDrawn;
            if (frameObserver) frameObserver(framesDrawn);

            if (auto line = statistics.frameDone(now, deltaTime)) {
                std::cout << *line << std::endl;
            }
        }
        // Closing the window can leave submitted frames unfinished, and the locals they use are
        // destroyed on return.
        vulkanContext->getDevice().waitIdle();
    } catch (...) {
        // Frames in flight may still use what the unwinding is about to destroy.
        try {
            vulkanContext->getDevice().waitIdle();
        } catch (...) {
            // The original error is the one worth reporting.
        }
        // The inner handler has ended by now, so this rethrows the original exception and not one
        // from waitIdle().
        throw;
    }
}

int runViewer(Application::AudioEngineStart startAudioEngine, Application::FrameObserver frameObserver,
              const LightingSettings& lighting)
{
    try {
        // Built inside the try, so start-up failures are reported the same way as those from
        // run().
        Application app(startAudioEngine, frameObserver, lighting);
        app.run();
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << std::endl;
        return -1;
    }
    return 0;
}

int runViewerFromCommandLine(int argc, char** argv)
{
    ParsedLighting parsed = parseLightingOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.settings) {
        // A file problem replaces the parsed result, so a bad option and a missing file share the
        // refusal below, before any window opens.
        if (auto problem = environmentFileProblem(*parsed.settings)) parsed = {std::nullopt, *problem};
    }
    if (!parsed.settings) {
        std::cerr << "lumenvale: " << parsed.error << "\nusage: lumenvale " << LIGHTING_USAGE << std::endl;
        return 2;
    }
    return runViewer(nullptr, nullptr, *parsed.settings);
}
