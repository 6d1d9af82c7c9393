// Shell.Execute with the shell plug-in loaded: what the shell receives, the
// exit codes it reports, the references it holds, and what it refuses.
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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
    // Each command is paired with the exit code the Shell must report. A death by signal n is
    // reported as 128 + n, the convention sh uses; for SIGTERM that is 128 + 15 = 143.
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
    // The empty command reports 0. A command that starts with a dash runs as a command, because it
    // comes after the -- that ends sh's options, as the next test shows.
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
    // The command writes /proc/$$/cmdline, the shell's own argument list, to a file. Its trailing
    // comment holds quotes, a variable, backslashes, a tab and non-ASCII bytes that quoting or
    // copying could alter.
    ObjectRef shell = NewShell();
    Text text(command);

    Execute(shell.get(), text.get());

    Taken failure = TakeException();
    ASSERT_EQ(failure.className, "") << failure.message;
    EXPECT_EQ(shell_testing::Fields(shell.get()).exitCode, 6);
    // cmdline ends each argument with a zero byte. The expected content is therefore sh, -c, --
    // and then the command exactly as given, with one final zero.
    EXPECT_EQ(ReadFile(temp / "argv"), std::string("sh\0-c\0--\0", 9) + command + '\0');
}

TEST_F(ShellExecute, WithParametersRunsCommandBlankParameters)
{
    ObjectRef shell = NewShell();
    Text command("printf '%s|' first");
    // The parameters are appended after a blank and parsed by sh along with the command. The
    // quoted pair stays one printf argument, giving first|second third|, and the exit applies to
    // the whole line.
    Text parameters("'second third' > '" + (temp / "out") + "'; exit 9");

    // ExecuteWithParameters is reached through its vtable slot, the way a program calls it, and
    // cast to its function type.
    reinterpret_cast<ShellExecuteWithParametersFunction>(
        shell->cls->vtable[SHELL_SLOT_ExecuteWithParameters])(shell.get(), command.get(),
                                                              parameters.get());

    Taken failure = TakeException();
    ASSERT_EQ(failure.className, "") << failure.message;
    EXPECT_EQ(shell_testing::Fields(shell.get()).exitCode, 9);
    EXPECT_EQ(ReadFile(temp / "out"), "first|second third|");
    // Both texts are back to the test's single reference once the call returns.
    EXPECT_EQ(RuntimeStringRefCount(command.get()), 1);
    EXPECT_EQ(RuntimeStringRefCount(parameters.get()), 1);
}

TEST_F(ShellExecute, ClearsPidAndIsRunningOnceTheCommandHasEnded)
{
    ObjectRef shell = NewShell();
    // $$ is the shell's pid, written to a file so that the test can see a process ran even though
    // the fields are cleared afterwards.
    Text command("echo $$ > '" + (temp / "pid") + "'");

    Execute(shell.get(), command.get());

    ASSERT_EQ(TakeException().className, "");
    const ShellFields &fields = shell_testing::Fields(shell.get());
    EXPECT_EQ(fields.exitCode, 0);
    EXPECT_EQ(fields.errorCode, 0);
    // By the time a synchronous Execute returns, pid and isRunning are already 0 again.
    EXPECT_EQ(fields.pid, 0);
    EXPECT_EQ(fields.isRunning, 0);
    EXPECT_FALSE(ReadFile(temp / "pid").empty());
}

// The runtime is single-threaded, so nothing can ask the Shell anything while
// Execute waits: what a caller sees is the command's own account of itself
// and the Shell after Execute has returned.
TEST_F(ShellExecute, RunsTheShellAsItsOwnChildAndReapsItBeforeReturning)
{
    ObjectRef shell = NewShell();
    Text command("echo $$ $PPID > '" + (temp / "ids") + "'; exit 3");

    Execute(shell.get(), command.get());

    Taken failure = TakeException();
    ASSERT_EQ(failure.className, "") << failure.message;
    long long shellPid = 0, parentPid = 0;
    // The file holds the shell's pid and then its parent's, each read as long long so that any
    // pid_t fits.
    ASSERT_EQ(std::sscanf(ReadFile(temp / "ids").c_str(), "%lld %lld", &shellPid, &parentPid), 2);
    // Started by the application itself, not through a process in between.
    EXPECT_EQ(parentPid, static_cast<long long>(getpid()));
    ASSERT_GT(shellPid, 0);
    // Reaped: no zombie is left, and its id, which may belong to another
    // process by now, is no longer shown.
    errno = 0;
    // The parent check shows the shell was this process's child. waitpid with WNOHANG then fails
    // with ECHILD, which shows that Execute has already reaped it.
    EXPECT_EQ(waitpid(static_cast<pid_t>(shellPid), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    const ShellFields &fields = shell_testing::Fields(shell.get());
    EXPECT_EQ(fields.exitCode, 3);
    EXPECT_EQ(fields.errorCode, 0);
    EXPECT_EQ(fields.pid, 0);
    EXPECT_EQ(fields.isRunning, 0);
}

// Write cannot reach a synchronous command: once it has ended there is no
// command, and while one runs it reads the application's own input. The
// second case is set up in the fields, since the single thread that could
// call Write is the one waiting for the command.
TEST_F(ShellExecute, WriteRaisesAfterTheCommandAndWhileOneRuns)
{
    const struct {
        const char *what;
        uint8_t isRunning;
        const char *className;
        const char *message;
    } cases[] = {
        {"after Execute", 0, "ShellNotRunningException",
         "The shell is not running: there is no command to write to"},
        {"while a command runs", 1, "ShellNotAvailableException",
         "A synchronous shell takes no input: its command reads the application's own standard "
         "input"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ObjectRef shell = NewShell();
        Text command("exit 0");
        Text line("line");
        Execute(shell.get(), command.get());
        ASSERT_EQ(TakeException().className, "");
        // isRunning is forced to 1 to stand for a command still running, and it is cleared again
        // before the shell is released.
        shell_testing::Fields(shell.get()).isRunning = c.isRunning;

        Shell_Write(shell.get(), line.get());

        Taken writing = TakeException();
        EXPECT_EQ(writing.className, c.className);
        EXPECT_EQ(writing.message, c.message);
        // A refused write keeps no reference to the line.
        EXPECT_EQ(RuntimeStringRefCount(line.get()), 1);
        shell_testing::Fields(shell.get()).isRunning = 0;
    }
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
    // The length argument keeps the embedded zero. "exit 1" is six bytes long, so the zero sits at
    // offset 6, as the expected message says.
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
             // The field takes its own reference, as a property setter would hold, so the shell's
             // finaliser has one to release.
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
        // Only part of the message is matched, so the text around it may vary.
        EXPECT_NE(failure.message.find(c.inMessage), std::string::npos) << failure.message;
        // An exit code still at SHELL_NO_EXIT_CODE and a missing marker file show that the refusal
        // came before anything was started.
        EXPECT_EQ(shell_testing::Fields(shell.get()).exitCode, SHELL_NO_EXIT_CODE);
        EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the command ran";
    }
}

TEST_F(ShellExecute, AShellThatCannotStartRaisesWithTheReason)
{
    ObjectRef shell = NewShell();
    Text backend("/nonexistent/sh");
    Text command("exit 0");
    // The field is set directly, so the test takes the reference that the shell releases when it
    // is finalised.
    RuntimeLockString(backend.get());
    shell_testing::Fields(shell.get()).backend = backend.get();

    Execute(shell.get(), command.get());

    Taken failure = TakeException();
    EXPECT_EQ(failure.className, "ShellNotAvailableException");
    EXPECT_EQ(failure.message,
              "The shell /nonexistent/sh could not be started: No such file or directory");
    // The errno of the failed start is kept in errorCode and its text ends the message. No exit
    // code is recorded, and the shell is not left running.
    EXPECT_EQ(shell_testing::Fields(shell.get()).errorCode, ENOENT);
    EXPECT_EQ(shell_testing::Fields(shell.get()).exitCode, SHELL_NO_EXIT_CODE);
    EXPECT_EQ(shell_testing::Fields(shell.get()).isRunning, 0);
}

TEST_F(ShellExecute, NeedsAShell)
{
    Text command("exit 0");
    // An object of another class, used to test the class check.
    ObjectRef notAShell(RuntimeNewObject(RuntimeException_Lookup()));
    ASSERT_NE(notAShell, nullptr);

    Shell_Execute(nullptr, command.get());
    EXPECT_EQ(TakeException().className, "NilObjectException");

    // A non-Shell object raises a plain RuntimeException that names its class, and Execute keeps
    // no reference to it.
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
    // RAISE injected into the first recorded call makes Shell.Execute fail before it starts the
    // command.
    RuntimeProbeInject(0, RUNTIME_PROBE_RAISE);
    Execute(shell.get(), command.get());
    RuntimeProbeEnd();

    ASSERT_EQ(RuntimeProbeCallCount(), 1u);
    const RuntimeProbeCall *call = RuntimeProbeCallAt(0);
    EXPECT_STREQ(call->name, "Shell.Execute");
    ASSERT_EQ(call->argCount, 2u);
    // The arguments are recorded as raw addresses, in call order: the shell, then the command.
    EXPECT_EQ(call->args[0], reinterpret_cast<uintptr_t>(shell.get()));
    EXPECT_EQ(call->args[1], reinterpret_cast<uintptr_t>(command.get()));
    EXPECT_TRUE(call->canFail);
    EXPECT_TRUE(call->injected);
    // The exception pending is the probe's own injected one. No marker file exists, and no
    // reference is kept.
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
    // An exception raised before the call; Execute must return without running the command, and
    // this exception, not a new one, must stay pending.
    RuntimeRaiseNewException(RuntimeException_Lookup(), "earlier");

    Execute(shell.get(), command.get());

    Taken pending = TakeException();
    EXPECT_EQ(pending.message, "earlier");
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    EXPECT_EQ(RuntimeObjectRefCount(shell.get()), 1);
    EXPECT_EQ(RuntimeStringRefCount(command.get()), 1);
}

} // namespace
