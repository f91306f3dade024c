#pragma once

#include "FreeCamera.h"
#include "LightingOptions.h"
#include "QualitySettings.h"

#include <array>
#include <cstdint>
#include <memory>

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
    // run from inside the loop.
    using FrameObserver = void (*)(uint64_t frameNumber);

    explicit Application(AudioEngineStart startAudioEngine = nullptr, FrameObserver frameObserver = nullptr,
                         LightingSettings lighting = {});
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Loads and uploads the scene, starts the music and runs the frame loop until the window
    // is closed. Returns with the GPU idle; throws on failure, after waiting for the GPU.
    void run();

private:
    void startMusic();
    void toggleCameraModeOnF(const std::array<float, 16>& cameraTransform);

    GLFWwindow* window = nullptr;
    std::unique_ptr<VulkanContext> vulkanContext;
    // The memory tier, chosen once from the device; the loader and the resource manager get it.
    QualitySettings quality;
    ma_engine* audioEngine = nullptr; // null when the engine failed to start
    ma_sound* music = nullptr;        // zero-filled storage, initialised only once loaded
    FrameObserver frameObserver = nullptr;
    LightingSettings lighting;
    FreeCamera freeCamera;
    bool freeCameraEnabled = false;
    bool fKeyWasPressed = false;
};

// The program's entry: builds the Application, runs it, and maps any exception to an
// "Error: " line on standard error and -1.
int runViewer(Application::AudioEngineStart startAudioEngine = nullptr,
              Application::FrameObserver frameObserver = nullptr, const LightingSettings& lighting = {});

// The viewer's command line: lighting options only (LIGHTING_USAGE). The showcase keeps ACES
// unless told otherwise. Refusals print one line and the usage, and return 2.
int runViewerFromCommandLine(int argc, char** argv);
