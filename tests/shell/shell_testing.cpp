/*
 * Gives the Shell tests owned runtime texts and shells, the pending exception copied out as
 * strings, and a fixture that starts the runtime with the plug-in entries resolved. ExitCodeOf
 * chains NewShell, Execute and Fields, and checks for an exception right after the runtime calls
 * so that a failure shows up at the step that raised it.
 */
#include "shell_testing.h"

namespace shell_testing {

Text::Text(const std::string &bytes)
    : text_(RuntimeNewString(bytes.data(), static_cast<uint32_t>(bytes.size())))
{
}

Taken TakeException()
{
    Taken taken;
    RuntimeObject *exception = RuntimeTakeCurrentException();
    if (!exception)
        return taken;
    taken.className = exception->cls->name;
    RuntimeString *message = RuntimeExceptionMessage(exception);
    // The message is copied by its length, not up to a terminator, so zero bytes inside it are
    // kept.
    taken.message.assign(message->bytes, message->length);
    taken.isRuntimeException = RuntimeObjectIsA(exception, RuntimeException_Lookup());
    // Released only after its class name and message are in std::string, so nothing taken points
    // into the object.
    RuntimeUnlockObject(exception);
    return taken;
}

ShellFields &Fields(RuntimeObject *shell)
{
    return *RUNTIME_FIELDS(shell, ShellFields);
}

void ShellTest::SetUp()
{
    RuntimeTest::SetUp();
    _InitPluginEntrypoints();
    Taken failure = TakeException();
    // A fatal failure in SetUp keeps the test body from running at all.
    ASSERT_EQ(failure.className, "") << failure.message;
}

ObjectRef ShellTest::NewShell()
{
    ObjectRef shell(RuntimeNewObject(Shell_Lookup()));
    Taken failure = TakeException();
    EXPECT_EQ(failure.className, "") << failure.message;
    EXPECT_NE(shell, nullptr);
    return shell;
}

void ShellTest::Execute(RuntimeObject *shell, RuntimeString *command)
{
    reinterpret_cast<ShellExecuteFunction>(shell->cls->vtable[SHELL_SLOT_Execute])(shell, command);
}

int64_t ShellTest::ExitCodeOf(const std::string &command)
{
    ObjectRef shell = NewShell();
    // NewShell has already recorded the failure; the sentinel is returned instead of using a null
    // shell.
    if (!shell)
        return SHELL_NO_EXIT_CODE;
    Text text(command);
    Execute(shell.get(), text.get());
    Taken failure = TakeException();
    EXPECT_EQ(failure.className, "") << command << ": " << failure.message;
    // Read even when Execute raised, so the caller still gets whatever exit code the shell had
    // stored.
    return Fields(shell.get()).exitCode;
}

} // namespace shell_testing
