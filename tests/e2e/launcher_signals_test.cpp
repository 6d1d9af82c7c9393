// The launcher started by parents that leave it different signal settings:
// java must get what system() would give it, and the launcher must wait for
// java and quit with 0 whatever its parent ignores.
//
// Between the launcher and java stand shells: /bin/sh here is dash, for the
// launcher's command line and for the stand-in java script. Dash keeps the
// signals that it was started with ignored (a non-interactive shell must),
// except SIGCHLD, which it resets to its default. Its mask it empties as it
// starts, and the commands that it forks start with that empty mask (only a
// command that it execs gets the mask back that dash was started with). So
// the table asserts which signals java finds ignored, but for SIGCHLD: the
// launcher decides those. The mask that the launcher hands the shell, and
// SIGCHLD at its default in the shell, are checked without a shell in
// between, in tests/shell.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "support/signal_sets.h"

namespace {

using e2e::TempDir;
using testing_support::SetOf;
using testing_support::SignalNames;
using testing_support::SignalSet;
using testing_support::StatusSignalSet;

void Handler(int) {}

struct Parent {
    const char *what;
    std::vector<int> ignored; // SIG_IGN in the parent, as exec keeps it
    std::vector<int> handled; // a handler in the parent, which exec resets
};

TEST(LauncherSignals, JavaGetsTheSettingsThatSystemGivesAndTheLauncherQuitsWithZero)
{
    const Parent parents[] = {
        {"nohup: SIGHUP ignored", {SIGHUP}, {}},
        {"a script's background job: SIGINT and SIGQUIT ignored", {SIGINT, SIGQUIT}, {}},
        {"handlers for SIGHUP, SIGINT and SIGQUIT", {}, {SIGHUP, SIGINT, SIGQUIT}},
        {"every signal at its default", {}, {}},
        {"SIGCHLD ignored, as some shells and service managers start programs", {SIGCHLD}, {}},
    };
    for (const Parent &parent : parents) {
        SCOPED_TRACE(parent.what);
        TempDir workDir;
        TempDir record;
        e2e::ProcessOptions options;
        options.argv = {e2e::LauncherPath()};
        options.workingDir = workDir.path();
        options.stderrPath = workDir / "stderr";
        options.setEnv = {"PATH=" LAUNCHER_SOURCE_DIR "/tests/e2e/stub:/usr/bin:/bin",
                          "E2E_JAVA_RECORD=" + record.path(), "E2E_JAVA_SIGNALS=1"};
        // The parent: every catchable signal at its default, then the case's
        // settings; what the test program itself inherited does not count.
        options.beforeExec = [&parent] {
            struct sigaction action = {};
            sigemptyset(&action.sa_mask);
            for (int signal = 1; signal < 32; ++signal) {
                action.sa_handler = SIG_DFL;
                for (int ignored : parent.ignored)
                    if (ignored == signal)
                        action.sa_handler = SIG_IGN;
                for (int handled : parent.handled)
                    if (handled == signal)
                        action.sa_handler = Handler;
                if (signal != SIGKILL && signal != SIGSTOP)
                    sigaction(signal, &action, nullptr);
            }
        };

        const int status = e2e::Run(options);

        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << e2e::ReadFile(options.stderrPath);
        ASSERT_TRUE(e2e::FileExists(record / "end")) << "java did not run to its end";
        const std::string signals = e2e::ReadFile(record / "signals");
        // The standard signals, which the parent set, but for SIGCHLD.
        const SignalSet decided = 0x7fffffffull & ~SetOf({SIGCHLD});
        EXPECT_EQ(SignalNames(StatusSignalSet(signals, "SigIgn") & decided),
                  SignalNames(SetOf(parent.ignored) & decided))
            << "ignored in java";
    }
}

} // namespace
