// lumenvale-inspect FILE [--time T]...
// Loads FILE with the viewer's SceneLoader and prints what it made of it as one JSON
// document; each --time adds the animated state at that time, with the world-space bounds of
// every skinned or morphed instance, and "ignored" names what the file uses that the viewer does
// not read (each also one warning line on stderr). Exit 1 when the file is
// refused (with the loader's message), 2 on bad arguments.
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "SceneAnimator.h"
#include "SceneJson.h"
#include "SceneLoader.h"

namespace {

int usage()
{
    std::cerr << "usage: lumenvale-inspect FILE [--time T]...\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string path;
    std::vector<float> times;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--time") {
            if (i + 1 >= argc) {
                return usage();
            }
            const char* text = argv[++i];
            char* end = nullptr;
            errno = 0;
            float t = std::strtof(text, &end);
            if (end == text || *end != '\0' || errno != 0) {
                return usage();
            }
            times.push_back(t);
        } else if (path.empty() && !arg.empty() && arg[0] != '-') {
            path = arg;
        } else {
            return usage();
        }
    }
    if (path.empty()) {
        return usage();
    }

    try {
        SceneLoader loader;
        std::unique_ptr<Scene> scene = loader.load(path);
        nlohmann::json out = sceneToJson(*scene, loader.warnings());
        out["ignored"] = loader.ignored();
        for (const std::string& part : loader.ignored()) {
            std::cerr << "Warning: " << path << ": the viewer ignores " << part << "\n";
        }
        nlohmann::json frames = nlohmann::json::array();
        SceneAnimator animator;
        for (float t : times) {
            animator.update(*scene, t);
            frames.push_back(animatedStateToJson(*scene, t));
        }
        out["frames"] = frames;
        std::cout << out.dump(2) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "Error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
