// The launcher as a process when memory runs out: from its very first
// allocation on, and from each later one on. Memory is something the outside
// world refuses, so every such run ends as any failure of the launcher does,
// with status 1 and one line on standard error, unless every allocation that
// it needed was made before and it ran the command (status 0). Never with a
// signal: no abort, no crash.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process.h"
#include "support/sanitizers.h"

namespace {

using e2e::TempDir;

class LauncherOutOfMemory : public ::testing::Test {
protected:
    TempDir workDir;
    TempDir record;

    // The launcher with the failing allocator loaded and the recording
    // stand-in java first on PATH, with `settings` for the allocator.
    e2e::ProcessOptions Launcher(const std::vector<std::string> &settings)
    {
        e2e::ProcessOptions options;
        options.argv = {e2e::LauncherPath()};
        options.workingDir = workDir.path();
        options.stderrPath = workDir / "stderr";
        options.setEnv = {"PATH=" LAUNCHER_SOURCE_DIR "/tests/e2e/stub:/usr/bin:/bin",
                          "E2E_JAVA_RECORD=" + record.path(),
                          "LD_PRELOAD=" FAILING_ALLOC_LIBRARY};
        options.setEnv.insert(options.setEnv.end(), settings.begin(), settings.end());
        return options;
    }
};

TEST_F(LauncherOutOfMemory, EndsWithStatusOneAndOneLineFromWhicheverAllocationOnItFails)
{
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator cannot be replaced through LD_PRELOAD";
#else
    // A run in which nothing fails counts the allocations of a whole run.
    const int clean = e2e::Run(Launcher({"FAILING_ALLOC_COUNT=" + (workDir / "count")}));
    ASSERT_TRUE(WIFEXITED(clean) && WEXITSTATUS(clean) == 0)
        << "status " << clean << ": " << e2e::ReadFile(workDir / "stderr");
    const std::string counted = e2e::ReadFile(workDir / "count");
    ASSERT_FALSE(counted.empty()) << "the failing allocator was not loaded";
    const unsigned long total = std::stoul(counted);
    ASSERT_GT(total, 0u);

    unsigned failedRuns = 0;
    for (unsigned long n = 0; n <= total; ++n) {
        SCOPED_TRACE("allocations fail from call " + std::to_string(n) + " of " +
                     std::to_string(total) + " on");
        e2e::RemoveFile(record / "started");
        const int status = e2e::Run(Launcher({"FAILING_ALLOC_AFTER=" + std::to_string(n)}));
        const std::string written = e2e::ReadFile(workDir / "stderr");

        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << written;
        const int code = WEXITSTATUS(status);
        ASSERT_TRUE(code == 0 || code == 1) << "status " << code << ": " << written;
        if (code == 1) {
            ++failedRuns;
            EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
            EXPECT_EQ(written.rfind("launcher: ", 0), 0u) << written;
            EXPECT_EQ(written.back(), '\n') << written;
        } else {
            EXPECT_TRUE(e2e::FileExists(record / "started"))
                << "status 0, but the command never ran java";
        }
    }
    // The first allocation that fails before the command runs fails the run.
    EXPECT_GT(failedRuns, 0u);
#endif
}

} // namespace
