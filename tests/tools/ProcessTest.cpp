// The one way the tools and tests start programs: what comes back from a run, and where its
// streams, working directory and environment go.
#include "Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison.
std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Both streams are captured by default; the tests then override single fields of the returned
// command, such as its input or working directory.
Command shell(const std::string& script)
{
    return {.args = {"sh", "-c", script}, .output = Redirect::capture(), .errors = Redirect::capture()};
}

// Each test gets an empty folder of its own. The process id in its name keeps test programs that
// run at the same time apart.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::path(::testing::TempDir()) / ("process-" + std::to_string(::getpid()));
        // Clears what an aborted run with the same process id may have left.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_F(ProcessTest, RunsReportWhatEndedThemAndWhatTheyWrote)
{
    // The temporary stream closes at the end of this statement, so the text is on disk before any
    // child reads it.
    std::ofstream(dir / "here.txt") << "in the working directory";
    Command merged = shell("echo out; echo err >&2; echo out again");
    merged.errors = Redirect::asStdout();
    Command inFolder = shell("cat here.txt");
    inFolder.workingDirectory = dir;
    Command replaced = shell("printf %s \"$HOME\"");
    replaced.environment = {"HOME=/replaced"};
    // Far more than a pipe holds, on stderr first: read one stream after the other, it stalls.
    const std::string big(300000, 'x');
    // cat ends only at end of input, so it returns at once with nothing to print only if its stdin
    // is empty.
    Command noStdin = shell("cat");
    noStdin.input = Redirect::null();

    // A program that exits has its status in code and 0 in signal; one that is killed has -1 in
    // code and the signal's number.
    const struct {
        const char* name;
        Command command;
        int code;
        int signal;
        std::string output;
        std::string errors;
    } cases[] = {
        {"exit status passed on", shell("exit 3"), 3, 0, "", ""},
        {"signal reported", shell("kill -TERM $$"), -1, SIGTERM, "", ""},
        {"streams apart", shell("echo out; echo err >&2"), 0, 0, "out\n", "err\n"},
        {"streams merged", merged, 0, 0, "out\nerr\nout again\n", ""},
        {"working directory", inFolder, 0, 0, "in the working directory", ""},
        {"environment replaced", replaced, 0, 0, "/replaced", ""},
        {"both streams full", shell("head -c 300000 /dev/zero | tr '\\0' x >&2; head -c 300000 /dev/zero | tr '\\0' x"),
         0, 0, big, big},
        {"stdin from /dev/null", noStdin, 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessRun run = runProcess(c.command);
        // error tells whether the program could be started at all; a non-zero exit status such as
        // 3 still leaves it at 0.
        EXPECT_EQ(run.error, 0);
        EXPECT_EQ(run.status.code, c.code);
        EXPECT_EQ(run.status.signal, c.signal);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, c.errors);
    }
}

TEST_F(ProcessTest, AProgramThatCannotStartIsReportedNotRun)
{
    // The program itself exists and would succeed, so the failure can only come from the folder.
    Command missingFolder = shell("true");
    missingFolder.workingDirectory = dir / "absent";
    const struct {
        const char* name;
        Command command;
    } cases[] = {
        {"missing on PATH", {.args = {"lumenvale-no-such-program"}}},
        {"missing path", {.args = {(dir / "absent").string()}}},
        {"missing working directory", missingFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessRun run = runProcess(c.command);
        EXPECT_EQ(run.error, ENOENT);
        EXPECT_EQ(run.status.code, -1);
    }
}

TEST_F(ProcessTest, StdinFromADescriptorAndStdoutIntoAFile)
{
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // Six bytes fit in the pipe's buffer, so this write returns although nobody reads yet.
    ASSERT_EQ(write(ends[1], "typed\n", 6), 6);
    // Must come before the run: while a write end is open, cat sees no end of input and runProcess
    // would wait for ever.
    close(ends[1]);
    const fs::path log = dir / "log.txt";
    const ProcessRun run = runProcess({.args = {"sh", "-c", "cat; echo err >&2"},
                                       .input = Redirect::from(ends[0]),
                                       .output = Redirect::toFile(log),
                                       .errors = Redirect::asStdout()});
    close(ends[0]);
    EXPECT_EQ(run.status.code, 0);
    EXPECT_EQ(run.output, "");
    // The shell runs echo only after cat has ended, which fixes the order of the two lines in the
    // shared file.
    EXPECT_EQ(readFile(log), "typed\nerr\n");
}

// A child held open on a pipe we own, so that its group can be looked at while it runs.
TEST_F(ProcessTest, AProcessGroupOfItsOwnOnlyWhenAsked)
{
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "own group" : "our group");
        int ends[2];
        // Close-on-exec matters here: if cat inherited the write end, closing ours would not end
        // its input and the wait below would hang.
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        const Child child = startProcess({.args = {"cat"}, .input = Redirect::from(ends[0]), .ownProcessGroup = own});
        close(ends[0]);
        ASSERT_GT(child.pid, 0);
        // A group leader's group id equals its own pid; otherwise the child stays in the group of
        // the test.
        EXPECT_EQ(getpgid(child.pid), own ? child.pid : getpgrp());
        // Only now may cat finish; closing earlier could let it exit before its group is read.
        close(ends[1]);
        EXPECT_EQ(waitProcess(child.pid).code, 0);
    }
}

} // namespace
