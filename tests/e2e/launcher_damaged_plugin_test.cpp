// A launcher whose Shell.dylib is missing or damaged: a half-finished copy,
// something else in its place, or a library that this machine cannot run.
// Each must end the launcher with status 1 and one line on standard error
// that names the file and the reason, start nothing, and never hang: a FIFO
// in the plug-in's place once blocked the launcher for ever, and a truncated
// copy killed it with a bus error and no word.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "process.h"

namespace {

using e2e::TempDir;

// Time enough for any launcher that does not hang.
const int kTimeLimitSeconds = 30;

std::string BuiltPlugin() { return e2e::ReadFile(e2e::ShellPluginPath()); }

// Writes the built plug-in, cut to `size` bytes.
std::function<void(const std::string &)> Truncated(size_t size)
{
    return [size](const std::string &path) {
        const std::string bytes = BuiltPlugin();
        ASSERT_GT(bytes.size(), size);
        e2e::WriteFile(path, bytes.substr(0, size));
    };
}

// Writes the built plug-in with `value` written over its byte `offset`.
std::function<void(const std::string &)> Patched(size_t offset, unsigned char value)
{
    return [offset, value](const std::string &path) {
        std::string bytes = BuiltPlugin();
        bytes[offset] = static_cast<char>(value);
        e2e::WriteFile(path, bytes);
    };
}

TEST(LauncherWithDamagedShellPlugin, FailsWithOneLineNamingTheFileAndTheReasonAndStartsNothing)
{
    const struct {
        const char *what;
        std::function<void(const std::string &path)> install;
        const char *reason;
    } cases[] = {
        {"no plug-in", [](const std::string &) {},
         "cannot open shared object file: No such file or directory"},
        {"cut at 1,000 bytes", Truncated(1000), "truncated: "},
        {"cut at 4,096 bytes", Truncated(4096), "truncated: "},
        {"cut at 8,000 bytes", Truncated(8000), "truncated: "},
        {"cut at 12,288 bytes", Truncated(12288), "truncated: "},
        {"a FIFO",
         [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
         "not a regular file but a FIFO"},
        {"a folder",
         [](const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); },
         "not a regular file but a folder"},
        {"a library of another machine", Patched(offsetof(Elf64_Ehdr, e_machine), EM_AARCH64),
         "built for another machine: ELF machine 183, this program is ELF machine 62 (x86-64)"},
        {"a library of another class", Patched(EI_CLASS, ELFCLASS32),
         "built for another word size: ELF class 1 (32-bit), this program is ELF class 2 "
         "(64-bit)"},
        {"a text file",
         [](const std::string &path) {
             e2e::WriteFile(path, "This file holds the shell plug-in of the launcher, which a "
                                  "copy that went wrong replaced with text.\n");
         },
         "not an ELF file"},
        {"an empty file", [](const std::string &path) { e2e::WriteFile(path, ""); },
         "file too short: 0 bytes, less than an ELF header"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir app;
        TempDir record;
        e2e::CopyFile(e2e::LauncherPath(), app / "launcher");
        e2e::CopyFile(e2e::FrameworkLibraryPath(), app / "Frameworks/libframework.so");
        const std::string plugin = app / "Frameworks/Shell.dylib";
        ASSERT_NO_FATAL_FAILURE(c.install(plugin));
        e2e::ProcessOptions options;
        options.argv = {app / "launcher"};
        options.workingDir = app.path();
        options.stderrPath = app / "stderr";
        options.setEnv = {"PATH=" LAUNCHER_SOURCE_DIR "/tests/e2e/stub:/usr/bin:/bin",
                          "E2E_JAVA_RECORD=" + record.path()};

        const pid_t launcher = e2e::Start(options);
        ASSERT_GT(launcher, 0);
        const int status = e2e::Wait(launcher, kTimeLimitSeconds);

        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        const std::string expected =
            "launcher: unhandled ShellNotAvailableException: Shell.dylib could not be loaded: " +
            plugin + ": " + c.reason;
        const std::vector<std::string> lines = e2e::ReadLines(options.stderrPath);
        EXPECT_EQ(lines.size(), 1u) << e2e::ReadFile(options.stderrPath);
        EXPECT_EQ(lines.empty() ? "" : lines[0].substr(0, expected.size()), expected)
            << e2e::ReadFile(options.stderrPath);
        EXPECT_FALSE(e2e::FileExists(record / "started")) << "java ran";
    }
}

} // namespace
