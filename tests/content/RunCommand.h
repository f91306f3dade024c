#pragma once

#include "Process.h"

#include <string>
#include <utility>
#include <vector>

// Runs a program with its arguments, no shell between; its standard output and exit status
// (-1 when it did not exit, or could not be started).
struct CommandResult {
    int status = -1;
    std::string output;
};

// Where the program's standard error goes: the test's own, or into `output` after its
// standard output as it comes.
enum class StandardError { Shown, InOutput };

inline CommandResult runCommand(std::vector<std::string> args, StandardError errors = StandardError::Shown,
                                std::vector<std::string> environment = {})
{
    const ProcessRun run =
        runProcess({.args = std::move(args),
                    .environment = std::move(environment),
                    .output = Redirect::capture(),
                    .errors = errors == StandardError::InOutput ? Redirect::asStdout() : Redirect{}});
    return {run.status.code, run.output};
}
