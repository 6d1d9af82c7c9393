// The built launcher with the real Java runtime: the jar that it starts finds
// the two packages of java.desktop open to it. Needs a JDK (javac, jar, java)
// on PATH; the jar is built here, from tests/e2e/java.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "process.h"

namespace {

using e2e::TempDir;

const char kJarName[] = "tarnwick-bpmn-editor.jar";
const char kResultFile[] = "opens-result.txt";
const char kProbeSource[] = LAUNCHER_SOURCE_DIR "/tests/e2e/java/OpensProbe.java";

// Runs a JDK tool found on PATH; fails the test when it is missing or fails.
void RunJdkTool(const std::string &folder, const std::vector<std::string> &argv)
{
    e2e::ProcessOptions options;
    options.argv = argv;
    options.workingDir = folder;
    options.stderrPath = folder + "/jdk-tool.stderr";
    const int status = e2e::Run(options);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << argv[0] << " failed (the end-to-end tests need a JDK on PATH): status " << status
        << "\n"
        << e2e::ReadFile(options.stderrPath);
}

class LauncherWithRealJava : public ::testing::Test {
protected:
    TempDir jarDir;

    void SetUp() override
    {
        if (e2e::FileExists("/applications/tarnwick"))
            GTEST_SKIP() << "an editor is installed in /applications/tarnwick: the launcher "
                            "would start it instead of the probe";
        ASSERT_NO_FATAL_FAILURE(
            RunJdkTool(jarDir.path(), {"javac", "-d", "classes", kProbeSource}));
        ASSERT_NO_FATAL_FAILURE(RunJdkTool(jarDir.path(), {"jar", "--create", "--file", kJarName,
                                                           "--main-class", "OpensProbe", "-C",
                                                           "classes", "."}));
    }
};

TEST_F(LauncherWithRealJava, OpensBothDesktopPackagesToTheEditorJar)
{
    // Without the options the packages are closed: the probe tells them apart.
    ASSERT_NO_FATAL_FAILURE(RunJdkTool(jarDir.path(), {"java", "-jar", kJarName}));
    EXPECT_EQ(e2e::ReadFile(jarDir / kResultFile), "sun.swing=false\nsun.awt.shell=false\n");

    e2e::ProcessOptions launcher;
    launcher.argv = {e2e::LauncherPath()};
    launcher.workingDir = jarDir.path();
    launcher.stderrPath = jarDir / "launcher.stderr";
    const int status = e2e::Run(launcher);

    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << e2e::ReadFile(launcher.stderrPath);
    EXPECT_EQ(e2e::ReadFile(jarDir / kResultFile), "sun.swing=true\nsun.awt.shell=true\n")
        << e2e::ReadFile(launcher.stderrPath);
}

} // namespace
