#pragma once

#include <filesystem>
#include <string>

// One run of lumenvale-import judged by the promise it makes about every run: accepted
// (status 0 and an output the viewer loads) or refused in one line (status 1, nothing
// written). Anything else is a defect of one of the remaining kinds.
enum class Outcome { Accepted, Refused, Crash, Hang, Memory, Unloadable, BadlyFormed, Leftover };
inline constexpr int outcomeCount = 8;

const char* outcomeName(Outcome outcome);
inline bool isDefect(Outcome outcome) { return outcome != Outcome::Accepted && outcome != Outcome::Refused; }

// Which file a refusal must name: the input, or the output with "cannot write".
enum class Blame { Input, Output };

struct ImportBounds {
    double seconds = 10;
    long maxResidentKiB = 2L * 1024 * 1024; // 0: unbounded (the sanitizers inflate it)
};

// The bounds of this build: the sanitizer build runs everything several times slower.
ImportBounds buildBounds();

struct ImportRun {
    Outcome outcome = Outcome::Crash;
    std::string status;  // "exit 1", "signal 11", "killed after 10 s"
    std::string errors;  // the importer's standard error
    std::string problem; // why the run is a defect, "" when it is not
    double seconds = 0;
    long peakKiB = 0; // the importer's and its children's peak resident memory
};

// Runs `importer input output` in a process group of its own, with TMPDIR set to `tmp`
// (an empty folder), and judges it. The paths are passed exactly as given.
ImportRun runImport(const std::filesystem::path& importer, const std::string& input, const std::string& output,
                    const std::filesystem::path& tmp, Blame blame, const ImportBounds& bounds);
