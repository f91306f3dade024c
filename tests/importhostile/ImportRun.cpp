#include "ImportRun.h"

#include "Process.h"
#include "SceneLoader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Text that only a library, a runtime or a stack trace writes: a refusal should speak of the
// file, not of the code that read it.
constexpr const char* engineWords[] = {
    "json.exception",   "parse_error", "[json",     "STB",        "stbi",  "tinygltf", "TinyGLTF",
    "filesystem error", "std::",       "TypeError", "RangeError", "node:", "    at ",  "Error:",
};
constexpr const char* afterCheckWords = "produced a file the viewer refuses";

// Enough of a stream to judge and quote it; a hostile name may be echoed a megabyte long.
constexpr size_t keptBytes = 1 << 20;

void closeIfOpen(int& fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

// The importer in a process group of its own, so that a hang is killed with the node it runs.
Child spawnImporter(const fs::path& importer, const std::string& input, const std::string& output, const fs::path& tmp)
{
    const Child child = startProcess({.args = {importer.string(), input, output},
                                      .environment = {"TMPDIR=" + tmp.string()},
                                      .input = Redirect::null(),
                                      .output = Redirect::capture(),
                                      .errors = Redirect::capture(),
                                      .ownProcessGroup = true});
    if (child.pid < 0)
        throw std::system_error(child.error, std::generic_category(), "posix_spawn " + importer.string());
    // Only our ends poll without blocking; the importer writes as it always does.
    for (const int fd : {child.output, child.errors})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return child;
}

// Whether the child has ended, without reaping it: a zombie keeps its process group's id
// from being reused until its stragglers are killed.
bool hasEnded(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Present in any form, a dangling link included.
bool isPresent(const fs::path& path)
{
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

// What every process of the group holds resident now. Checked while it runs, so that a run
// that balloons is stopped at the bound rather than after it has taken the machine.
long groupResidentKiB(pid_t group)
{
    static const long pageKiB = sysconf(_SC_PAGESIZE) / 1024;
    long total = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t commandEnd = line.rfind(')');
        if (commandEnd == std::string::npos) continue;
        std::istringstream fields(line.substr(commandEnd + 1));
        char state = 0;
        long parent = 0, processGroup = 0;
        if (!(fields >> state >> parent >> processGroup) || processGroup != group) continue;
        std::ifstream statm(entry.path() / "statm");
        long pages = 0, resident = 0;
        if (statm >> pages >> resident) total += resident * pageKiB;
    }
    return total;
}

std::string refusalProblem(const std::string& errors, const std::string& input, const std::string& output, Blame blame)
{
    std::string line = errors;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.empty()) return "refused with nothing on standard error";
    if (line.find_first_of("\r\n") != std::string::npos) return "refused in more than one line";
    const std::string prefix = blame == Blame::Input ? "lumenvale-import: " + input + ": "
                                                     : "lumenvale-import: " + output + ": cannot write: ";
    // The one older form, kept as the extension tests pin it: "<file> requires <extension>, ...".
    const std::string requiresPrefix = "lumenvale-import: " + input + " requires ";
    const bool requiresForm =
        blame == Blame::Input && line.starts_with(requiresPrefix) && line.ends_with(", which is not supported");
    if (!line.starts_with(prefix) && !requiresForm) return "refusal does not begin \"" + prefix + "\"";
    const std::string reason = line.substr(requiresForm ? requiresPrefix.size() : prefix.size());
    if (reason.find_first_not_of(' ') == std::string::npos) return "refusal gives no reason";
    for (const char* word : engineWords) {
        if (reason.find(word) != std::string::npos) return std::string("refusal holds engine text \"") + word + "\"";
    }
    return "";
}

std::string leftoverIn(const fs::path& tmp)
{
    std::error_code error;
    std::string names;
    for (const fs::directory_entry& entry : fs::directory_iterator(tmp, error))
        names += (names.empty() ? "" : ", ") + entry.path().filename().string();
    return names;
}

} // namespace

const char* outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Accepted:
        return "accepted";
    case Outcome::Refused:
        return "refused";
    case Outcome::Crash:
        return "crash";
    case Outcome::Hang:
        return "hang";
    case Outcome::Memory:
        return "memory";
    case Outcome::Unloadable:
        return "unloadable";
    case Outcome::BadlyFormed:
        return "badly-formed";
    case Outcome::Leftover:
        return "leftover";
    }
    return "?";
}

ImportBounds buildBounds()
{
#ifdef LUMENVALE_CAMPAIGN_SANITIZED
    return {60, 0};
#else
    return {10, 2L * 1024 * 1024};
#endif
}

ImportRun runImport(const fs::path& importer, const std::string& input, const std::string& output, const fs::path& tmp,
                    Blame blame, const ImportBounds& bounds)
{
    const bool outputExisted = isPresent(output);
    const Clock::time_point start = Clock::now();
    Child child = spawnImporter(importer, input, output, tmp);
    const pid_t pid = child.pid;

    // Both streams are drained while it runs: a full pipe would stall it and look like a hang.
    std::string streams[2];
    int* fds[2] = {&child.output, &child.errors};
    const Clock::time_point deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounds.seconds));
    bool hung = false, importerEnded = false;
    long ballooned = 0;
    Clock::time_point nextMemoryCheck = start;
    while (!hasEnded(pid) || child.output >= 0 || child.errors >= 0) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            hung = true;
            importerEnded = hasEnded(pid);
            break;
        }
        if (bounds.maxResidentKiB > 0 && now >= nextMemoryCheck) {
            nextMemoryCheck = now + std::chrono::milliseconds(100);
            const long resident = groupResidentKiB(pid);
            if (resident > bounds.maxResidentKiB) {
                ballooned = resident;
                break;
            }
        }
        pollfd watched[2];
        nfds_t count = 0;
        for (int* fd : fds) {
            if (*fd >= 0) watched[count++] = {*fd, POLLIN, 0};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        poll(watched, count, static_cast<int>(std::clamp<long long>(left, 1, 20)));
        for (int i = 0; i < 2; ++i) {
            if (*fds[i] < 0) continue;
            char chunk[65536];
            const ssize_t n = read(*fds[i], chunk, sizeof chunk);
            if (n > 0 && streams[i].size() < keptBytes) streams[i].append(chunk, static_cast<size_t>(n));
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) closeIfOpen(*fds[i]);
        }
    }
    // The whole group goes, hung or not: a child left running would outlive the run.
    kill(-pid, SIGKILL);
    rusage usage{};
    const ExitStatus status = waitProcess(pid, &usage);
    closeIfOpen(child.output);
    closeIfOpen(child.errors);

    ImportRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.errors = streams[1];
    // Linux counts a waited child's own waited children in its peak, the node it runs among them.
    run.peakKiB = usage.ru_maxrss;
    const auto judge = [&run](Outcome outcome, std::string problem) {
        run.outcome = outcome;
        run.problem = std::move(problem);
    };

    if (ballooned > 0) {
        run.status = "killed at " + std::to_string(ballooned / 1024) + " MB";
        run.peakKiB = std::max(run.peakKiB, ballooned);
        judge(Outcome::Memory, "resident memory passed " + std::to_string(bounds.maxResidentKiB / 1024) +
                                   " MB while it ran (" + std::to_string(ballooned / 1024) + " MB)");
        return run;
    }
    if (hung) {
        const std::string bound = std::to_string(static_cast<int>(bounds.seconds)) + " s";
        run.status = "killed after " + bound;
        judge(Outcome::Hang,
              (importerEnded ? "a process it started still ran after " : "still running after ") + bound);
        return run;
    }
    if (status.signal != 0) {
        run.status = "signal " + std::to_string(status.signal);
        judge(Outcome::Crash,
              "killed by signal " + std::to_string(status.signal) + " (" + strsignal(status.signal) + ")");
        return run;
    }
    const int code = status.code;
    run.status = "exit " + std::to_string(code);
    if (code != 0 && code != 1) {
        judge(Outcome::Crash, "exit status " + std::to_string(code));
        return run;
    }
    if (bounds.maxResidentKiB > 0 && run.peakKiB > bounds.maxResidentKiB) {
        judge(Outcome::Memory, "peak resident memory " + std::to_string(run.peakKiB / 1024) + " MB");
        return run;
    }
    if (run.errors.find(afterCheckWords) != std::string::npos) {
        judge(Outcome::Unloadable, "accepted but unloadable: the importer's own after-check refused its output");
        return run;
    }
    const fs::path partial = output + ".partial";
    if (code == 0) {
        try {
            SceneLoader().load(output);
            judge(Outcome::Accepted, "");
        } catch (const std::exception& e) {
            judge(Outcome::Unloadable, std::string("accepted, but the viewer's loader says: ") + e.what());
            return run;
        }
        if (isPresent(partial)) judge(Outcome::Leftover, "left " + partial.string());
    } else {
        std::string problem = refusalProblem(run.errors, input, output, blame);
        if (problem.empty() && !outputExisted && isPresent(output)) problem = "refused but left the output behind";
        if (problem.empty() && isPresent(partial)) problem = "refused but left " + partial.filename().string();
        if (!problem.empty()) {
            judge(Outcome::BadlyFormed, problem);
            return run;
        }
        judge(Outcome::Refused, "");
    }
    const std::string leftover = leftoverIn(tmp);
    if (!leftover.empty()) judge(Outcome::Leftover, "left in its temporary folder: " + leftover);
    return run;
}
