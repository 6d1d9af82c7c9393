// Signals around a synchronous command, as system() handles them: the child
// starts with default dispositions and the caller's mask less SIGINT and
// SIGQUIT; the caller ignores those two while it waits and gets its own
// handling back after; a signal that interrupts the wait does not end it.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "shell_testing.h"

namespace {

using shell_testing::ObjectRef;
using shell_testing::ReadFile;
using shell_testing::TakeException;
using shell_testing::Text;
using ShellSignals = shell_testing::ShellTest;

std::atomic<int> handled{0};
void CountSignal(int) { handled.fetch_add(1); }

// Installs `handler` for `signal` (no SA_RESTART, so that a blocking call is
// interrupted) and puts the old action back at the end of the scope.
class SignalAction {
public:
    using Handler = void (*)(int);
    SignalAction(int signal, Handler handler) : signal_(signal)
    {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, &old_);
    }
    ~SignalAction() { sigaction(signal_, &old_, nullptr); }
    Handler current() const
    {
        struct sigaction now = {};
        sigaction(signal_, nullptr, &now);
        return now.sa_handler;
    }

private:
    int signal_;
    struct sigaction old_;
};

// The hexadecimal signal set on the line `field` of a /proc status file.
unsigned long long SignalSet(const std::string &status, const std::string &field)
{
    std::istringstream lines(status);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 16);
    ADD_FAILURE() << "no " << field << " in\n" << status;
    return 0;
}

bool InSet(unsigned long long set, int signal) { return (set >> (signal - 1)) & 1; }

TEST_F(ShellSignals, TheChildStartsWithDefaultActionsAndTheCallersMaskLessIntAndQuit)
{
    SignalAction ignoreTerm(SIGTERM, SIG_IGN);
    SignalAction ignoreUsr2(SIGUSR2, SIG_IGN);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGQUIT);
    // dash clears its signal mask as it starts; bash keeps what it was
    // started with and hands it on to the command that it execs.
    ObjectRef shell = NewShell();
    Text bash("/bin/bash");
    RuntimeLockString(bash.get());
    shell_testing::Fields(shell.get()).backend = bash.get();
    Text command("exec cat /proc/self/status > '" + (temp / "status") + "'");

    pthread_sigmask(SIG_BLOCK, &block, &old);
    Execute(shell.get(), command.get());
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    ASSERT_EQ(TakeException().className, "");
    EXPECT_EQ(shell_testing::Fields(shell.get()).exitCode, 0);
    const std::string status = ReadFile(temp / "status");
    // The C library keeps its own two real-time signals (32, 33) to itself.
    const unsigned long long ignored = SignalSet(status, "SigIgn");
    for (int signal = 1; signal < 32; ++signal)
        EXPECT_FALSE(InSet(ignored, signal)) << strsignal(signal) << " is ignored in the child";
    const unsigned long long blocked = SignalSet(status, "SigBlk");
    EXPECT_TRUE(InSet(blocked, SIGUSR1));
    EXPECT_FALSE(InSet(blocked, SIGINT));
    EXPECT_FALSE(InSet(blocked, SIGQUIT));
}

TEST_F(ShellSignals, TheCallerIgnoresIntAndQuitWhileWaitingAndGetsItsHandlersBack)
{
    handled = 0;
    SignalAction interrupt(SIGINT, CountSignal);
    SignalAction quit(SIGQUIT, CountSignal);

    // Sent to the waiting process: ignored, so neither counted nor fatal.
    EXPECT_EQ(ExitCodeOf("kill -INT $PPID; kill -QUIT $PPID; exit 6"), 6);

    EXPECT_EQ(handled.load(), 0);
    EXPECT_EQ(interrupt.current(), CountSignal);
    EXPECT_EQ(quit.current(), CountSignal);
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

// Waits until thread `tid` is blocked in wait4; false once `gaveUp` is set
// or after about a minute.
bool WaitUntilWaiting(pid_t tid, const std::atomic<bool> &gaveUp)
{
    const struct timespec pause = {0, 5 * 1000 * 1000};
    for (int tries = 0; tries < 12000 && !gaveUp.load(); ++tries) {
        if (BlockedSyscall(tid) == SYS_wait4)
            return true;
        nanosleep(&pause, nullptr);
    }
    return false;
}

TEST_F(ShellSignals, ASignalThatInterruptsTheWaitDoesNotEndIt)
{
    for (int signal : {SIGUSR1, SIGCHLD}) {
        SCOPED_TRACE(strsignal(signal));
        handled = 0;
        SignalAction counting(signal, CountSignal);
        const std::string gate = temp / ("gate" + std::to_string(signal));
        ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
        const pid_t waiter = static_cast<pid_t>(syscall(SYS_gettid));
        const pthread_t waiterThread = pthread_self();
        bool interrupted = false, waitedAgain = false;
        std::atomic<bool> executeReturned{false};

        // The command blocks until the helper opens the gate, which it does
        // once it has seen the wait interrupted and resumed.
        std::thread helper([&] {
            if (WaitUntilWaiting(waiter, executeReturned)) {
                pthread_kill(waiterThread, signal);
                while (handled.load() == 0)
                    std::this_thread::yield();
                interrupted = true;
                waitedAgain = WaitUntilWaiting(waiter, executeReturned);
            }
            const int fd = open(gate.c_str(), O_WRONLY);
            if (fd >= 0) {
                (void)!write(fd, "go\n", 3);
                close(fd);
            }
        });
        const int64_t exitCode = ExitCodeOf("read line < '" + gate + "'; exit 7");
        executeReturned = true;
        helper.join();

        EXPECT_TRUE(interrupted);
        EXPECT_TRUE(waitedAgain) << "the wait was not resumed";
        EXPECT_EQ(exitCode, 7);
    }
}

} // namespace
