// lumenvale-import IN OUT.glb: turns a glTF 2.0 file into one the viewer shows in full.
// The file is checked first as the viewer's loader would check it (ImportGate.h); the geometry
// is then prepared by glTF-Transform (prepare.mjs, run with Node.js) and the viewer's own
// conventions are added here; the result is loaded by the viewer's loader before it takes
// OUT's place. Any failure ends with one line and exit status 1, and OUT is left as it was.
// The work runs in a child process: whatever becomes of it, the parent removes the scratch
// folder and the partial output.
#include "FileReferences.h"
#include "ImportGate.h"
#include "Process.h"
#include "SceneLoader.h"
#include "ToolFiles.h"
#include "ViewerConventions.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Exit status when the worker dies of a signal: not a refusal of the file but a fault here.
constexpr int WORKER_FAILED = 70;

// A problem with where the result goes rather than with the input.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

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
    ProcessRun run;
    try {
        run = runProcess({.args = {"node", LUMENVALE_PREPARE_SCRIPT, input, output}, .errors = Redirect::capture()});
    } catch (const std::system_error&) {
        throw std::runtime_error("could not start the geometry step");
    }
    if (run.error != 0) throw std::runtime_error("could not start node (Node.js is needed for the geometry step)");
    if (run.status.code != 0) {
        const std::string line = lastLine(run.errors);
        throw std::runtime_error(line.empty() ? "the geometry step could not read or convert " + input : line);
    }
    std::cerr << run.errors;
}

// A file downloaded from anywhere must not copy the user's other files into the output:
// every buffer and image must sit in the input's folder or below it. Checked before any read.
void refuseReferencesOutside(std::string_view json, const fs::path& input)
{
    if (auto outside = findReferenceOutside(json, input.parent_path()))
        throw std::runtime_error(outside->kind + std::string(" ") + std::to_string(outside->index) + " names \"" +
                                 outside->uri + "\", outside the file's folder");
}

void checkOutputPlace(const fs::path& output)
{
    std::error_code error;
    const fs::file_status status = fs::status(output, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw OutputError(fs::is_directory(status) ? "it is a folder" : "it is not a regular file");
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    if (!fs::is_directory(folder, error)) throw OutputError("its folder " + folder.string() + " does not exist");
}

// The prepared file as the builder continues it; its images stay the encoded bytes they are.
tinygltf::Model readPrepared(const fs::path& prepared)
{
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader([](tinygltf::Image*, int, std::string*, std::string*, int, int, const unsigned char*, int,
                             void*) { return true; },
                          nullptr);
    std::string err, warn;
    if (!loader.LoadBinaryFromFile(&model, &err, &warn, prepared.string()))
        throw std::runtime_error("cannot read the converted file: " + plainReason(err));
    return model;
}

ConventionReport importFile(const fs::path& input, const fs::path& output, const fs::path& partial,
                            const fs::path& scratch)
{
    checkOutputPlace(output);
    const InputFile file = readInputFile(input);
    const fs::path folder = input.parent_path();
    refuseReferencesOutside(file.json, input);
    const Declarations declarations = checkDeclarations(file.json, folder);
    // Compressed geometry is only readable once decoded: such a file is judged after conversion.
    const bool compressed = declarations.compressedGeometry;
    if (!compressed) checkViewable(parseChecked(file, folder));

    const fs::path prepared = scratch / "prepared.glb";
    runPrepare(input.string(), prepared.string());
    if (compressed) checkViewable(parseChecked(readInputFile(prepared), scratch));

    GltfBuilder builder(readPrepared(prepared));
    const ConventionReport report = applyViewerConventions(builder);
    try {
        builder.writeGlb(partial.string());
    } catch (const std::exception&) {
        throw OutputError(std::strerror(errno));
    }
    try {
        SceneLoader().load(partial.string());
    } catch (const std::exception& e) {
        throw std::runtime_error("produced a file the viewer refuses: " + plainReason(e.what()));
    }
    std::error_code error;
    fs::rename(partial, output, error);
    if (error) throw OutputError(error.message());
    return report;
}

// The worker's whole run; its exit status.
int runWorker(const fs::path& input, const fs::path& output, const fs::path& partial, const fs::path& scratch)
{
    try {
        const ConventionReport report = importFile(input, output, partial, scratch);
        std::cout << "Imported " << input.string() << " -> " << output.string() << ":"
                  << (report.addedCamera ? " orbit camera," : "") << (report.addedSun ? " sun," : "")
                  << (report.addedSky ? " sky sphere," : "") << " " << report.animatedNodes << " animated nodes, loop "
                  << report.loopSeconds << " s\n";
        return 0;
    } catch (const OutputError& e) {
        std::cerr << "lumenvale-import: " << output.string() << ": cannot write: " << plainReason(e.what()) << '\n';
    } catch (const std::exception& e) {
        // The geometry step names the file itself.
        const std::string reason = plainReason(e.what());
        const std::string named = input.string();
        const bool hasName = reason.compare(0, named.size() + 1, named + ":") == 0 ||
                             reason.compare(0, named.size() + 1, named + " ") == 0;
        std::cerr << "lumenvale-import: " << (hasName ? reason : named + ": " + reason) << '\n';
    }
    return 1;
}

pid_t worker = 0;
volatile sig_atomic_t interrupted = 0;

// Interrupting the importer stops its worker (and the geometry step under it); the parent
// then cleans up as after any failure.
void stopWorker(int signal)
{
    interrupted = 1;
    if (worker > 0) kill(-worker, signal);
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
    std::optional<TempDir> scratch;
    try {
        scratch.emplace("lumenvale-import");
    } catch (const std::exception& e) {
        std::cerr << "lumenvale-import: " << input.string() << ": " << e.what() << '\n';
        return 1;
    }
    std::cout.flush();
    worker = fork();
    if (worker < 0) {
        std::cerr << "lumenvale-import: " << input.string() << ": cannot start: " << std::strerror(errno) << '\n';
        return 1;
    }
    if (worker == 0) {
        setpgid(0, 0);
        const int status = runWorker(input, output, partial, scratch->path);
        std::cout.flush();
        std::cerr.flush();
        _exit(status); // the scratch folder is the parent's to remove
    }
    setpgid(worker, worker);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        signal(s, stopWorker);
    int status = 0;
    while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
    }
    std::error_code ignored;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    fs::remove(partial, ignored);
    if (interrupted) {
        std::cerr << "lumenvale-import: " << input.string() << ": interrupted; nothing was written\n";
        return 1;
    }
    if (WIFSIGNALED(status)) {
        std::cerr << "lumenvale-import: " << input.string() << ": the import stopped on signal " << WTERMSIG(status)
                  << " (" << strsignal(WTERMSIG(status)) << "); nothing was written\n";
        return WORKER_FAILED;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : WORKER_FAILED;
}
