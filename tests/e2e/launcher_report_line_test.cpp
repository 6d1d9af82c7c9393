// The launcher's one line on standard error stays one line, and drives no
// terminal, when the names in it hold a newline, a C1 control or bytes that
// are no UTF-8: here the program's own name (its argv[0]) and the name of the
// application folder, whose Frameworks folder lacks the shell plug-in.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <string>

#include "process.h"

namespace {

using e2e::TempDir;

// The launcher copied into `folder` as `program`, with the framework library
// but no shell plug-in, run; returns its standard error and checks that it
// failed with status 1 and started nothing.
std::string RunWithoutPlugin(const TempDir &root, const std::string &folder,
                             const std::string &program)
{
    TempDir record;
    e2e::CopyFile(e2e::LauncherPath(), folder + "/" + program);
    e2e::CopyFile(e2e::FrameworkLibraryPath(), folder + "/Frameworks/libframework.so");

    e2e::ProcessOptions options;
    options.argv = {folder + "/" + program};
    options.workingDir = root.path();
    options.stderrPath = root / "stderr";
    options.setEnv = {"PATH=" LAUNCHER_SOURCE_DIR "/tests/e2e/stub:/usr/bin:/bin",
                      "E2E_JAVA_RECORD=" + record.path()};
    const int status = e2e::Run(options);
    const std::string written = e2e::ReadFile(options.stderrPath);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
        << "status " << status << ": " << written;
    EXPECT_FALSE(e2e::FileExists(record / "started")) << "java ran without the plug-in";
    return written;
}

TEST(LauncherReportLine, NamesShowTheirTextAndEscapeWhatATerminalWouldActOn)
{
    const struct {
        const char *what;
        std::string folder;
        std::string program;
        std::string shownFolder;
        std::string shownProgram;
    } cases[] = {
        {"newlines", "tarnwick\nlauncher", "launch\ner", "tarnwick\\nlauncher", "launch\\ner"},
        {"C1 controls, raw and encoded, and other bytes that are no UTF-8",
         "tarnwick\xc2\x9b" "2J\x9b\xc3", "launch\x9b\xed\xa0\x80",
         "tarnwick\\xc2\\x9b2J\\x9b\\xc3", "launch\\x9b\\xed\\xa0\\x80"},
        {"UTF-8 text", "\xc3\x9c" "bersicht \xe2\x9c\x93 \xf0\x9f\x98\x80", "\xc3\xa9" "diteur",
         "\xc3\x9c" "bersicht \xe2\x9c\x93 \xf0\x9f\x98\x80", "\xc3\xa9" "diteur"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        const std::string written = RunWithoutPlugin(root, root / c.folder, c.program);

        EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
        EXPECT_EQ(written.rfind(c.shownProgram + ": unhandled ShellNotAvailableException: ", 0),
                  0u)
            << written;
        const std::string shownPlugin =
            root.path() + "/" + c.shownFolder + "/Frameworks/Shell.dylib";
        EXPECT_NE(written.find(shownPlugin), std::string::npos) << written;
    }
}

} // namespace
