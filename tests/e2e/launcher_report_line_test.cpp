// The launcher's one line on standard error stays one line when the names
// in it hold a newline: here the program's own name (its argv[0]) and the
// name of the application folder, whose Frameworks folder lacks the shell
// plug-in.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <string>

#include "process.h"

namespace {

using e2e::TempDir;

TEST(LauncherReportLine, NewlinesInTheProgramAndFolderNamesAreShownEscaped)
{
    TempDir root;
    TempDir record;
    const std::string folder = root / "tarnwick\nlauncher";
    const std::string program = folder + "/launch\ner";
    e2e::CopyFile(e2e::LauncherPath(), program);
    e2e::CopyFile(e2e::FrameworkLibraryPath(), folder + "/Frameworks/libframework.so");

    e2e::ProcessOptions options;
    options.argv = {program};
    options.workingDir = root.path();
    options.stderrPath = root / "stderr";
    options.setEnv = {"PATH=" LAUNCHER_SOURCE_DIR "/tests/e2e/stub:/usr/bin:/bin",
                      "E2E_JAVA_RECORD=" + record.path()};
    const int status = e2e::Run(options);
    const std::string written = e2e::ReadFile(options.stderrPath);

    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << ": " << written;
    EXPECT_EQ(WEXITSTATUS(status), 1) << written;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    EXPECT_EQ(written.rfind("launch\\ner: unhandled ShellNotAvailableException: ", 0), 0u)
        << written;
    const std::string shownFolder = root.path() + "/tarnwick\\nlauncher";
    EXPECT_NE(written.find(shownFolder + "/Frameworks/Shell.dylib"), std::string::npos)
        << written;
    EXPECT_FALSE(e2e::FileExists(record / "started")) << "java ran without the plug-in";
}

} // namespace
