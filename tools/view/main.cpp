// lumenvale-view FILE [options]: looks at any glTF 2.0 file in one command. The file
// is imported into a private run directory (the shipped shaders and music linked in beside it),
// the viewer runs there, and the directory is removed afterwards, after Ctrl-C or a viewer
// error too. The exit status is the importer's when it fails, else the viewer's; the shipped
// showcase is never touched. The options go to the viewer after defaults for a model of the
// user's: the neutral tone curve, which shows a file's colours as authored, the file's first
// animation, the panel shown, and screenshots in the folder the user started from.
#include "ViewerOptions.h"
#include "Process.h"
#include "ToolFiles.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* SCENE_NAME = "scene_full.glb"; // where the viewer looks, under assets/

volatile sig_atomic_t pendingSignal = 0;
volatile pid_t runningChild = 0;

// Ctrl-C reaches the whole foreground group; a kill aimed at us alone is passed on, so the
// child always ends and we always get to clean up.
void forwardSignal(int signal)
{
    pendingSignal = signal;
    if (runningChild > 0) kill(runningChild, signal);
}

void installSignalForwarding()
{
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaction(signal, &action, nullptr);
}

// Runs a program to its end; its exit status, or 128 + the signal that ended it.
int run(const fs::path& program, std::vector<std::string> args, const fs::path& workingDirectory = {})
{
    args.insert(args.begin(), program.string());
    const Child child = startProcess({.args = std::move(args), .workingDirectory = workingDirectory});
    if (child.pid < 0) throw std::runtime_error("could not start " + program.string());
    runningChild = child.pid;
    if (pendingSignal) kill(child.pid, pendingSignal); // arrived between two children
    const ExitStatus status = waitProcess(child.pid);
    runningChild = 0;
    return status.signal != 0 ? 128 + status.signal : status.code;
}

// The shipped shaders and every asset but the showcase, linked rather than copied.
void linkShippedData(const fs::path& tools, const fs::path& runDir)
{
    fs::create_directory_symlink(tools / "shaders", runDir / "shaders");
    fs::create_directory(runDir / "assets");
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(tools / "assets", error)) {
        if (entry.path().filename() != SCENE_NAME)
            fs::create_symlink(entry.path(), runDir / "assets" / entry.path().filename());
    }
}

// The viewer's arguments: the defaults first so that the user's options override them, and
// paths made absolute, since the viewer runs in another folder.
std::vector<std::string> viewerArguments(std::vector<std::string> options)
{
    for (size_t i = 0; i + 1 < options.size(); ++i) {
        if (options[i] == "--environment" || options[i] == "--screenshot-dir")
            options[i + 1] = fs::absolute(options[i + 1]).string();
    }
    options.insert(options.begin(), {"--tone-map", "neutral", "--animation", "first", "--panel", "--screenshot-dir",
                                     fs::current_path().string()});
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> options(argv + std::min(argc, 2), argv + argc);
    const std::string usage =
        std::string("usage: lumenvale-view FILE.gltf|FILE.glb ") + VIEWER_USAGE + " " + LIGHTING_USAGE;
    if (argc < 2 || std::string(argv[1]).empty() || argv[1][0] == '-') {
        std::cerr << usage << "\n";
        return 1;
    }
    // Checked as the viewer would, but before the import rather than after it.
    const ParsedViewerOptions parsed = parseViewerOptions(options);
    if (!parsed.options) {
        std::cerr << "lumenvale-view: " << parsed.error << "\n" << usage << "\n";
        return 2;
    }
    installSignalForwarding();
    try {
        const fs::path tools = executableDirectory();
        TempDir runDir("lumenvale-view");
        linkShippedData(tools, runDir.path);
        const fs::path scene = runDir.path / "assets" / SCENE_NAME;
        const int imported = run(tools / "lumenvale-import", {argv[1], scene.string()});
        if (imported != 0 || pendingSignal) return imported != 0 ? imported : 128 + pendingSignal;
        std::vector<std::string> arguments = viewerArguments(options);
        arguments.insert(arguments.begin(), {"--source", fs::absolute(argv[1]).string()});
        return run(tools / "lumenvale", arguments, runDir.path);
    } catch (const std::exception& e) {
        std::cerr << "lumenvale-view: " << e.what() << '\n';
        return 1;
    }
}
