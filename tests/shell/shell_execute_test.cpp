// Shell.Execute with the shell plug-in loaded: what the shell receives, the
// exit codes it reports, the references it holds, and what it refuses.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "shell_testing.h"

namespace {

using shell_testing::ObjectRef;
using shell_testing::ReadFile;
using shell_testing::Taken;
using shell_testing::TakeException;
using shell_testing::Text;
using ShellExecute = shell_testing::ShellTest;

TEST_F(ShellExecute, ReportsTheExitStatusAndDeathBySignalAsExitCode)
{
    const struct {
        const char *command;
        int64_t exitCode;
    } cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"exit 255", 255},
        {"false; exit", 1},            // `exit` alone keeps the last status
        {"exit 4; exit 5", 4},
        {"kill -TERM $$", 128 + 15},
        {"kill -KILL $$", 128 + 9},
        {"kill -INT $$; exit 2", 128 + 2}, // the child takes SIGINT's default action
        {"", 0},
        {"-x 2>/dev/null; exit 8", 8}, // a command, not an option of sh
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExitCodeOf(c.command), c.exitCode) << c.command;
}

TEST_F(ShellExecute, HandsTheCommandToShUnchangedByteForByte)
{
    // The command reports the shell's own argument list; its comment carries
    // what a careless copy or quoting would change.
    const std::string command = "cat /proc/$$/cmdline > '" + (temp / "argv") +
                                "' # \"double\" 'single' $HOME \\n \\ \t; ü €\n"
                                "exit 6";
    ObjectRef shell = NewShell();
    Text text(command);

    Execute(shell.get(), text.get());

    Taken failure = TakeException();
    ASSERT_EQ(failure.className, "") << failure.message;
    EXPECT_EQ(shell_testing::Fields(shell.get()).exitCode, 6);
    EXPECT_EQ(ReadFile(temp / "argv"), std::string("sh\0-c\0--\0", 9) + command + '\0');
}

TEST_F(ShellExecute, WithParametersRunsCommandBlankParameters)
{
    ObjectRef shell = NewShell();
    Text command("printf '%s|' first");
    Text parameters("'second third' > '" + (temp / "out") + "'; exit 9");

    reinterpret_cast<ShellExecuteWithParametersFunction>(
        shell->cls->vtable[SHELL_SLOT_ExecuteWithParameters])(shell.get(), command.get(),
                                                              parameters.get());

    Taken failure = TakeException();
    ASSERT_EQ(failure.className, "") << failure.message;
    EXPECT_EQ(shell_testing::Fields(shell.get()).exitCode, 9);
    EXPECT_EQ(ReadFile(temp / "out"), "first|second third|");
    EXPECT_EQ(RuntimeStringRefCount(command.get()), 1);
    EXPECT_EQ(RuntimeStringRefCount(parameters.get()), 1);
}

TEST_F(ShellExecute, ClearsPidAndIsRunningOnceTheCommandHasEnded)
{
    ObjectRef shell = NewShell();
    Text command("echo $$ > '" + (temp / "pid") + "'");

    Execute(shell.get(), command.get());

    ASSERT_EQ(TakeException().className, "");
    const ShellFields &fields = shell_testing::Fields(shell.get());
    EXPECT_EQ(fields.exitCode, 0);
    EXPECT_EQ(fields.errorCode, 0);
    EXPECT_EQ(fields.pid, 0);
    EXPECT_EQ(fields.isRunning, 0);
    EXPECT_FALSE(ReadFile(temp / "pid").empty());
}

TEST_F(ShellExecute, WhileItsCommandRunsTheShellShowsItsPidAndTakesNoInput)
{
    ObjectRef shell = NewShell();
    const std::string gate = temp / "gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    Text command("echo $$ > '" + (temp / "pid") + "'; read line < '" + gate + "'; exit 3");
    ShellFields &fields = shell_testing::Fields(shell.get());

    std::thread running([&] { Execute(shell.get(), command.get()); });
    const struct timespec pause = {0, 5 * 1000 * 1000};
    uint8_t isRunning = 0;
    for (int tries = 0; tries < 12000; ++tries) {
        isRunning = __atomic_load_n(&fields.isRunning, __ATOMIC_ACQUIRE);
        if (isRunning && !shell_testing::ReadFile(temp / "pid").empty())
            break;
        nanosleep(&pause, nullptr);
    }
    const int64_t pid = __atomic_load_n(&fields.pid, __ATOMIC_ACQUIRE);
    // The command reads the application's own input: nothing can be written to it.
    Text text("line");
    Shell_Write(shell.get(), text.get());
    Taken writing = TakeException();
    // The line goes in once the command has the gate open to read it: what
    // is written to a FIFO that no reader holds is lost when it is closed.
    // Not blocking, so that a command that never opens it cannot hang the test.
    bool opened = false;
    for (int tries = 0; tries < 12000 && !opened; ++tries) {
        const int gateFd = open(gate.c_str(), O_WRONLY | O_NONBLOCK);
        opened = gateFd >= 0;
        if (opened) {
            EXPECT_EQ(write(gateFd, "go\n", 3), 3);
            close(gateFd);
        } else {
            nanosleep(&pause, nullptr);
        }
    }
    EXPECT_TRUE(opened) << "the command never opened the gate";
    running.join();

    EXPECT_EQ(pid, std::stoll(shell_testing::ReadFile(temp / "pid")));
    EXPECT_EQ(isRunning, 1);
    EXPECT_EQ(writing.className, "ShellNotAvailableException");
    EXPECT_EQ(TakeException().className, "");
    EXPECT_EQ(fields.exitCode, 3);
    EXPECT_EQ(fields.pid, 0);
    EXPECT_EQ(fields.isRunning, 0);
}

TEST_F(ShellExecute, GivesBackEveryReferenceItTook)
{
    ObjectRef shell = NewShell();
    Text ok("exit 0");
    Text refused("exit 0");

    Execute(shell.get(), ok.get());
    ASSERT_EQ(TakeException().className, "");
    EXPECT_EQ(RuntimeObjectRefCount(shell.get()), 1);
    EXPECT_EQ(RuntimeStringRefCount(ok.get()), 1);

    // The failure path too.
    shell_testing::Fields(shell.get()).timeOut = 10;
    Execute(shell.get(), refused.get());
    EXPECT_EQ(TakeException().className, "ShellNotAvailableException");
    EXPECT_EQ(RuntimeObjectRefCount(shell.get()), 1);
    EXPECT_EQ(RuntimeStringRefCount(refused.get()), 1);
}

TEST_F(ShellExecute, RefusesWhatSynchronousModeCannotDoAndRunsNothing)
{
    Text arguments("-x");
    Text zeroByte(std::string("exit 1\0; touch ", 15));
    const struct {
        const char *what;
        void (*set)(ShellFields &, RuntimeString *arguments);
        bool zeroByteCommand;
        const char *inMessage;
    } cases[] = {
        {"asynchronous ExecuteMode",
         [](ShellFields &f, RuntimeString *) { f.executeMode = f.mode = SHELL_MODE_ASYNCHRONOUS; },
         false, "Shell mode 1 (asynchronous) is not supported on this platform"},
        {"interactive Mode, the older name",
         [](ShellFields &f, RuntimeString *) { f.mode = SHELL_MODE_INTERACTIVE; }, false,
         "Shell mode 2 (interactive) is not supported on this platform"},
        {"a time-out", [](ShellFields &f, RuntimeString *) { f.timeOut = 0; }, false,
         "A time-out of 0 ms is not supported in synchronous mode"},
        {"arguments",
         [](ShellFields &f, RuntimeString *text) {
             RuntimeLockString(text);
             f.arguments = text;
         },
         false, "Shell arguments are not supported in synchronous mode"},
        {"a zero byte in the command", [](ShellFields &, RuntimeString *) {}, true,
         "The command holds a zero byte at offset 6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ObjectRef shell = NewShell();
        const std::string marker = temp / "ran";
        Text command("touch '" + marker + "'");
        c.set(shell_testing::Fields(shell.get()), arguments.get());

        Execute(shell.get(), c.zeroByteCommand ? zeroByte.get() : command.get());

        Taken failure = TakeException();
        EXPECT_EQ(failure.className, "ShellNotAvailableException");
        EXPECT_TRUE(failure.isRuntimeException);
        EXPECT_NE(failure.message.find(c.inMessage), std::string::npos) << failure.message;
        EXPECT_EQ(shell_testing::Fields(shell.get()).exitCode, SHELL_NO_EXIT_CODE);
        EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the command ran";
    }
}

TEST_F(ShellExecute, AShellThatCannotStartRaisesWithTheReason)
{
    ObjectRef shell = NewShell();
    Text backend("/nonexistent/sh");
    Text command("exit 0");
    RuntimeLockString(backend.get());
    shell_testing::Fields(shell.get()).backend = backend.get();

    Execute(shell.get(), command.get());

    Taken failure = TakeException();
    EXPECT_EQ(failure.className, "ShellNotAvailableException");
    EXPECT_EQ(failure.message,
              "The shell /nonexistent/sh could not be started: No such file or directory");
    EXPECT_EQ(shell_testing::Fields(shell.get()).errorCode, ENOENT);
    EXPECT_EQ(shell_testing::Fields(shell.get()).exitCode, SHELL_NO_EXIT_CODE);
    EXPECT_EQ(shell_testing::Fields(shell.get()).isRunning, 0);
}

TEST_F(ShellExecute, NeedsAShell)
{
    Text command("exit 0");
    ObjectRef notAShell(RuntimeNewObject(RuntimeException_Lookup()));
    ASSERT_NE(notAShell, nullptr);

    Shell_Execute(nullptr, command.get());
    EXPECT_EQ(TakeException().className, "NilObjectException");

    Shell_Execute(notAShell.get(), command.get());
    Taken failure = TakeException();
    EXPECT_EQ(failure.className, "RuntimeException");
    EXPECT_EQ(failure.message,
              "Shell.Execute needs a Shell, not an object of class \"RuntimeException\"");
    EXPECT_EQ(RuntimeObjectRefCount(notAShell.get()), 1);
}

TEST_F(ShellExecute, IsRecordedAndAnInjectedFailureRunsNothing)
{
    ObjectRef shell = NewShell();
    const std::string marker = temp / "ran";
    Text command("touch '" + marker + "'");

    RuntimeProbeBegin();
    RuntimeProbeInject(0, RUNTIME_PROBE_RAISE);
    Execute(shell.get(), command.get());
    RuntimeProbeEnd();

    ASSERT_EQ(RuntimeProbeCallCount(), 1u);
    const RuntimeProbeCall *call = RuntimeProbeCallAt(0);
    EXPECT_STREQ(call->name, "Shell.Execute");
    ASSERT_EQ(call->argCount, 2u);
    EXPECT_EQ(call->args[0], reinterpret_cast<uintptr_t>(shell.get()));
    EXPECT_EQ(call->args[1], reinterpret_cast<uintptr_t>(command.get()));
    EXPECT_TRUE(call->canFail);
    EXPECT_TRUE(call->injected);
    EXPECT_EQ(RuntimeGetCurrentException(), RuntimeProbeInjectedException());
    EXPECT_TRUE(ClearException());
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    EXPECT_EQ(RuntimeObjectRefCount(shell.get()), 1);
    EXPECT_EQ(RuntimeStringRefCount(command.get()), 1);
}

TEST_F(ShellExecute, AnExceptionPendingOnEntryRunsNothingAndStaysPending)
{
    ObjectRef shell = NewShell();
    const std::string marker = temp / "ran";
    Text command("touch '" + marker + "'");
    RuntimeRaiseNewException(RuntimeException_Lookup(), "earlier");

    Execute(shell.get(), command.get());

    Taken pending = TakeException();
    EXPECT_EQ(pending.message, "earlier");
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    EXPECT_EQ(RuntimeObjectRefCount(shell.get()), 1);
    EXPECT_EQ(RuntimeStringRefCount(command.get()), 1);
}

} // namespace
