// A launcher whose Shell.dylib is damaged anywhere in the parts that the
// dynamic linker trusts without a check: a copy whose tail is zero-filled (a
// copy that set the file's size first, or a file system after a power cut),
// and each byte of the ELF header and the program headers set to 0x00 and to
// 0xff. Every copy must either run (exit 0) or fail with status 1 and the
// launcher's one line: never a signal from inside dlopen, and never the
// dynamic linker's own assertion (status 127).
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "process.h"
#include "support/sanitizers.h"

namespace {

using e2e::TempDir;

// Launchers run at once. The machine runs other tests at the same time.
const size_t kParallel = 6;
// Time enough for any launcher that does not hang.
const int kTimeLimitSeconds = 60;
const char kReportLine[] = "launcher: unhandled ShellNotAvailableException: ";
// Under the sanitizers each start of the launcher costs a few times as much,
// and the whole sweep would take minutes on a small machine: there every
// third copy runs (odd, so that the header sweep still sets bytes to both
// values). The other builds run every copy.
const size_t kStride = testing_support::kAddressSanitizer ? 3 : 1;

// Folders of the application, one per launcher that runs at once: the
// program and the framework library linked from one copy, a plug-in each.
class Slots {
public:
    Slots()
    {
        e2e::CopyFile(e2e::LauncherPath(), built_ / "launcher");
        e2e::CopyFile(e2e::FrameworkLibraryPath(), built_ / "libframework.so");
        for (size_t i = 0; i < kParallel; i++) {
            const std::string app = root_ / std::to_string(i);
            e2e::CopyFile(e2e::ShellPluginPath(), app + "/Frameworks/Shell.dylib");
            EXPECT_EQ(link((built_ / "launcher").c_str(), (app + "/launcher").c_str()), 0);
            EXPECT_EQ(link((built_ / "libframework.so").c_str(),
                           (app + "/Frameworks/libframework.so").c_str()),
                      0);
            EXPECT_EQ(mkdir((app + "/record").c_str(), 0755), 0);
            apps_.push_back(app);
        }
    }
    const std::string &App(size_t slot) const { return apps_[slot]; }

private:
    TempDir built_{"launcher-sweep-built"};
    TempDir root_{"launcher-sweep"};
    std::vector<std::string> apps_;
};

// The launcher's outcome with the plug-in copy `what`, as the sweep allows:
// it ran, or it failed with status 1 and the one line. True for the latter.
bool CheckOutcome(const std::string &what, int status, const std::string &stderrPath)
{
    const std::vector<std::string> lines = e2e::ReadLines(stderrPath);
    const bool ran = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const bool failedWithOneLine = WIFEXITED(status) && WEXITSTATUS(status) == 1 &&
                                   lines.size() == 1 &&
                                   lines[0].compare(0, sizeof(kReportLine) - 1, kReportLine) == 0;
    EXPECT_TRUE(ran || failedWithOneLine)
        << what << ": "
        << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                : "status " + std::to_string(WEXITSTATUS(status)))
        << ", standard error:\n"
        << e2e::ReadFile(stderrPath);
    return failedWithOneLine;
}

// Runs the launcher with plug-in `copy(i)` for each i below `count`, several
// at once, and checks each outcome (CheckOutcome). `what(i)` names copy i in
// a failure. Returns how many copies failed with the one line.
size_t RunEachCopy(size_t count, const std::function<std::string(size_t)> &copy,
                   const std::function<std::string(size_t)> &what)
{
    using Clock = std::chrono::steady_clock;
    Slots slots;
    pid_t running[kParallel] = {};
    size_t copyOf[kParallel] = {};
    Clock::time_point started[kParallel];
    size_t next = 0;
    size_t busy = 0;
    size_t refused = 0;

    while (next < count || busy > 0) {
        for (size_t k = 0; k < kParallel; k++) {
            const std::string &app = slots.App(k);
            int status = 0;
            if (running[k] > 0) {
                pid_t ended = waitpid(running[k], &status, WNOHANG);
                if (ended < 0 && errno == EINTR)
                    continue;
                if (ended == 0 && Clock::now() - started[k] < std::chrono::seconds(kTimeLimitSeconds))
                    continue;
                if (ended == 0) {
                    ADD_FAILURE() << what(copyOf[k]) << ": did not end within "
                                  << kTimeLimitSeconds << " s: killed";
                    kill(running[k], SIGKILL);
                    while (waitpid(running[k], &status, 0) < 0 && errno == EINTR) {
                    }
                } else {
                    EXPECT_EQ(ended, running[k]) << "waitpid: " << std::strerror(errno);
                    refused += CheckOutcome(what(copyOf[k]), status, app + "/stderr");
                }
                running[k] = 0;
                busy--;
            }
            if (next == count)
                continue;
            e2e::WriteFile(app + "/Frameworks/Shell.dylib", copy(next));
            e2e::ProcessOptions options;
            options.argv = {app + "/launcher"};
            options.workingDir = app;
            options.stderrPath = app + "/stderr";
            options.setEnv = {"PATH=" LAUNCHER_SOURCE_DIR "/tests/e2e/stub:/usr/bin:/bin",
                              "E2E_JAVA_RECORD=" + app + "/record"};
            // The leak check at exit doubles the time of each start under
            // the sanitizers; the sweep looks for faults, and the damaged-
            // plug-in table keeps the leak check on the same failure paths.
            if (testing_support::kAddressSanitizer) {
                const char *given = getenv("ASAN_OPTIONS");
                options.setEnv.push_back(std::string("ASAN_OPTIONS=") +
                                         (given && *given ? std::string(given) + ":" : "") +
                                         "detect_leaks=0");
            }
            running[k] = e2e::Start(options);
            if (running[k] <= 0)
                return refused;
            copyOf[k] = next++;
            started[k] = Clock::now();
            busy++;
        }
        usleep(500);
    }
    return refused;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(LauncherWithDamagedShellPlugin, RunsOrFailsWithOneLineWhateverTailOfItIsZeroFilled)
{
    const std::string plugin = e2e::ReadFile(e2e::ShellPluginPath());
    const size_t kStep = 256;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_GT(plugin.size(), sizeof(Elf64_Ehdr));

    const size_t copies = (plugin.size() + kStep - 1) / kStep;
    const size_t refused = RunEachCopy(
        (copies + kStride - 1) / kStride,
        [&](size_t i) {
            const size_t from = i * kStride * kStep;
            std::string bytes = plugin;
            std::memset(&bytes[from], 0, bytes.size() - from);
            return bytes;
        },
        [&](size_t i) { return "zeros from byte " + std::to_string(i * kStride * kStep); });
    // The copy that is all zeros is not an ELF file: the sweep reached the
    // checks.
    EXPECT_GT(refused, 0u);
    RecordProperty("seconds", std::to_string(SecondsSince(start)));
}

TEST(LauncherWithDamagedShellPlugin, RunsOrFailsWithOneLineWhateverByteOfItsHeadersIsDamaged)
{
    const std::string plugin = e2e::ReadFile(e2e::ShellPluginPath());
    Elf64_Ehdr header;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_GT(plugin.size(), sizeof(header));
    std::memcpy(&header, plugin.data(), sizeof(header));
    // The ELF header and the program headers, or the first 512 bytes when
    // they end before.
    const size_t length =
        std::max<size_t>(512, header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr));
    ASSERT_LE(length, plugin.size());

    const unsigned char values[] = {0x00, 0xff};
    const size_t refused = RunEachCopy(
        (length * 2 + kStride - 1) / kStride,
        [&](size_t i) {
            std::string bytes = plugin;
            bytes[i * kStride / 2] = static_cast<char>(values[i * kStride % 2]);
            return bytes;
        },
        [&](size_t i) {
            return "byte " + std::to_string(i * kStride / 2) + " set to " +
                   (i * kStride % 2 ? "0xff" : "0x00");
        });
    // The copy without the ELF magic is refused: the sweep reached the checks.
    EXPECT_GT(refused, 0u);
    RecordProperty("seconds", std::to_string(SecondsSince(start)));
}

} // namespace
