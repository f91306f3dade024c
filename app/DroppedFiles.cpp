/*
 * Checks a dropped file, runs the importer on it as a child process and turns the outcome into
 * either a scene path or one line of error text. The checks run from cheapest to dearest, and the
 * first that fails decides the message.
 */
#include "DroppedFiles.h"

#include "Process.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The importer says what went wrong in its last line; whatever else it wrote is detail.
std::string lastLine(const std::string& text)
{
    // For "a\nbad file\r\n", end lands on the final "e", the search back from there finds the
    // newline at 1, and the result is "bad file". Text of nothing but blanks gives an empty
    // string.
    const size_t end = text.find_last_not_of("\r\n \t");
    if (end == std::string::npos) return {};
    const size_t newline = text.rfind('\n', end);
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    return text.substr(start, end + 1 - start);
}

} // namespace

bool isSceneFileName(const fs::path& file)
{
    std::string extension = file.extension().string();
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".gltf" || extension == ".glb";
}

DroppedImport importDroppedFile(const fs::path& file, const fs::path& importer, const fs::path& output)
{
    const std::string name = file.string();
    if (!isSceneFileName(file)) return {{}, "lumenvale: " + name + ": not a .gltf or .glb file"};
    std::error_code error;
    // With the error_code overload a failed lookup yields false instead of throwing, so an
    // unreadable path gets this message too.
    if (!fs::is_regular_file(file, error)) return {{}, "lumenvale: " + name + ": no such file"};

    const ProcessRun run = runProcess({.args = {importer.string(), name, output.string()},
                                       .input = Redirect::null(),
                                       .output = Redirect::capture(),
                                       .errors = Redirect::capture()});
    // The start error is tested before the exit code, which means something only if the importer
    // ran.
    if (run.error != 0)
        return {{},
                "lumenvale: could not start " + importer.string() + ": " + std::generic_category().message(run.error)};
    if (run.status.code != 0) {
        std::string line = lastLine(run.errors);
        if (line.empty()) line = "lumenvale: " + name + ": the import failed";
        return {{}, line};
    }
    return {output, {}};
}
