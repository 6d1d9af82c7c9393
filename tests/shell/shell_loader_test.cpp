// Loading the shell plug-in from the Frameworks folder beside the running
// program. The plug-in is looked for beside the framework library, so each
// case runs a copy of this test program in a folder of its own, with the
// framework library and the case's Shell.dylib in its Frameworks folder; the
// copy reports its start-up into a file and ends before its tests would run.
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "shell_testing.h"

namespace {

namespace fs = std::filesystem;
using shell_testing::ReadFile;
using shell_testing::Taken;
using shell_testing::TakeException;
using shell_testing::TempDir;

const char kReportVariable[] = "SHELL_TEST_LOADER_REPORT";
const char kCreateFirstVariable[] = "SHELL_TEST_LOADER_CREATE_FIRST";

// One start-up as a program makes it, as text: the exception's class and
// message, or "ok" and the exit code of a command run through a new Shell.
std::string StartUpReport()
{
    RuntimeInit();
    RuntimePerformInitializers();
    if (getenv(kCreateFirstVariable)) {
        RuntimeUnlockObject(RuntimeNewObject(Shell_Lookup()));
        Taken failure = TakeException();
        return failure.className + "\n" + failure.message + "\n";
    }
    _InitPluginEntrypoints();
    Taken failure = TakeException();
    if (!failure.className.empty())
        return failure.className + "\n" + failure.message + "\n";

    RuntimeObject *shell = RuntimeNewObject(Shell_Lookup());
    RuntimeString *command = RuntimeNewString("exit 5", 6);
    Shell_Execute(shell, command);
    failure = TakeException();
    std::string report = failure.className.empty()
                             ? "ok " + std::to_string(shell_testing::Fields(shell).exitCode) + "\n"
                             : failure.className + "\n" + failure.message + "\n";
    RuntimeUnlockString(command);
    RuntimeUnlockObject(shell);
    return report;
}

// In a copy started by the tests below: report and end before main.
__attribute__((constructor)) void RunAsReportingCopy()
{
    const char *reportPath = getenv(kReportVariable);
    if (!reportPath)
        return;
    const std::string report = StartUpReport();
    FILE *out = fopen(reportPath, "w");
    if (out) {
        fputs(report.c_str(), out);
        fclose(out);
    }
    _exit(out ? 0 : 1);
}

std::string BuiltFrameworks()
{
    return fs::canonical("/proc/self/exe").parent_path().string() + "/Frameworks";
}

void Copy(const std::string &from, const std::string &to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// The built plug-in with every `name` in it spelt differently.
void CopyPluginMisspelling(const std::string &to, const std::string &name)
{
    std::string bytes = ReadFile(BuiltFrameworks() + "/Shell.dylib");
    const std::string wanted = name + '\0';
    std::string changed = wanted;
    changed[name.size() - 1] ^= 0x20; // upper case for lower case
    size_t count = 0;
    for (size_t at = bytes.find(wanted); at != std::string::npos; at = bytes.find(wanted, at)) {
        bytes.replace(at, wanted.size(), changed);
        ++count;
    }
    ASSERT_GT(count, 0u) << name << " is not in the plug-in";
    std::ofstream(to, std::ios::binary) << bytes;
}

struct Outcome {
    std::string report;
    std::string frameworks; // the copy's Frameworks folder
};

// Runs a copy of this program beside the built framework library and
// whatever `install` puts into its Frameworks folder.
Outcome RunCopy(const TempDir &app, const std::function<void(const std::string &)> &install,
                bool createFirst = false)
{
    Outcome outcome;
    outcome.frameworks = app / "Frameworks";
    fs::create_directories(outcome.frameworks);
    Copy("/proc/self/exe", app / "program");
    fs::permissions(app / "program", fs::perms::owner_all);
    Copy(BuiltFrameworks() + "/libframework.so", outcome.frameworks + "/libframework.so");
    install(outcome.frameworks);

    const std::string program = app / "program";
    const std::string report = app / "report";
    const pid_t pid = fork();
    if (pid == 0) {
        setenv(kReportVariable, report.c_str(), 1);
        if (createFirst)
            setenv(kCreateFirstVariable, "1", 1);
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    outcome.report = ReadFile(report);
    return outcome;
}

TEST(ShellLoader, LoadsTheBuiltPluginBesideTheProgram)
{
    TempDir app;
    Outcome outcome = RunCopy(app, [](const std::string &frameworks) {
        Copy(BuiltFrameworks() + "/Shell.dylib", frameworks + "/Shell.dylib");
    });
    EXPECT_EQ(outcome.report, "ok 5\n");
}

TEST(ShellLoader, ABrokenInstallationRaisesNotAvailableNamingTheFileAndTheReason)
{
    const struct {
        const char *what;
        std::function<void(const std::string &)> install;
        const char *messageStart; // followed by the plug-in's path
        const char *reason;
    } cases[] = {
        {"no plug-in", [](const std::string &) {}, "Shell.dylib could not be loaded: ",
         ": cannot open shared object file: No such file or directory"},
        {"not a library",
         [](const std::string &frameworks) {
             std::ofstream(frameworks + "/Shell.dylib") << "not a shared library\n";
         },
         "Shell.dylib could not be loaded: ", ": file too short: 21 bytes"},
        {"a library that is no plug-in",
         [](const std::string &frameworks) {
             Copy(frameworks + "/libframework.so", frameworks + "/Shell.dylib");
         },
         "Shell.dylib at ", " is not a plug-in: it has no PluginMain ("},
        {"a plug-in without Shell.__exit",
         [](const std::string &frameworks) {
             CopyPluginMisspelling(frameworks + "/Shell.dylib", SHELL_ENTRY_EXIT);
         },
         "Shell.dylib at ", " has no entry \"Shell.__exit\""},
        {"a plug-in whose entry table has its entries at a nil address",
         [](const std::string &frameworks) {
             Copy(MALFORMED_TABLE_PLUGIN, frameworks + "/Shell.dylib");
         },
         "Shell.dylib at ", " has a malformed entry table: 3 entries at a nil address"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir app;
        Outcome outcome = RunCopy(app, c.install);
        const std::string path = outcome.frameworks + "/Shell.dylib";

        const std::string expectedStart =
            "ShellNotAvailableException\n" + std::string(c.messageStart) + path;
        EXPECT_EQ(outcome.report.substr(0, expectedStart.size()), expectedStart)
            << outcome.report;
        EXPECT_NE(outcome.report.find(c.reason, expectedStart.size()), std::string::npos)
            << outcome.report;
    }
}

TEST(ShellLoader, AShellCreatedBeforeTheEntriesAreResolvedIsNotAvailable)
{
    TempDir app;
    Outcome outcome = RunCopy(
        app,
        [](const std::string &frameworks) {
            Copy(BuiltFrameworks() + "/Shell.dylib", frameworks + "/Shell.dylib");
        },
        true);
    EXPECT_EQ(outcome.report,
              "ShellNotAvailableException\nShell.dylib is not loaded: a Shell can be created "
              "only once _InitPluginEntrypoints has loaded the shell plug-in\n");
}

} // namespace
