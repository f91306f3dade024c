#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// Programs started without a shell: every argument reaches the program as it is, so a path
// is never quoted and never read as shell syntax.

// Where one of the child's standard streams goes.
struct Redirect {
    enum Kind {
        Inherit,    // the caller's own
        Null,       // /dev/null
        Capture,    // a pipe the caller reads (stdout and stderr)
        File,       // `file`, created or truncated (stdout and stderr)
        Descriptor, // the caller's open `fd` (stdin)
        AsStdout,   // wherever the child's stdout goes (stderr), as a shell's 2>&1
    };
    Kind kind = Inherit;
    std::filesystem::path file;
    int fd = -1;

    static Redirect null() { return {Null, {}, -1}; }
    static Redirect capture() { return {Capture, {}, -1}; }
    static Redirect toFile(const std::filesystem::path& path) { return {File, path, -1}; }
    static Redirect from(int descriptor) { return {Descriptor, {}, descriptor}; }
    static Redirect asStdout() { return {AsStdout, {}, -1}; }
};

// Every member has an initializer, so that designated initializers may leave any out.
struct Command {
    std::vector<std::string> args{};          // args[0] is looked up on PATH unless it holds a '/'
    std::filesystem::path workingDirectory{}; // empty: the caller's; redirected files open from the caller's
    std::vector<std::string> environment{};   // "NAME=value", each replacing the caller's NAME
    Redirect input{};
    Redirect output{};
    Redirect errors{};
    bool ownProcessGroup = false; // a group of its own: a terminal's Ctrl-C does not reach it
};

struct Child {
    pid_t pid = -1;
    int error = 0;   // the errno value that kept it from starting, when pid is -1
    int output = -1; // read ends of captured streams: the caller's to read and close
    int errors = -1;
};

// Starts `command`. A program that cannot be started (missing, not executable, a working
// directory or file that cannot be opened) is reported in `error`; pipes that cannot be made
// throw std::system_error.
Child startProcess(const Command& command);

struct ExitStatus {
    int code = -1;  // the exit status; -1 when it did not exit
    int signal = 0; // the signal that ended it; 0 when none did
};

// Waits for `pid` to end, through interruptions by signals.
ExitStatus waitProcess(pid_t pid, rusage* usage = nullptr);

struct ProcessRun {
    int error = 0; // as Child::error; nothing else is set when it is not 0
    ExitStatus status;
    std::string output; // what it wrote to captured streams
    std::string errors;
};

// Starts `command`, reads its captured streams to their end and waits for it.
ProcessRun runProcess(const Command& command);
