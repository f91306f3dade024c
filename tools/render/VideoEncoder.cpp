/*
 * Makes videos by running ffmpeg as a child process and feeding it frames through a pipe. The
 * constructor builds the command and starts it, write pushes one frame at a time, and finish
 * closes the pipe, waits for the exit and keeps the result; the destructor calls finish if nobody
 * did. Each child's messages go to a temporary log, which write quotes when ffmpeg stops and
 * audioSeconds reads as ffprobe's answer.
 */
#include "VideoEncoder.h"

#include "Process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

// Fixed notation with nine decimals, since a stream's default of six significant digits would
// round rates and long times.
std::string number(double value)
{
    std::ostringstream text;
    text.precision(9);
    text << std::fixed << value;
    return text.str();
}

// Runs `args` in a new process group with stdin from `stdinFd` (or /dev/null when -1) and
// stdout and stderr into `logPath`. Returns the pid, or -1.
pid_t spawn(std::vector<std::string> args, int stdinFd, const std::string& logPath)
{
    return startProcess({.args = std::move(args),
                         .input = stdinFd >= 0 ? Redirect::from(stdinFd) : Redirect::null(),
                         .output = Redirect::toFile(logPath),
                         .errors = Redirect::asStdout(),
                         .ownProcessGroup = true})
        .pid;
}

bool waitFor(pid_t pid) { return waitProcess(pid).code == 0; }

std::string temporaryLog()
{
    char name[] = "/tmp/lumenvale-ffmpeg-XXXXXX";
    const int fd = mkstemp(name);
    // mkstemp has created the file and filled in its name; the child is given the path, so this
    // descriptor is not needed.
    if (fd >= 0) close(fd);
    return name;
}

std::string readAll(const std::string& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

} // namespace

bool VideoEncoder::available()
{
    const std::string log = temporaryLog();
    const pid_t pid = spawn({"ffmpeg", "-hide_banner", "-version"}, -1, log);
    const bool ok = pid > 0 && waitFor(pid);
    std::remove(log.c_str());
    return ok;
}

std::optional<double> VideoEncoder::audioSeconds(const std::string& file)
{
    const std::string log = temporaryLog();
    const pid_t pid =
        spawn({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file}, -1, log);
    const bool ok = pid > 0 && waitFor(pid);
    const std::string text = readAll(log);
    std::remove(log.c_str());
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // Messages and the answer share the log, so text that does not begin with a number means no
    // length. The newline after the number is ignored.
    if (!ok || end == text.c_str() || !(seconds > 0.0)) return std::nullopt;
    return seconds;
}

std::vector<std::string> VideoEncoder::musicArguments(const Music& music)
{
    // The music loops as in the viewer; the looped stream is trimmed to start at the clip's
    // position, which also holds across the loop point.
    const std::string trim = "[1:a]atrim=start=" + number(music.startSeconds) + ",asetpts=PTS-STARTPTS[a]";
    // -stream_loop acts on the input that follows it, so it must stand before -i. The loop has no
    // end, so -shortest stops the output with the video.
    return {"-stream_loop", "-1",  "-i",   music.file, "-filter_complex", trim, "-map", "0:v:0", "-map", "[a]",
            "-c:a",         "aac", "-b:a", "192k",     "-shortest"};
}

VideoEncoder::VideoEncoder(const std::string& path, uint32_t width, uint32_t height, double fps, double durationSeconds,
                           const std::optional<Music>& music, const std::string& comment)
    : log(temporaryLog())
{
    // Raw frames carry no header, so format, size and rate must be told before the pipe is named
    // as input 0. Music must come next to be input 1, which its filter refers to.
    std::vector<std::string> args = {
        "ffmpeg",     "-hide_banner", "-nostdin", "-loglevel",
        "error",      "-y",           "-f",       "rawvideo",
        "-pix_fmt",   "rgba",         "-s",       std::to_string(width) + "x" + std::to_string(height),
        "-framerate", number(fps),    "-i",       "pipe:0"};
    if (music) {
        const std::vector<std::string> laid = musicArguments(*music);
        args.insert(args.end(), laid.begin(), laid.end());
    }
    if (!comment.empty()) args.insert(args.end(), {"-metadata", "comment=" + comment});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p", "-t",
                             number(durationSeconds), "-movflags", "+faststart", "-f", "mp4", path});
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("cannot start ffmpeg: no pipe");
    // If ffmpeg inherited this write end, it would hold its own input open, never see the end of
    // the frames, and finish would wait forever.
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    pid = spawn(args, fds[0], log);
    close(fds[0]);
    // The destructor does not run when a constructor throws, so the pipe and log are released
    // here.
    if (pid < 0) {
        close(fds[1]);
        std::remove(log.c_str());
        throw std::runtime_error("cannot write a video: ffmpeg could not be started");
    }
    input = fds[1];
}

VideoEncoder::~VideoEncoder()
{
    finish();
    std::remove(log.c_str());
}

void VideoEncoder::write(const std::vector<uint8_t>& rgba)
{
    size_t done = 0;
    // The pipe may take only part of a frame, so the rest is offered again from `done`.
    while (done < rgba.size()) {
        const ssize_t n = ::write(input, rgba.data() + done, rgba.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Waiting for ffmpeg to exit first means its last messages are in the log before it is
            // read.
            finish();
            std::string message = readAll(log);
            while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
                message.pop_back();
            const size_t lastLine = message.find_last_of('\n');
            throw std::runtime_error("the video encoder stopped: " +
                                     (lastLine == std::string::npos ? message : message.substr(lastLine + 1)));
        }
        done += static_cast<size_t>(n);
    }
}

bool VideoEncoder::finish()
{
    if (!finished) {
        // Later calls return the stored result, as the process can be waited for only once.
        finished = true;
        // Closing comes before waiting: ffmpeg finishes the file only when its input ends.
        if (input >= 0) close(input);
        input = -1;
        succeeded = pid > 0 && waitFor(pid);
    }
    return succeeded;
}
