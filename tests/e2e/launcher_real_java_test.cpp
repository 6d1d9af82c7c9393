// The built launcher with the real Java runtime: `java` runs in the editor's
// folder, /applications/tarnwick, where the editor is installed, or in the
// launcher's own folder where it is not, and the jar that it starts finds the
// two packages of java.desktop open to it. Needs a JDK (javac, jar, java) on
// PATH; the jar is built here, from tests/e2e/java. The launcher runs in a
// private view of the file system whose /applications the test fills
// (private_view.h), which needs root.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

#include "private_view.h"
#include "process.h"

namespace {

using e2e::TempDir;

const char kJarName[] = "tarnwick-bpmn-editor.jar";
const char kEditorFolder[] = "/applications/tarnwick";
const char kProbeSource[] = LAUNCHER_SOURCE_DIR "/tests/e2e/java/OpensProbe.java";
// Far more than a JVM needs to start and end on a loaded machine; a JVM that
// hangs is killed then and fails the test.
const int kProcessSeconds = 60;

// Runs a JDK tool found on PATH; fails the test when it is missing or fails.
void RunJdkTool(const std::string &folder, const std::vector<std::string> &argv,
                const std::vector<std::string> &setEnv = {})
{
    e2e::ProcessOptions options;
    options.argv = argv;
    options.setEnv = setEnv;
    options.workingDir = folder;
    options.stderrPath = folder + "/jdk-tool.stderr";
    const pid_t pid = e2e::Start(options);
    ASSERT_GT(pid, 0) << argv[0] << ": the end-to-end tests need a JDK on PATH";
    const int status = e2e::Wait(pid, kProcessSeconds);
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << argv[0] << " failed (the end-to-end tests need a JDK on PATH): status " << status
        << "\n"
        << e2e::ReadFile(options.stderrPath);
}

// What the probe writes when it ran in `folder` with both packages open or closed.
std::string ProbeResult(const std::string &folder, bool open)
{
    const std::string opened = open ? "true" : "false";
    return "user.dir=" + folder + "\ncwd=" + folder + "\nsun.swing=" + opened +
           "\nsun.awt.shell=" + opened + "\n";
}

// Whether some line of `text` holds every one of `parts`.
bool HasLineWith(const std::string &text, const std::vector<std::string> &parts)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        bool all = true;
        for (const std::string &part : parts)
            all = all && line.find(part) != std::string::npos;
        if (all)
            return true;
        start = end + 1;
    }
    return false;
}

class LauncherWithRealJava : public ::testing::Test {
protected:
    TempDir jarDir;
    // The probe writes here: reachable from inside the private view, and
    // still there after it has gone.
    TempDir results;

    std::string ResultPath() const { return results / "opens-result.txt"; }
    std::string ResultSetting() const { return "OPENS_PROBE_RESULT=" + ResultPath(); }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(
            RunJdkTool(jarDir.path(), {"javac", "-d", "classes", kProbeSource}));
        ASSERT_NO_FATAL_FAILURE(RunJdkTool(jarDir.path(), {"jar", "--create", "--file", kJarName,
                                                           "--main-class", "OpensProbe", "-C",
                                                           "classes", "."}));
    }
};

TEST_F(LauncherWithRealJava, BothDesktopPackagesAreClosedToTheJarWithoutTheOptions)
{
    // The probe tells the two states apart: run directly, it finds both closed.
    ASSERT_NO_FATAL_FAILURE(
        RunJdkTool(jarDir.path(), {"java", "-jar", kJarName}, {ResultSetting()}));
    EXPECT_EQ(e2e::ReadFile(ResultPath()), ProbeResult(jarDir.path(), false));
}

TEST_F(LauncherWithRealJava, RunsTheEditorJarInItsFolderOrElseInItsOwnFolder)
{
    enum JavaFolder { kNowhere, kEditor, kLaunchers };
    const struct {
        const char *name;
        bool editorInstalled;   // the jar is in /applications/tarnwick
        bool jarBesideLauncher; // the jar is in the launcher's working folder
        JavaFolder probeRanIn;  // where the jar ran, with both packages open
        bool cdFails;           // the shell says on stderr that the cd failed
        bool jarMissing;        // java says on stderr that it found no jar
    } cases[] = {
        {"the editor is installed", true, false, kEditor, false, false},
        {"no editor folder, the jar beside the launcher", false, true, kLaunchers, true, false},
        {"the editor is not installed at all", false, false, kNowhere, true, true},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir workDir;
        TempDir scratch;
        e2e::RemoveFile(ResultPath());
        std::vector<e2e::ApplicationsFile> applications;
        if (c.editorInstalled)
            applications.push_back({std::string("tarnwick/") + kJarName, jarDir / kJarName});
        if (c.jarBesideLauncher)
            e2e::CopyFile(jarDir / kJarName, workDir / kJarName);

        e2e::ProcessOptions launcher;
        launcher.argv = {e2e::LauncherPath()};
        launcher.setEnv = {ResultSetting()};
        launcher.workingDir = workDir.path();
        launcher.stderrPath = scratch / "launcher.stderr";
        const e2e::ViewRun run =
            e2e::RunInPrivateView(scratch.path(), applications, launcher, kProcessSeconds);
        if (run.outcome == e2e::ViewRun::kRefused)
            GTEST_SKIP() << "no private /applications for the launcher: " << run.why;
        ASSERT_EQ(run.outcome, e2e::ViewRun::kRan) << run.why;

        const std::string stderrText = e2e::ReadFile(launcher.stderrPath);
        ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status << "\n" << stderrText;
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << stderrText;
        EXPECT_EQ(HasLineWith(stderrText, {"cd", kEditorFolder}), c.cdFails) << stderrText;
        EXPECT_EQ(HasLineWith(stderrText, {"Unable to access jarfile", kJarName}), c.jarMissing)
            << stderrText;
        if (c.probeRanIn == kNowhere) {
            EXPECT_FALSE(e2e::FileExists(ResultPath())) << e2e::ReadFile(ResultPath());
        } else {
            const std::string folder = c.probeRanIn == kEditor ? kEditorFolder : workDir.path();
            EXPECT_EQ(e2e::ReadFile(ResultPath()), ProbeResult(folder, true)) << stderrText;
        }
    }
}

} // namespace
