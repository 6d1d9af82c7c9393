// Loading the shell plug-in from the Frameworks folder beside the running
// program. The plug-in is looked for beside the framework library, so each
// case runs a copy of this test program in a folder of its own, with the
// framework library and the case's Shell.dylib in its Frameworks folder; the
// copy reports its start-up into a file and ends before its tests would run.
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "shell_testing.h"
#include "support/hidden_proc.h"
#include "support/sanitizers.h"

static const char kSwapVariable[] = "SHELL_TEST_LOADER_SWAP_WITH";

// In a copy started with SHELL_TEST_LOADER_SWAP_WITH: as soon as the loader
// has opened Shell.dylib to check it, the file named there is renamed onto
// Shell.dylib's path, as an update that replaces the plug-in would do. This
// program's `open` stands in front of the C library's for the framework
// library too, which calls it by name.
extern "C" int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
    const char *swapWith = getenv(kSwapVariable);
    const char *name = strrchr(path, '/');
    if (fd >= 0 && swapWith && name && strcmp(name + 1, SHELL_PLUGIN_FILE) == 0)
        rename(swapWith, path);
    return fd;
}

namespace {

namespace fs = std::filesystem;
using shell_testing::ReadFile;
using testing_support::CanHideProc;
using testing_support::HideProc;
using shell_testing::Taken;
using shell_testing::TakeException;
using shell_testing::TempDir;

const char kReportVariable[] = "SHELL_TEST_LOADER_REPORT";
const char kCreateFirstVariable[] = "SHELL_TEST_LOADER_CREATE_FIRST";
const char kDynamicLoader[] = "/lib64/ld-linux-x86-64.so.2";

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

std::string FakePlugin(const std::string &kind)
{
    return std::string(FAKE_PLUGIN_DIR) + "/fake_" + kind + ".so";
}

struct CopyOptions {
    bool createFirst = false;      // a Shell is made before the plug-in is loaded
    std::string swapWith;          // renamed onto Shell.dylib once the loader has opened it
    bool throughDynamicLoader = false;
    // Runs in the copy's process before it execs: async-signal-safe calls
    // only, _exit(125) when it cannot do its part.
    std::function<void()> beforeExec;
};

// Runs a copy of this program beside the built framework library and
// whatever `install` puts into its Frameworks folder.
Outcome RunCopy(const TempDir &app, const std::function<void(const std::string &)> &install,
                const CopyOptions &options = {})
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
        if (options.createFirst)
            setenv(kCreateFirstVariable, "1", 1);
        if (!options.swapWith.empty())
            setenv(kSwapVariable, options.swapWith.c_str(), 1);
        if (options.beforeExec)
            options.beforeExec();
        if (options.throughDynamicLoader)
            execl(kDynamicLoader, kDynamicLoader, program.c_str(), static_cast<char *>(nullptr));
        else
            execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    outcome.report = ReadFile(report);
    return outcome;
}

void InstallBuiltPlugin(const std::string &frameworks)
{
    Copy(BuiltFrameworks() + "/Shell.dylib", frameworks + "/Shell.dylib");
}

TEST(ShellLoader, LoadsTheBuiltPluginBesideTheProgram)
{
    TempDir app;
    Outcome outcome = RunCopy(app, InstallBuiltPlugin);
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
        EXPECT_EQ(outcome.report.find("/proc/self/fd/"), std::string::npos) << outcome.report;
    }
}

// Each fake plug-in is refused before the framework reads past what the
// plug-in holds or calls what is not its code; the message names the real
// path, not the descriptor's path in /proc through which it was loaded.
TEST(ShellLoader, AFaultyEntryTableOrPluginMainIsRefusedWithTheReason)
{
    const char kAt[] = "Shell.dylib at ";
    const char kMalformed[] = " has a malformed entry table: ";
    const std::string kNotCode = "is not code of the plug-in: it does not lie in the file bytes "
                                 "of the plug-in's executable segments (it is at 0x";
    const struct {
        const char *kind; // of the fake plug-in
        const char *messageStart; // followed by the plug-in's path
        std::string reason;       // follows the path at once
    } cases[] = {
        {"nil_entries", kAt, kMalformed + std::string("3 entries at a nil address")},
        {"overstated_count", kAt,
         kMalformed + std::string("its 1000000 entries do not lie inside the plug-in's loaded "
                                  "segments (they are at 0x")},
        {"prefix_name", kAt, " has no entry \"Shell.Execute(command as String)\""},
        {"wrong_version", kAt,
         " was built for plug-in interface version 2, this framework has version 1"},
        {"table_on_heap", kAt,
         kMalformed + std::string("the table does not lie inside the plug-in's loaded segments "
                                  "(it is at 0x")},
        {"entries_past_the_end", kAt,
         kMalformed + std::string("its 3 entries do not lie inside the plug-in's loaded segments "
                                  "(they are at 0x")},
        {"entries_misaligned", kAt,
         kMalformed + std::string("its entries are not aligned (they are at 0x")},
        {"name_in_framework", kAt,
         kMalformed + std::string("the name of its entry 0 does not end inside the plug-in's "
                                  "loaded segments (it starts at 0x")},
        {"name_on_heap", kAt,
         kMalformed + std::string("the name of its entry 2 does not end inside the plug-in's "
                                  "loaded segments (it starts at 0x")},
        {"name_runs_out", kAt,
         kMalformed + std::string("the name of its entry 3 does not end inside the plug-in's "
                                  "loaded segments (it starts at 0x")},
        {"code_in_data", kAt, " has an entry \"Shell.__init\" that " + kNotCode},
        {"code_in_framework", kAt,
         " has an entry \"Shell.Execute(command as String)\" that " + kNotCode},
        {"main_is_data", kAt, " is not a plug-in: its PluginMain " + kNotCode},
        {"undefined_symbol", "Shell.dylib could not be loaded: ",
         ": undefined symbol: fake_plugin_missing_function"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir app;
        Outcome outcome = RunCopy(app, [&c](const std::string &frameworks) {
            Copy(FakePlugin(c.kind), frameworks + "/Shell.dylib");
        });

        const std::string expected = "ShellNotAvailableException\n" +
                                     std::string(c.messageStart) + outcome.frameworks +
                                     "/Shell.dylib" + c.reason;
        EXPECT_EQ(outcome.report.substr(0, expected.size()), expected) << outcome.report;
    }
}

// An update renames a new Shell.dylib onto the old one while programs start.
// Whatever lies at the path when dlopen opens it, the file that is loaded is
// the file that was checked: here the built plug-in, although a plug-in of
// another interface version has taken its name by then.
TEST(ShellLoader, LoadsTheFileThatItCheckedThoughAnotherIsRenamedOntoItsPath)
{
    TempDir app;
    const std::string replacement = app / "replacement.so";
    Copy(FakePlugin("wrong_version"), replacement);
    CopyOptions options;
    options.swapWith = replacement;

    Outcome outcome = RunCopy(app, InstallBuiltPlugin, options);

    EXPECT_EQ(outcome.report, "ok 5\n");
    EXPECT_FALSE(fs::exists(replacement)) << "the file was not swapped";
}

// HideProc, and then /proc/self/fd/0 to /proc/self/fd/255 made links to one
// file with `bytes`: names that lead to a file, but not to the descriptor's.
void HideProcBehindFiles(const std::string &bytes)
{
    HideProc();
    if (mkdir("/proc/self", 0755) != 0 || mkdir("/proc/self/fd", 0755) != 0)
        _exit(125);
    const int fd = open("/proc/planted", O_WRONLY | O_CREAT | O_EXCL, 0755);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        close(fd) != 0)
        _exit(125);
    char name[32];
    for (int i = 0; i < 256; i++) {
        snprintf(name, sizeof(name), "/proc/self/fd/%d", i);
        if (link("/proc/planted", name) != 0)
            _exit(125);
    }
}

// Without /proc the plug-in is loaded by its path. The descriptor's path is
// used only when it leads to the very file that was checked, not merely to
// some file: a /proc that is not the system's leads elsewhere.
TEST(ShellLoader, WithoutProcItLoadsThePluginByItsPathAndTrustsNoOtherFileThere)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "hiding /proc in a mount namespace of its own needs root";
    if (testing_support::kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reads /proc as the program starts";
    if (!CanHideProc())
        GTEST_SKIP() << "no mount namespace of its own can be made here";
    const std::string planted = ReadFile(FakePlugin("wrong_version"));
    const struct {
        const char *what;
        std::function<void()> hide;
    } cases[] = {
        {"an empty /proc", HideProc},
        {"a /proc whose self/fd/N are other files", [&planted] { HideProcBehindFiles(planted); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir app;
        CopyOptions options;
        // Started directly, the copy could not find its own folder ($ORIGIN)
        // without /proc to load the framework library.
        options.throughDynamicLoader = true;
        options.beforeExec = c.hide;

        Outcome outcome = RunCopy(app, InstallBuiltPlugin, options);

        EXPECT_EQ(outcome.report, "ok 5\n");
    }
}

TEST(ShellLoader, AShellCreatedBeforeTheEntriesAreResolvedIsNotAvailable)
{
    TempDir app;
    CopyOptions options;
    options.createFirst = true;
    Outcome outcome = RunCopy(app, InstallBuiltPlugin, options);
    EXPECT_EQ(outcome.report,
              "ShellNotAvailableException\nShell.dylib is not loaded: a Shell can be created "
              "only once _InitPluginEntrypoints has loaded the shell plug-in\n");
}

} // namespace
