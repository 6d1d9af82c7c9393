// Signals around a synchronous command, as system() handles them. The shell
// starts with the caller's mask as it was before the wait, with SIGINT and
// SIGQUIT at their default unless the caller ignored them, with SIGCHLD at its
// default, and with every other disposition as the caller had it (an exec
// resets handlers to the default and keeps what is ignored). While it waits,
// the caller ignores SIGINT and SIGQUIT, holds SIGCHLD back, and has SIGCHLD
// at its default, so that a caller that ignores SIGCHLD still gets the
// shell's status; afterwards, also when the shell cannot be started, the
// caller has its own settings back. A handled signal that interrupts the wait
// does not end it.
//
// Where the exact settings matter, the "shell" is this test program itself,
// started as the Backend: it records its own /proc status and its parent's
// (the caller, waiting), and ends before its tests would run. A real shell
// would change some of them as it starts (bash empties a blocked SIGCHLD out
// of its mask, dash resets an ignored SIGCHLD), which would hide what the
// Shell decided.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shell_testing.h"
#include "support/signal_sets.h"

namespace {

using testing_support::SetOf;
using testing_support::SignalNames;
using testing_support::SignalSet;
using testing_support::StatusSignalSet;

using shell_testing::ObjectRef;
using shell_testing::ReadFile;
using shell_testing::Taken;
using shell_testing::TakeException;
using shell_testing::Text;
using ShellSignals = shell_testing::ShellTest;

const char kRecordVariable[] = "SHELL_TEST_SIGNALS_RECORD";
const int kRecorderExitCode = 23;

// Copies the file `from` to `to` with plain system calls.
bool CopyWithSystemCalls(const char *from, const char *to)
{
    char buffer[4096];
    const int in = open(from, O_RDONLY);
    const int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool copied = in >= 0 && out >= 0;
    for (ssize_t got; copied && (got = read(in, buffer, sizeof(buffer))) != 0;)
        copied = got > 0 && write(out, buffer, static_cast<size_t>(got)) == got;
    if (in >= 0)
        close(in);
    if (out >= 0)
        close(out);
    return copied;
}

// In a copy started as the Backend: record the status of this process and
// of its parent into the folder named by the variable, and end.
__attribute__((constructor)) void RecordSignalsAsTheShell()
{
    const char *folder = getenv(kRecordVariable);
    if (!folder)
        return;
    const std::string shell = std::string(folder) + "/shell";
    const std::string caller = std::string(folder) + "/caller";
    const std::string callerStatus = "/proc/" + std::to_string(getppid()) + "/status";
    const bool recorded = CopyWithSystemCalls("/proc/self/status", shell.c_str()) &&
                          CopyWithSystemCalls(callerStatus.c_str(), caller.c_str());
    _exit(recorded ? kRecorderExitCode : 1);
}

std::atomic<int> handled{0};
void CountSignal(int) { handled.fetch_add(1); }

// The signals whose settings the tests set and check.
const int kWatched[] = {SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGTERM, SIGCHLD};

SignalSet Watched(SignalSet set) { return set & SetOf({std::begin(kWatched), std::end(kWatched)}); }

enum class Action { Default, Ignore, Handle, HandleNoChildWait };

// What a caller sets up: the watched signals not named have their default.
struct Settings {
    std::vector<std::pair<int, Action>> actions;
    std::vector<int> blocked;
};

// What the caller has, as the system reports it: each watched signal's
// handler and flags, and the mask.
struct Snapshot {
    std::vector<std::pair<uintptr_t, int>> actions;
    SignalSet mask = 0;
    bool operator==(const Snapshot &) const = default;
};

Snapshot Take()
{
    Snapshot snapshot;
    for (int signal : kWatched) {
        struct sigaction now = {};
        sigaction(signal, nullptr, &now);
        snapshot.actions.emplace_back(reinterpret_cast<uintptr_t>(now.sa_handler), now.sa_flags);
    }
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (int signal = 1; signal < 64; ++signal)
        if (sigismember(&mask, signal) == 1)
            snapshot.mask |= 1ull << (signal - 1);
    return snapshot;
}

std::ostream &operator<<(std::ostream &out, const Snapshot &snapshot)
{
    for (size_t i = 0; i < snapshot.actions.size(); ++i)
        out << sigabbrev_np(kWatched[i]) << ": handler " << snapshot.actions[i].first << " flags 0x"
            << std::hex << snapshot.actions[i].second << std::dec << "; ";
    return out << "mask " << SignalNames(snapshot.mask);
}

// Puts `settings` in place for the scope, and what was there back after it.
class CallerSettings {
public:
    explicit CallerSettings(const Settings &settings)
    {
        for (size_t i = 0; i < std::size(kWatched); ++i) {
            struct sigaction action = {};
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            for (const auto &[signal, kind] : settings.actions) {
                if (signal != kWatched[i])
                    continue;
                action.sa_handler = kind == Action::Ignore ? SIG_IGN : CountSignal;
                action.sa_flags = kind == Action::HandleNoChildWait ? SA_NOCLDWAIT : 0;
            }
            sigaction(kWatched[i], &action, &old_[i]);
        }
        sigset_t mask;
        sigemptyset(&mask);
        for (int signal : settings.blocked)
            sigaddset(&mask, signal);
        pthread_sigmask(SIG_SETMASK, &mask, &oldMask_);
    }
    ~CallerSettings()
    {
        for (size_t i = 0; i < std::size(kWatched); ++i)
            sigaction(kWatched[i], &old_[i], nullptr);
        pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    }
    CallerSettings(const CallerSettings &) = delete;
    CallerSettings &operator=(const CallerSettings &) = delete;

private:
    struct sigaction old_[std::size(kWatched)];
    sigset_t oldMask_;
};

// The Shell's Backend set to `path` (the Shell releases it at its end).
void SetBackend(RuntimeObject *shell, const std::string &path)
{
    RuntimeString *backend = RuntimeNewString(path.data(), static_cast<uint32_t>(path.size()));
    shell_testing::Fields(shell).backend = backend;
}

TEST_F(ShellSignals, TheShellStartsWithWhatSystemGivesItAndTheCallerGetsItsSettingsBack)
{
    const struct {
        const char *what;
        Settings caller;
        std::vector<int> shellIgnores;
    } cases[] = {
        {"defaults", {}, {}},
        {"SIGHUP ignored, as under nohup", {{{SIGHUP, Action::Ignore}}, {}}, {SIGHUP}},
        {"SIGINT and SIGQUIT ignored, as in a script's background job",
         {{{SIGINT, Action::Ignore}, {SIGQUIT, Action::Ignore}}, {}},
         {SIGINT, SIGQUIT}},
        {"handlers for SIGINT, SIGQUIT and SIGTERM",
         {{{SIGINT, Action::Handle}, {SIGQUIT, Action::Handle}, {SIGTERM, Action::Handle}}, {}},
         {}},
        {"SIGTERM and SIGUSR2 ignored",
         {{{SIGTERM, Action::Ignore}, {SIGUSR2, Action::Ignore}}, {}},
         {SIGTERM, SIGUSR2}},
        {"SIGCHLD ignored", {{{SIGCHLD, Action::Ignore}}, {}}, {}},
        {"SIGCHLD handled with SA_NOCLDWAIT", {{{SIGCHLD, Action::HandleNoChildWait}}, {}}, {}},
        {"SIGUSR1, SIGINT and SIGCHLD blocked", {{}, {SIGUSR1, SIGINT, SIGCHLD}}, {}},
        {"SIGQUIT ignored, SIGINT handled and blocked, SIGHUP blocked",
         {{{SIGQUIT, Action::Ignore}, {SIGINT, Action::Handle}}, {SIGINT, SIGHUP}},
         {SIGQUIT}},
    };
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int run = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string record = temp / std::to_string(run++);
        std::filesystem::create_directory(record);
        CallerSettings caller(c.caller);
        const Snapshot before = Take();
        ObjectRef shell = NewShell();
        SetBackend(shell.get(), self);
        Text command("recorded by the Backend");

        setenv(kRecordVariable, record.c_str(), 1);
        Execute(shell.get(), command.get());
        unsetenv(kRecordVariable);

        const Snapshot after = Take();
        Taken failure = TakeException();
        EXPECT_EQ(failure.className, "") << failure.message;
        EXPECT_EQ(shell_testing::Fields(shell.get()).exitCode, kRecorderExitCode);
        EXPECT_EQ(after, before) << "the caller's settings were not put back";
        const std::string started = ReadFile(record + "/shell");
        const std::string waiting = ReadFile(record + "/caller");
        ASSERT_FALSE(started.empty() || waiting.empty()) << "the Backend recorded nothing";

        EXPECT_EQ(SignalNames(Watched(StatusSignalSet(started, "SigIgn"))), SignalNames(SetOf(c.shellIgnores)))
            << "ignored in the shell";
        EXPECT_EQ(SignalNames(Watched(StatusSignalSet(started, "SigBlk"))), SignalNames(SetOf(c.caller.blocked)))
            << "blocked in the shell";
        SignalSet ignoredWhileWaiting = SetOf({SIGINT, SIGQUIT});
        for (const auto &[signal, kind] : c.caller.actions)
            if (kind == Action::Ignore && signal != SIGCHLD)
                ignoredWhileWaiting |= SetOf({signal});
        EXPECT_EQ(SignalNames(Watched(StatusSignalSet(waiting, "SigIgn"))), SignalNames(ignoredWhileWaiting))
            << "ignored by the caller while it waits";
        EXPECT_EQ(SignalNames(Watched(StatusSignalSet(waiting, "SigBlk"))),
                  SignalNames(SetOf(c.caller.blocked) | SetOf({SIGCHLD})))
            << "blocked in the caller while it waits";
    }
}

TEST_F(ShellSignals, AShellThatCannotStartLeavesTheCallersSettingsAsTheyWere)
{
    const Settings callers[] = {
        {{}, {}},
        {{{SIGINT, Action::Handle}, {SIGQUIT, Action::Ignore}, {SIGCHLD, Action::Ignore}},
         {SIGUSR1}},
        {{{SIGINT, Action::Ignore}, {SIGQUIT, Action::Handle},
          {SIGCHLD, Action::HandleNoChildWait}},
         {SIGINT, SIGCHLD}},
    };
    for (const Settings &settings : callers) {
        CallerSettings caller(settings);
        const Snapshot before = Take();
        SCOPED_TRACE(testing::PrintToString(before));
        ObjectRef shell = NewShell();
        SetBackend(shell.get(), "/nonexistent/sh");
        Text command("exit 0");

        Execute(shell.get(), command.get());

        const Snapshot after = Take();
        EXPECT_EQ(TakeException().className, "ShellNotAvailableException");
        EXPECT_EQ(after, before);
    }
}

TEST_F(ShellSignals, TheCallerIgnoresIntAndQuitWhileWaitingAndGetsItsHandlersBack)
{
    handled = 0;
    CallerSettings caller({{{SIGINT, Action::Handle}, {SIGQUIT, Action::Handle}}, {}});

    // Sent to the waiting process: ignored, so neither counted nor fatal.
    EXPECT_EQ(ExitCodeOf("kill -INT $PPID; kill -QUIT $PPID; exit 6"), 6);

    EXPECT_EQ(handled.load(), 0);
    raise(SIGINT);
    EXPECT_EQ(handled.load(), 1);
}

// The system call that thread `tid` of this process is blocked in, or -1.
long BlockedSyscall(pid_t tid)
{
    std::string text = ReadFile("/proc/self/task/" + std::to_string(tid) + "/syscall");
    if (text.empty() || text.rfind("running", 0) == 0)
        return -1;
    return std::strtol(text.c_str(), nullptr, 10);
}

// Polls `done` in short sleeps; false once `gaveUp` is set or after about a
// minute, so that a broken case fails instead of hanging.
bool WaitUntil(const std::function<bool()> &done, const std::atomic<bool> &gaveUp)
{
    const struct timespec pause = {0, 5 * 1000 * 1000};
    for (int tries = 0; tries < 12000 && !gaveUp.load(); ++tries) {
        if (done())
            return true;
        nanosleep(&pause, nullptr);
    }
    return false;
}

// Writes a line into the FIFO `gate` once its reader has opened it; gives up
// after about a minute.
void OpenGate(const std::string &gate)
{
    const struct timespec pause = {0, 5 * 1000 * 1000};
    for (int tries = 0; tries < 12000; ++tries) {
        // Not blocking: fails with ENXIO while no reader has it open.
        const int fd = open(gate.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            (void)!write(fd, "go\n", 3);
            close(fd);
            return;
        }
        nanosleep(&pause, nullptr);
    }
    ADD_FAILURE() << "nothing opened " << gate << " to read it";
}

TEST_F(ShellSignals, AHandledSignalInterruptsTheWaitWhichGoesOnButSigchldIsHeldBackUntilTheEnd)
{
    const struct {
        int signal;
        bool interrupts; // else it is held back until the wait is over
    } cases[] = {{SIGUSR1, true}, {SIGCHLD, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(sigabbrev_np(c.signal));
        handled = 0;
        CallerSettings caller({{{c.signal, Action::Handle}}, {}});
        const std::string gate = temp / ("gate" + std::to_string(c.signal));
        ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
        const pid_t waiter = static_cast<pid_t>(syscall(SYS_gettid));
        const pthread_t waiterThread = pthread_self();
        bool waiting = false, handledWhileWaiting = false, waitedAgain = false,
             heldBackWhileWaiting = false, stillWaiting = false;
        std::atomic<bool> executeReturned{false};
        auto inWait = [&] { return BlockedSyscall(waiter) == SYS_wait4; };
        // Pending and blocked in the waiting thread: held back. (Pending
        // alone is no proof: a signal is pending for a moment before it is
        // delivered.)
        auto heldBack = [&] {
            const std::string status =
                ReadFile("/proc/self/task/" + std::to_string(waiter) + "/status");
            const SignalSet bit = SetOf({c.signal});
            return (StatusSignalSet(status, "SigPnd") & bit) && (StatusSignalSet(status, "SigBlk") & bit);
        };

        // The command blocks until the helper opens the gate, which it does
        // once it has seen what the signal did to the wait.
        std::thread helper([&] {
            waiting = WaitUntil(inWait, executeReturned);
            if (waiting) {
                pthread_kill(waiterThread, c.signal);
                if (c.interrupts)
                    WaitUntil([&] { return handled.load() > 0; }, executeReturned);
                else
                    WaitUntil([&] { return handled.load() > 0 || heldBack(); }, executeReturned);
                handledWhileWaiting = handled.load() > 0;
                heldBackWhileWaiting = heldBack();
                stillWaiting = inWait();
                if (handledWhileWaiting)
                    waitedAgain = WaitUntil(inWait, executeReturned);
            }
            OpenGate(gate);
        });
        const int64_t exitCode = ExitCodeOf("read line < '" + gate + "'; exit 7");
        executeReturned = true;
        helper.join();

        ASSERT_TRUE(waiting) << "the Shell never waited";
        EXPECT_EQ(exitCode, 7);
        if (c.interrupts) {
            EXPECT_TRUE(handledWhileWaiting);
            EXPECT_TRUE(waitedAgain) << "the wait was not resumed";
        } else {
            EXPECT_FALSE(handledWhileWaiting) << "handled during the wait";
            EXPECT_TRUE(heldBackWhileWaiting);
            EXPECT_TRUE(stillWaiting);
            EXPECT_GE(handled.load(), 1) << "not delivered once the wait was over";
        }
    }
}

} // namespace
