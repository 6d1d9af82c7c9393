// The launcher's one line on standard error stays one line, and drives no
// terminal, when the names in it hold a newline, a C1 control or bytes that
// are no UTF-8: here the program's own name (its argv[0]) and the name of the
// application folder, whose Frameworks folder lacks the shell plug-in. And a
// report that nobody reads does not change how the launcher ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "process.h"
#include "support/signal_sets.h"

namespace {

using e2e::TempDir;

// The launcher copied into `folder` as `program`, with the framework library
// but no shell plug-in, run with `beforeExec` (when set) and standard error
// in `stderrPath` (when set); returns its wait status and checks that it
// started nothing.
int RunWithoutPlugin(const TempDir &root, const std::string &folder, const std::string &program,
                     const std::string &stderrPath, std::function<void()> beforeExec = nullptr)
{
    TempDir record;
    e2e::CopyFile(e2e::LauncherPath(), folder + "/" + program);
    e2e::CopyFile(e2e::FrameworkLibraryPath(), folder + "/Frameworks/libframework.so");

    e2e::ProcessOptions options;
    options.argv = {folder + "/" + program};
    options.workingDir = root.path();
    options.stderrPath = stderrPath;
    options.setEnv = {"PATH=" LAUNCHER_SOURCE_DIR "/tests/e2e/stub:/usr/bin:/bin",
                      "E2E_JAVA_RECORD=" + record.path()};
    options.beforeExec = beforeExec;
    const int status = e2e::Run(options);
    EXPECT_FALSE(e2e::FileExists(record / "started")) << "java ran without the plug-in";
    return status;
}

TEST(LauncherReportLine, NamesShowTheirTextAndEscapeWhatATerminalWouldActOn)
{
    const struct {
        const char *what;
        std::string folder;
        std::string program;
        std::string shownFolder;
        std::string shownProgram;
    } cases[] = {
        {"newlines", "tarnwick\nlauncher", "launch\ner", "tarnwick\\nlauncher", "launch\\ner"},
        {"C1 controls, raw and encoded, and other bytes that are no UTF-8",
         "tarnwick\xc2\x9b" "2J\x9b\xc3", "launch\x9b\xed\xa0\x80",
         "tarnwick\\xc2\\x9b2J\\x9b\\xc3", "launch\\x9b\\xed\\xa0\\x80"},
        {"UTF-8 text", "\xc3\x9c" "bersicht \xe2\x9c\x93 \xf0\x9f\x98\x80", "\xc3\xa9" "diteur",
         "\xc3\x9c" "bersicht \xe2\x9c\x93 \xf0\x9f\x98\x80", "\xc3\xa9" "diteur"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        const int status = RunWithoutPlugin(root, root / c.folder, c.program, root / "stderr");
        const std::string written = e2e::ReadFile(root / "stderr");

        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
            << "status " << status << ": " << written;
        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
        EXPECT_EQ(written.rfind(c.shownProgram + ": unhandled ShellNotAvailableException: ", 0),
                  0u)
            << written;
        const std::string shownPlugin =
            root.path() + "/" + c.shownFolder + "/Frameworks/Shell.dylib";
        EXPECT_NE(written.find(shownPlugin), std::string::npos) << written;
    }
}

// Standard error a pipe whose reading end is closed, SIGPIPE at its default
// and not blocked: the report's write fails, and the launcher still ends
// with its status 1 instead of by the signal.
TEST(LauncherReportLine, AStandardErrorThatNobodyReadsStillEndsWithStatusOne)
{
    TempDir root;
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    close(ends[0]);
    const int writeEnd = ends[1];
    const int status = RunWithoutPlugin(root, root / "app", "launcher", "", [writeEnd] {
        if (!testing_support::DefaultSigpipe() || dup2(writeEnd, STDERR_FILENO) < 0)
            _exit(126);
    });
    close(writeEnd);

    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace
