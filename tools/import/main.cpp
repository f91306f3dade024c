// lumenvale-import IN OUT.glb: turns a glTF 2.0 file into one the viewer shows in full.
// The geometry is prepared by glTF-Transform (prepare.mjs, run with Node.js); the viewer's
// own conventions are added here. Any failure ends with a message and exit status 1, and
// OUT is then left as it was.
#include "FileReferences.h"
#include "ToolFiles.h"
#include "ViewerConventions.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The last line the geometry step wrote to its standard error, "" when none.
std::string lastLine(const std::string& text)
{
    const size_t end = text.find_last_not_of("\r\n ");
    if (end == std::string::npos) return "";
    const size_t start = text.find_last_of('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end + 1 - (start == std::string::npos ? 0 : start + 1));
}

// Runs the geometry step. Its own one-line error becomes ours, so that a failure is one line.
void runPrepare(const std::string& input, const std::string& output)
{
    std::vector<std::string> args = {"node", LUMENVALE_PREPARE_SCRIPT, input, output};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int errors[2];
    if (pipe(errors) != 0) throw std::runtime_error("could not start the geometry step");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, errors[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(errors[1]);
    std::string stderrText;
    char chunk[4096];
    for (ssize_t n; spawned == 0 && (n = read(errors[0], chunk, sizeof chunk)) != 0;) {
        if (n > 0)
            stderrText.append(chunk, static_cast<size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(errors[0]);
    if (spawned != 0) throw std::runtime_error("could not start node (Node.js is needed for the geometry step)");
    int status = 0;
    const bool ok = waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) {
        const std::string line = lastLine(stderrText);
        throw std::runtime_error(line.empty() ? "the geometry step could not read or convert " + input : line);
    }
    std::cerr << stderrText;
}

// A file downloaded from anywhere must not copy the user's other files into the output:
// every buffer and image must sit in the input's folder or below it. Checked before any read.
void refuseReferencesOutside(const fs::path& input)
{
    std::ifstream file(input, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    std::string_view json = glbJsonChunk(data, bytes.size());
    if (json.empty()) json = bytes;
    if (auto outside = findReferenceOutside(json, input.parent_path()))
        throw std::runtime_error(input.string() + ": " + outside->kind + " " + std::to_string(outside->index) +
                                 " names \"" + outside->uri + "\", outside the file's folder");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: lumenvale-import IN OUT.glb\n";
        return 1;
    }
    const fs::path input = argv[1], output = argv[2];
    const fs::path partial = output.string() + ".partial";
    try {
        if (!fs::is_regular_file(input)) throw std::runtime_error("no such file: " + input.string());
        refuseReferencesOutside(input);
        TempDir work("lumenvale-import");
        const fs::path prepared = work.path / "prepared.glb";
        runPrepare(input.string(), prepared.string());

        tinygltf::Model model;
        tinygltf::TinyGLTF loader;
        std::string err, warn;
        if (!loader.LoadBinaryFromFile(&model, &err, &warn, prepared.string()))
            throw std::runtime_error("could not read the prepared file: " + err);
        GltfBuilder builder(std::move(model));
        ConventionReport report;
        try {
            report = applyViewerConventions(builder);
        } catch (const std::exception& e) {
            throw std::runtime_error(input.string() + ": " + e.what());
        }
        builder.writeGlb(partial.string());
        fs::rename(partial, output);
        std::cout << "Imported " << input.string() << " -> " << output.string() << ":"
                  << (report.addedCamera ? " orbit camera," : "") << (report.addedSun ? " sun," : "")
                  << (report.addedSky ? " sky sphere," : "") << " " << report.animatedNodes << " animated nodes, loop "
                  << report.loopSeconds << " s\n";
    } catch (const std::exception& e) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        std::cerr << "lumenvale-import: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
