#pragma once

#include "FreeCamera.h"
#include "InputEvents.h"
#include "OrbitCamera.h"
#include "QualitySettings.h"
#include "ViewerInput.h"
#include "ViewerOptions.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct GLFWwindow;
struct ma_engine;
struct ma_sound;
class VulkanContext;

// The viewer: one window, one GPU context, one scene drawn every frame until the window
// is closed. Construction brings up the window, the GPU and audio; run() does the rest.
class Application {
public:
    // Starts the audio engine in the storage given; false when it could not start.
    // Tests swap it to exercise a machine without sound.
    using AudioEngineStart = bool (*)(ma_engine*);

    // Called after each drawn frame with the frame's number (from 1). Tests use it to end a
    // run from inside the loop, or to drop files on it.
    using FrameObserver = void (*)(Application& application, uint64_t frameNumber);

    explicit Application(AudioEngineStart startAudioEngine = nullptr, FrameObserver frameObserver = nullptr,
                         ViewerOptions options = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Loads and uploads the scene, starts the music and runs the frame loop until the window
    // is closed. Returns with the GPU idle; throws on failure, after waiting for the GPU.
    void run();

    // What a file dropped on the window does, while run() runs: the importer converts it and
    // it replaces the scene, whose device memory goes. A file that fails leaves the scene as it
    // is and prints one line. True when the scene was replaced.
    bool openFile(const std::filesystem::path& file);

    // The file the viewer shows.
    const std::string& scenePath() const { return shownPath; }

    // lumenvale-import, beside the viewer unless set.
    void setImporter(std::filesystem::path importer) { importerPath = std::move(importer); }

private:
    struct Running;
    struct ShownScene;

    void startMusic();
    std::unique_ptr<ShownScene> showScene(const std::string& path, const std::string& animation);
    void upload(ShownScene& shown);
    void frameStarted(double now, double deltaTime);
    void apply(const ViewerAction& action, double now);
    void toggleFreeCamera();
    void leavePathForOrbit();
    void stepCamera();
    void followPath();
    void stepAnimation(bool forward);
    void stepVariant();
    void showVariant(int32_t variant);
    void reportVariant() const;
    void reportAnimation() const;
    void reportCamera() const;
    void placeCamera(float sceneTime, float deltaTime);
    void drawPanel();
    void saveScreenshots(bool wait);

    GLFWwindow* window = nullptr;
    std::unique_ptr<VulkanContext> vulkanContext;
    // The memory tier, chosen once from the device; the loader and the resource manager get it.
    QualitySettings quality;
    ma_engine* audioEngine = nullptr; // null when the engine failed to start
    ma_sound* music = nullptr;        // zero-filled storage, initialised only once loaded
    FrameObserver frameObserver = nullptr;
    ViewerOptions options;
    std::filesystem::path importerPath;
    std::string shownPath;

    InputQueue events;
    ViewerInput input;
    FreeCamera freeCamera;
    MouseState freeCameraMouse;
    OrbitCamera orbit;
    enum class CameraMode { Path, Orbit, Free } cameraMode = CameraMode::Path;
    CameraMode modeBeforeFree = CameraMode::Path;
    bool panelShown = false;
    bool screenshotAsked = false;
    Running* running = nullptr; // what run() has built, while it runs
};

// The program's entry: builds the Application, runs it, and maps any exception to an
// "Error: " line on standard error and -1.
int runViewer(Application::AudioEngineStart startAudioEngine = nullptr,
              Application::FrameObserver frameObserver = nullptr, const ViewerOptions& options = {});

// The viewer's command line (VIEWER_USAGE, LIGHTING_USAGE). The showcase keeps ACES and
// every animation unless told otherwise. Refusals print one line and the usage, and return 2.
int runViewerFromCommandLine(int argc, char** argv);
