/*
 * Runs other programs through posix_spawnp and can gather what they print. startProcess turns a
 * Command into file actions, attributes, an argument list and an environment, then hands back the
 * pid and the read ends of the captured pipes. runProcess builds on it: it polls those pipes until
 * both are closed, then waits for the child. A program that cannot be started is reported in an
 * error field, while a pipe that cannot be made throws. Whoever calls startProcess directly has to
 * close the descriptors and wait for the pid.
 */
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <string_view>
#include <system_error>

extern char** environ;

namespace {

// An end of -1 is not open, which lets closeIfOpen run on pipes that were never made.
struct Pipe {
    int read = -1;
    int write = -1;
};

// Resets the caller's descriptor as well, so a second call cannot close a number that has since
// been reused.
void closeIfOpen(int& fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

// Close-on-exec, so that no other child inherits either end; the child's own copy is the dup2.
Pipe makePipe()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
    return {ends[0], ends[1]};
}

// The pointers lead into `strings`, which must outlive them unchanged. The closing null is how the
// exec family finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// "PATH=/bin" gives "PATH"; an entry without '=' gives itself whole, as find returns npos.
std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> environmentWith(const std::vector<std::string>& additions)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        bool replaced = false;
        for (const std::string& addition : additions)
            replaced = replaced || nameOf(addition) == nameOf(*entry);
        if (!replaced) env.emplace_back(*entry);
    }
    env.insert(env.end(), additions.begin(), additions.end());
    return env;
}

// Queues the action that sets up `stream` in the child. `pipeEnd` matters for Capture alone, so
// stdin passes -1.
void addRedirect(posix_spawn_file_actions_t* actions, const Redirect& redirect, int stream, int openFlags, int pipeEnd)
{
    switch (redirect.kind) {
    case Redirect::Inherit:
        break;
    case Redirect::Null:
        posix_spawn_file_actions_addopen(actions, stream, "/dev/null", openFlags, 0);
        break;
    case Redirect::Capture:
        posix_spawn_file_actions_adddup2(actions, pipeEnd, stream);
        break;
    case Redirect::File:
        posix_spawn_file_actions_addopen(actions, stream, redirect.file.c_str(), openFlags, 0600);
        break;
    case Redirect::Descriptor:
        posix_spawn_file_actions_adddup2(actions, redirect.fd, stream);
        break;
    case Redirect::AsStdout:
        // File actions run in the order they were added, so stdout must be redirected before this
        // copies it.
        posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, stream);
        break;
    }
}

} // namespace

Child startProcess(const Command& command)
{
    assert(!command.args.empty());
    assert(command.input.kind != Redirect::Capture && command.input.kind != Redirect::AsStdout);
    assert(command.output.kind != Redirect::AsStdout);
    Pipe out, err;
    try {
        if (command.output.kind == Redirect::Capture) out = makePipe();
        if (command.errors.kind == Redirect::Capture) err = makePipe();
    } catch (...) {
        // Only the second makePipe can leave something open here: `err` is then still unset, and
        // `out` may hold a finished pipe.
        closeIfOpen(out.read);
        closeIfOpen(out.write);
        throw;
    }

    constexpr int writeFlags = O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    addRedirect(&actions, command.input, STDIN_FILENO, O_RDONLY, -1);
    addRedirect(&actions, command.output, STDOUT_FILENO, writeFlags, out.write);
    addRedirect(&actions, command.errors, STDERR_FILENO, writeFlags, err.write);
    // After the files are opened, so that their paths mean what they mean to the caller.
    if (!command.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, command.workingDirectory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (command.ownProcessGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group whose id is the child's own pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    // posix_spawnp wants writable char pointers, and `command` is const, hence the copy.
    std::vector<std::string> args = command.args;
    std::vector<char*> argv = pointersTo(args);
    std::vector<std::string> env;
    std::vector<char*> envp;
    if (!command.environment.empty()) {
        env = environmentWith(command.environment);
        envp = pointersTo(env);
    }

    Child child;
    // posix_spawnp returns the error number itself, so errno is not consulted.
    child.error =
        posix_spawnp(&child.pid, argv[0], &actions, &attributes, argv.data(), envp.empty() ? environ : envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends: while one stays open, reading the pipe never reports
    // its end.
    closeIfOpen(out.write);
    closeIfOpen(err.write);
    if (child.error != 0) {
        child.pid = -1;
        closeIfOpen(out.read);
        closeIfOpen(err.read);
        return child;
    }
    child.output = out.read;
    child.errors = err.read;
    return child;
}

ExitStatus waitProcess(pid_t pid, rusage* usage)
{
    int status = 0;
    while (wait4(pid, &status, 0, usage) < 0) {
        if (errno != EINTR) return {};
    }
    if (WIFEXITED(status)) return {WEXITSTATUS(status), 0};
    if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
    // Also what a failed wait returns: code -1 with signal 0, distinct from a death by signal 9,
    // which gives {-1, 9}.
    return {};
}

ProcessRun runProcess(const Command& command)
{
    ProcessRun run;
    Child child = startProcess(command);
    if (child.pid < 0) {
        run.error = child.error;
        return run;
    }
    // Both streams are read as they come: one left full would stall the child.
    int* fds[2] = {&child.output, &child.errors};
    std::string* texts[2] = {&run.output, &run.errors};
    while (child.output >= 0 || child.errors >= 0) {
        pollfd watched[2];
        // Maps a slot of `watched` back to its stream. With only stderr left open, slot 0 holds it
        // and stream[0] is 1.
        int stream[2];
        nfds_t count = 0;
        for (int i = 0; i < 2; ++i) {
            if (*fds[i] < 0) continue;
            watched[count] = {*fds[i], POLLIN, 0};
            stream[count++] = i;
        }
        if (poll(watched, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (nfds_t k = 0; k < count; ++k) {
            // A hang-up sets revents too, without POLLIN; the read then returns 0 and the stream
            // is closed below.
            if (watched[k].revents == 0) continue;
            char chunk[65536];
            const ssize_t n = read(watched[k].fd, chunk, sizeof chunk);
            if (n > 0)
                texts[stream[k]]->append(chunk, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                closeIfOpen(*fds[stream[k]]);
        }
    }
    // Closed before the wait, as poll may have failed with streams open: a child blocked on a full
    // pipe then gets a write error instead of stalling both sides.
    closeIfOpen(child.output);
    closeIfOpen(child.errors);
    run.status = waitProcess(child.pid);
    return run;
}
