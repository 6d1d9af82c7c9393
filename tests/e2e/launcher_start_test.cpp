// The launcher started in the ways a system starts a program: through a
// symbolic link in another folder, through a hard link, through the dynamic
// loader, and through the dynamic loader where /proc is not mounted. It must
// find its shell plug-in beside its framework library each time, run java
// and quit with 0. And on a small stack (ulimit -s 16), run after run.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "process.h"
#include "support/hidden_proc.h"
#include "support/sanitizers.h"

namespace {

using e2e::TempDir;

const char kDynamicLoader[] = "/lib64/ld-linux-x86-64.so.2";

using testing_support::CanHideProc;
using testing_support::HideProc;
using testing_support::kAddressSanitizer;

class LauncherStarted : public ::testing::Test {
protected:
    // A copy of the application folder: the launcher with its Frameworks.
    TempDir app;
    TempDir record;

    void SetUp() override
    {
        e2e::CopyFile(e2e::LauncherPath(), app / "launcher");
        e2e::CopyFile(e2e::FrameworkLibraryPath(), app / "Frameworks/libframework.so");
        e2e::CopyFile(e2e::ShellPluginPath(), app / "Frameworks/Shell.dylib");
    }

    e2e::ProcessOptions Launcher(const std::vector<std::string> &argv, const std::string &workDir)
    {
        e2e::ProcessOptions options;
        options.argv = argv;
        options.workingDir = workDir;
        options.stderrPath = workDir + "/stderr";
        options.setEnv = {"PATH=" LAUNCHER_SOURCE_DIR "/tests/e2e/stub:/usr/bin:/bin",
                          "E2E_JAVA_RECORD=" + record.path()};
        return options;
    }

    // Runs the launcher so, and expects java run to its end and status 0.
    void ExpectRunsJavaAndQuitsWithZero(const e2e::ProcessOptions &options)
    {
        e2e::RemoveFile(record / "end");

        const int status = e2e::Run(options);

        ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "\n"
                                       << e2e::ReadFile(options.stderrPath);
        EXPECT_EQ(WEXITSTATUS(status), 0) << e2e::ReadFile(options.stderrPath);
        EXPECT_TRUE(e2e::FileExists(record / "end")) << "java did not run to its end";
    }
};

TEST_F(LauncherStarted, ThroughALinkOrTheDynamicLoaderItFindsItsPluginAndRunsJava)
{
    TempDir elsewhere;
    ASSERT_EQ(symlink((app / "launcher").c_str(), (elsewhere / "editor").c_str()), 0);
    ASSERT_EQ(link((app / "launcher").c_str(), (app / "Tarnwick BPMN Editor").c_str()), 0);
    ASSERT_TRUE(e2e::FileExists(kDynamicLoader));
    const struct {
        const char *what;
        std::vector<std::string> argv;
    } cases[] = {
        {"through a symbolic link in another folder", {elsewhere / "editor"}},
        {"through a hard link", {app / "Tarnwick BPMN Editor"}},
        {"through the dynamic loader", {kDynamicLoader, app / "launcher"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir workDir;
        ExpectRunsJavaAndQuitsWithZero(Launcher(c.argv, workDir.path()));
    }
}

// Started directly, a launcher cannot start at all without /proc: the
// dynamic linker cannot find its folder ($ORIGIN) to load the framework.
// Through the dynamic loader it can, and then the plug-in must be found too.
TEST_F(LauncherStarted, ThroughTheDynamicLoaderWithoutProcItFindsItsPluginAndRunsJava)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "hiding /proc in a mount namespace of its own needs root";
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reads /proc as the program starts";
    if (!CanHideProc())
        GTEST_SKIP() << "no mount namespace of its own can be made here";
    TempDir workDir;
    e2e::ProcessOptions options = Launcher({kDynamicLoader, app / "launcher"}, workDir.path());
    options.beforeExec = HideProc;

    ExpectRunsJavaAndQuitsWithZero(options);
}

// With the stack limited to 16 KiB the kernel puts the environment, the
// arguments and a random gap of up to 8 KiB into the same 16 KiB, and the
// dynamic linker then needs about 4 KiB to find the folder of the launcher
// ($ORIGIN) before any code of ours runs: with a few KiB of environment it
// fails there, whatever the launcher does. So the launcher gets only the
// environment that it and the stand-in java need.
TEST_F(LauncherStarted, OnA16KiBStackItRunsJavaAndQuitsWithZeroRunAfterRun)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer needs more than 16 KiB of stack to start";
    TempDir workDir;
    e2e::ProcessOptions options = Launcher({app / "launcher"}, workDir.path());
    options.onlySetEnv = true;
    options.beforeExec = [] {
        struct rlimit limit;
        if (getrlimit(RLIMIT_STACK, &limit) != 0)
            _exit(125);
        limit.rlim_cur = 16 * 1024;
        if (setrlimit(RLIMIT_STACK, &limit) != 0)
            _exit(125);
    };

    for (int run = 1; run <= 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ExpectRunsJavaAndQuitsWithZero(options);
    }
}

} // namespace
