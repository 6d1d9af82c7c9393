// The end of a process that memory failed before an exception could be
// raised, built into this program from the framework's source (inside the
// library it is hidden): one line on standard error and status 1, with no
// exit-time handler run and no buffered output flushed on the way out.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal.h"
#include "support/files.h"
#include "support/signal_sets.h"

namespace {

using testing_support::TempDir;

int marker_file = -1;

void WriteMarker()
{
    if (write(marker_file, "atexit ran\n", 11) < 0)
        return;
}

// In a child: standard error on `errorFile`, SIGPIPE at its default and
// not blocked, text waiting in standard output's buffer, an exit-time
// handler that writes to `markerFile`; then the fatal end.
[[noreturn]] void EndFatally(int errorFile, int outputFile, int markerFile)
{
    if (!testing_support::DefaultSigpipe())
        _exit(20);
    if (dup2(errorFile, STDERR_FILENO) < 0 || dup2(outputFile, STDOUT_FILENO) < 0)
        _exit(20);
    marker_file = markerFile;
    if (std::atexit(WriteMarker) != 0 || std::fputs("still in the buffer", stdout) < 0)
        _exit(21);
    program_invocation_short_name = const_cast<char *>("launcher");
    rt_fatal("cannot allocate %d bytes", 64);
}

// Runs EndFatally in a child and returns its wait status.
int RunEndFatally(int errorFile, int outputFile, int markerFile)
{
    int status = -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        EndFatally(errorFile, outputFile, markerFile);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << errno;
        return -1;
    }
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        continue;
    return status;
}

int OpenNew(const std::string &path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

TEST(FatalEnd, WritesOneLineAndEndsWithStatusOneRunningNoExitHandler)
{
    TempDir dir;
    const int errorFile = OpenNew(dir / "stderr");
    const int outputFile = OpenNew(dir / "stdout");
    const int markerFile = OpenNew(dir / "marker");
    ASSERT_GE(errorFile, 0);
    ASSERT_GE(outputFile, 0);
    ASSERT_GE(markerFile, 0);

    const int status = RunEndFatally(errorFile, outputFile, markerFile);
    close(errorFile);
    close(outputFile);
    close(markerFile);

    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(testing_support::ReadFile(dir / "stderr"),
              "launcher: fatal: cannot allocate 64 bytes\n");
    EXPECT_EQ(testing_support::ReadFile(dir / "marker"), "") << "an atexit handler ran";
    EXPECT_EQ(testing_support::ReadFile(dir / "stdout"), "") << "standard output was flushed";
}

// The fatal line goes through the same writer as the report: a standard
// error that nobody reads fails the write, and the status is still 1.
TEST(FatalEnd, AStandardErrorThatNobodyReadsStillEndsWithStatusOne)
{
    TempDir dir;
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    const int outputFile = OpenNew(dir / "stdout");
    const int markerFile = OpenNew(dir / "marker");
    ASSERT_GE(outputFile, 0);
    ASSERT_GE(markerFile, 0);

    const int status = RunEndFatally(ends[1], outputFile, markerFile);
    close(ends[1]);
    close(outputFile);
    close(markerFile);

    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace
