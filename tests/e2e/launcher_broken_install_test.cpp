// A launcher whose Frameworks folder lacks the shell plug-in: it must fail
// loudly, with one line on standard error that names the missing file, and
// start nothing.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

#include "process.h"

namespace {

using e2e::TempDir;

TEST(LauncherWithoutShellPlugin, FailsWithOneLineNamingShellDylib)
{
    TempDir app;
    TempDir record;
    e2e::CopyFile(e2e::LauncherPath(), app / "launcher");
    e2e::CopyFile(e2e::FrameworkLibraryPath(), app / "Frameworks/libframework.so");

    e2e::ProcessOptions options;
    options.argv = {app / "launcher"};
    options.workingDir = app.path();
    options.stderrPath = app / "stderr";
    options.setEnv = {"PATH=" LAUNCHER_SOURCE_DIR "/tests/e2e/stub:/usr/bin:/bin",
                   "E2E_JAVA_RECORD=" + record.path()};
    const int status = e2e::Run(options);

    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_NE(WEXITSTATUS(status), 0);
    const std::vector<std::string> lines = e2e::ReadLines(options.stderrPath);
    ASSERT_EQ(lines.size(), 1u) << e2e::ReadFile(options.stderrPath);
    EXPECT_NE(lines[0].find("ShellNotAvailableException"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(app / "Frameworks/Shell.dylib"), std::string::npos) << lines[0];
    EXPECT_FALSE(e2e::FileExists(record / "started")) << "java ran without the plug-in";
}

} // namespace
