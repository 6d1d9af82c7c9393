// The built launcher as a process, with a recording stand-in for `java`
// first on PATH: what the shell hands java, where java runs, and that the
// launcher waits for it and quits with 0 whatever it returned.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

#include "process.h"

namespace {

using e2e::TempDir;

const char kEditorFolder[] = "/applications/tarnwick";

class LauncherWithStubJava : public ::testing::Test {
protected:
    // The launcher runs from `workDir`; the stub records into `record`.
    TempDir workDir;
    TempDir record;

    e2e::ProcessOptions Launcher(const std::vector<std::string> &stubSettings = {})
    {
        e2e::ProcessOptions options;
        options.argv = {e2e::LauncherPath()};
        options.workingDir = workDir.path();
        options.stderrPath = workDir / "stderr";
        options.setEnv = {"PATH=" LAUNCHER_SOURCE_DIR "/tests/e2e/stub:/usr/bin:/bin",
                       "E2E_JAVA_RECORD=" + record.path()};
        options.setEnv.insert(options.setEnv.end(), stubSettings.begin(), stubSettings.end());
        return options;
    }
};

TEST_F(LauncherWithStubJava, HandsJavaExactlyItsFourArgumentsInTheEditorFolderOrItsOwn)
{
    const int status = e2e::Run(Launcher());

    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << e2e::ReadFile(workDir / "stderr");
    const std::vector<std::string> expected = {
        LAUNCHER_SOURCE_DIR "/tests/e2e/stub/java", // $0: the stub, found on PATH as "java"
        "--add-opens=java.desktop/sun.swing=ALL-UNNAMED",
        "--add-opens=java.desktop/sun.awt.shell=ALL-UNNAMED",
        "-jar",
        "./tarnwick-bpmn-editor.jar",
    };
    EXPECT_EQ(e2e::ReadLines(record / "args"), expected);

    // The shell's `cd` fails where the editor is not installed, and java then
    // runs in the launcher's own working folder.
    const std::string expectedFolder =
        e2e::FileExists(kEditorFolder) ? std::string(kEditorFolder) : workDir.path();
    EXPECT_EQ(e2e::ReadLines(record / "cwd"), std::vector<std::string>{expectedFolder});
}

TEST_F(LauncherWithStubJava, ExitsOnlyAfterJavaHasEnded)
{
    const pid_t launcher = e2e::Start(Launcher({"E2E_JAVA_HOLD=1"}));
    ASSERT_GT(launcher, 0);

    ASSERT_TRUE(e2e::WaitForFile(record / "started")) << "java was never started";
    EXPECT_TRUE(e2e::StillRunning(launcher)) << "the launcher did not wait for java";
    e2e::WriteFile(record / "release", "");
    const int status = e2e::Wait(launcher);

    EXPECT_TRUE(e2e::FileExists(record / "end")) << "the launcher ended before java";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(LauncherWithStubJava, QuitsWithZeroWhateverJavaReturns)
{
    const struct {
        const char *setting;
    } cases[] = {{"E2E_JAVA_EXIT=3"}, {"E2E_JAVA_EXIT=255"}, {"E2E_JAVA_SIGNAL=TERM"}};

    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        e2e::RemoveFile(record / "end");
        const int status = e2e::Run(Launcher({c.setting}));

        EXPECT_TRUE(e2e::FileExists(record / "end"));
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

} // namespace
