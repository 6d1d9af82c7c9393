// A normal launch never reads the process's memory map: the main thread's
// stack bounds come from /proc/self/maps, which costs more than a whole short
// run, so they are looked up only once a stack check comes near the limit.
// The launcher runs with a watch loaded that writes down each read.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "process.h"
#include "support/sanitizers.h"

namespace {

using e2e::TempDir;
using testing_support::kAddressSanitizer;

// The stack limit that the launcher inherits; 125 when it cannot be set.
template <rlim_t Limit> void StackLimit()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_STACK, &limit) != 0)
        _exit(125);
    limit.rlim_cur = Limit;
    if (setrlimit(RLIMIT_STACK, &limit) != 0)
        _exit(125);
}

class LauncherStackBounds : public ::testing::Test {
protected:
    TempDir workDir;
    TempDir record;

    // Runs the launcher with the watch loaded and the stack limited so,
    // expects java run and status 0, and returns what the watch wrote.
    std::string MapReadsOfALaunch(void (*stackLimit)())
    {
        const std::string log = workDir / "maps-reads";
        e2e::RemoveFile(log);
        e2e::RemoveFile(record / "end");
        e2e::ProcessOptions options;
        options.argv = {e2e::LauncherPath()};
        options.workingDir = workDir.path();
        options.stderrPath = workDir / "stderr";
        options.setEnv = {"PATH=" LAUNCHER_SOURCE_DIR "/tests/e2e/stub:/usr/bin:/bin",
                          "E2E_JAVA_RECORD=" + record.path(), "MAPS_READS_LOG=" + log,
                          "LD_PRELOAD=" MAPS_READS_LIBRARY};
        options.beforeExec = stackLimit;

        const int status = e2e::Run(options);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "status " << status << "\n"
            << e2e::ReadFile(workDir / "stderr");
        EXPECT_TRUE(e2e::FileExists(record / "end")) << "java did not run to its end";
        return e2e::FileExists(log) ? e2e::ReadFile(log) : "";
    }
};

TEST_F(LauncherStackBounds, ANormalLaunchNeverReadsTheMemoryMap)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reads the memory map as the program starts, and an "
                        "LD_PRELOAD library cannot come before its runtime";
    // Without a limit the depth at which to look the bounds up is not known,
    // so the first check looks them up: the watch must see that.
    EXPECT_NE(MapReadsOfALaunch(StackLimit<RLIM_INFINITY>), "")
        << "the watch saw no read of the map on an unlimited stack";
    EXPECT_EQ(MapReadsOfALaunch(StackLimit<8u << 20>), "") << "on a stack of 8 MiB";
}

} // namespace
