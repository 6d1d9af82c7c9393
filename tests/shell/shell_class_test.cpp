// Shell as a class: what a program finds through its class table, what a new
// Shell holds, and its operations other than Execute.
#include <string>

#include "shell_testing.h"

namespace {

using shell_testing::Fields;
using shell_testing::ObjectRef;
using shell_testing::Taken;
using shell_testing::TakeException;
using shell_testing::Text;
using ShellClass = shell_testing::ShellTest;

TEST_F(ShellClass, TableHoldsTheOperationsInSlotOrderAndTheTwoEvents)
{
    // Shell_Lookup must give the same table as lookup by name; Shell has no superclass, and its
    // instances are exactly the size of ShellFields.
    ClassTable *cls = Shell_Lookup();

    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls, RuntimeLookupClass("Shell"));
    EXPECT_EQ(cls->superclass, nullptr);
    EXPECT_EQ(cls->kindFlags, static_cast<uint32_t>(CLASS_KIND_CLASS));
    EXPECT_EQ(cls->instanceSize, sizeof(ShellFields));
    // The expected vtable, in the order of the slot constants; an operation in the wrong slot
    // would make a virtual call reach the wrong code.
    const RuntimeCode slots[SHELL_VIRTUAL_COUNT] = {
        (RuntimeCode)Shell_Execute, (RuntimeCode)Shell_ExecuteWithParameters,
        (RuntimeCode)Shell_ReadAll, (RuntimeCode)Shell_Write,
        (RuntimeCode)Shell_WriteLine, (RuntimeCode)Shell_Close,
        (RuntimeCode)Shell_Poll};
    ASSERT_EQ(cls->vtableCount, static_cast<uint32_t>(SHELL_VIRTUAL_COUNT));
    for (int slot = 0; slot < SHELL_VIRTUAL_COUNT; ++slot)
        EXPECT_EQ(cls->vtable[slot], slots[slot]) << "slot " << slot;
    // Events are indexed by their SHELL_EVENT_ constants, so each index is checked against the
    // name it must carry.
    ASSERT_EQ(cls->eventCount, static_cast<uint32_t>(SHELL_EVENT_COUNT));
    EXPECT_STREQ(cls->events[SHELL_EVENT_DataAvailable].name, "DataAvailable");
    EXPECT_STREQ(cls->events[SHELL_EVENT_Completed].name, "Completed");
}

TEST_F(ShellClass, ExceptionClassesAreRuntimeExceptionsFoundByName)
{
    // Both exception classes derive directly from RuntimeException, so an instance of either
    // passes the IsA check against RuntimeException.
    for (const char *name : {"ShellNotAvailableException", "ShellNotRunningException"}) {
        ClassTable *cls = RuntimeLookupClass(name);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(cls->superclass, RuntimeException_Lookup()) << name;
        ObjectRef exception(RuntimeNewException(cls, "message"));
        ASSERT_NE(exception, nullptr) << name;
        EXPECT_TRUE(RuntimeObjectIsA(exception.get(), RuntimeException_Lookup()));
    }
    // The class-specific lookup functions return the same tables as lookup by name.
    EXPECT_EQ(ShellNotAvailableException_Lookup(),
              RuntimeLookupClass("ShellNotAvailableException"));
    EXPECT_EQ(ShellNotRunningException_Lookup(), RuntimeLookupClass("ShellNotRunningException"));
}

TEST_F(ShellClass, ANewShellHoldsTheDefaults)
{
    // In the defaults, both mode fields are synchronous and the time-out is -1. There are no
    // arguments or backend, and the exit code is SHELL_NO_EXIT_CODE rather than 0. The shell is
    // not running, and the test holds the only reference.
    ObjectRef shell = NewShell();
    ASSERT_NE(shell, nullptr);
    const ShellFields &fields = Fields(shell.get());

    EXPECT_EQ(RuntimeObjectRefCount(shell.get()), 1);
    EXPECT_EQ(fields.executeMode, SHELL_MODE_SYNCHRONOUS);
    EXPECT_EQ(fields.mode, SHELL_MODE_SYNCHRONOUS);
    EXPECT_EQ(fields.timeOut, -1);
    EXPECT_EQ(fields.arguments, nullptr);
    EXPECT_EQ(fields.backend, nullptr);
    EXPECT_EQ(fields.canonical, 0);
    EXPECT_EQ(fields.result, nullptr);
    EXPECT_EQ(fields.exitCode, SHELL_NO_EXIT_CODE);
    EXPECT_EQ(fields.errorCode, 0);
    EXPECT_EQ(fields.pid, 0);
    EXPECT_EQ(fields.isRunning, 0);
}

// A property of the class table by name.
const PropertyRecord *Property(const char *name)
{
    // A linear search by name over the class's properties; a missing name is recorded as a test
    // failure and yields nil.
    ClassTable *cls = Shell_Lookup();
    for (uint32_t i = 0; i < cls->propertyCount; ++i)
        if (std::string(cls->properties[i].name) == name)
            return &cls->properties[i];
    ADD_FAILURE() << "no property " << name;
    return nullptr;
}

TEST_F(ShellClass, PropertiesKeepModeAndExecuteModeEqualAndOwnTheirTexts)
{
    ObjectRef shell = NewShell();
    ASSERT_NE(shell, nullptr);
    const PropertyRecord *mode = Property("Mode");
    const PropertyRecord *executeMode = Property("ExecuteMode");
    const PropertyRecord *backend = Property("Backend");
    // Getters and setters are stored untyped, so each is cast to the signature its property has
    // before it is called.
    ASSERT_TRUE(mode && executeMode && backend);
    using SetInteger = void (*)(RuntimeObject *, int64_t);
    using GetInteger = int64_t (*)(RuntimeObject *);
    using SetText = void (*)(RuntimeObject *, RuntimeString *);
    using GetText = RuntimeString *(*)(RuntimeObject *);

    // Mode and ExecuteMode share one value: a value set through either one is read back through
    // the other, in both directions.
    reinterpret_cast<SetInteger>(mode->setter)(shell.get(), SHELL_MODE_INTERACTIVE);
    EXPECT_EQ(reinterpret_cast<GetInteger>(executeMode->getter)(shell.get()),
              SHELL_MODE_INTERACTIVE);
    reinterpret_cast<SetInteger>(executeMode->setter)(shell.get(), SHELL_MODE_SYNCHRONOUS);
    EXPECT_EQ(reinterpret_cast<GetInteger>(mode->getter)(shell.get()), SHELL_MODE_SYNCHRONOUS);

    // Read-only results have no setter.
    for (const char *result : {"Result", "ExitCode", "ErrorCode", "PID", "IsRunning"})
        EXPECT_EQ(Property(result)->setter, nullptr) << result;

    // Setting the same text twice must not add a second reference. The count is the test's 1 plus
    // the shell's 1, which makes 2.
    Text path("/bin/sh");
    reinterpret_cast<SetText>(backend->setter)(shell.get(), path.get());
    reinterpret_cast<SetText>(backend->setter)(shell.get(), path.get()); // the same text again
    EXPECT_EQ(RuntimeStringRefCount(path.get()), 2);
    // The getter returns a locked reference to the same text; releasing it here brings the count
    // back to 2.
    RuntimeString *got = reinterpret_cast<GetText>(backend->getter)(shell.get());
    EXPECT_EQ(got, path.get());
    RuntimeUnlockString(got);
    // Dropping the test's only reference to the shell runs the finaliser, which releases the
    // backend text and returns its count to 1.
    shell.reset(); // the finaliser releases the object's texts
    EXPECT_EQ(RuntimeStringRefCount(path.get()), 1);
}

TEST_F(ShellClass, ReadAllGivesTheCapturedOutputWhichSynchronousModeLeavesEmpty)
{
    ObjectRef shell = NewShell();
    // The output is sent to /dev/null. Synchronous mode captures nothing anyway, so ReadAll
    // returns an empty text that is not nil.
    Text command("echo to the application's own output >/dev/null");
    Execute(shell.get(), command.get());
    ASSERT_EQ(TakeException().className, "");

    RuntimeString *all = Shell_ReadAll(shell.get());

    ASSERT_EQ(TakeException().className, "");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->length, 0u);
    RuntimeUnlockString(all);
    // ReadAll keeps no reference to the shell once it has returned.
    EXPECT_EQ(RuntimeObjectRefCount(shell.get()), 1);
}

TEST_F(ShellClass, WritingToAShellWithoutARunningCommandRaisesNotRunning)
{
    ObjectRef shell = NewShell();
    Text text("input");
    // Write and WriteLine share one signature, and both raise the same exception when no command
    // is running, keeping no reference to either object.
    for (auto write : {Shell_Write, Shell_WriteLine}) {
        write(shell.get(), text.get());
        Taken failure = TakeException();
        EXPECT_EQ(failure.className, "ShellNotRunningException");
        EXPECT_EQ(failure.message, "The shell is not running: there is no command to write to");
        EXPECT_TRUE(failure.isRuntimeException);
    }
    EXPECT_EQ(RuntimeObjectRefCount(shell.get()), 1);
    EXPECT_EQ(RuntimeStringRefCount(text.get()), 1);
}

TEST_F(ShellClass, CloseAndPollOnAFinishedShellDoNothing)
{
    ObjectRef shell = NewShell();
    Text command("exit 5");
    Execute(shell.get(), command.get());
    ASSERT_EQ(TakeException().className, "");

    // Once Execute has finished, Close and Poll raise nothing and leave the exit code of 5 as it
    // was.
    Shell_Close(shell.get());
    Shell_Poll(shell.get());

    EXPECT_EQ(TakeException().className, "");
    EXPECT_EQ(Fields(shell.get()).exitCode, 5);
    EXPECT_EQ(RuntimeObjectRefCount(shell.get()), 1);
    // A nil shell is the case that makes Close raise.
    Shell_Close(nullptr);
    EXPECT_EQ(TakeException().className, "NilObjectException");
}

TEST_F(ShellClass, LookupIsRecordedAndCanBeMadeToFail)
{
    // Each probe mode is injected into the first recorded call. PASS lets the lookup succeed, NIL
    // makes it return nil with nothing pending, and RAISE makes it return nil with an exception
    // pending.
    for (RuntimeProbeMode mode : {RUNTIME_PROBE_PASS, RUNTIME_PROBE_NIL, RUNTIME_PROBE_RAISE}) {
        SCOPED_TRACE(mode);
        RuntimeProbeBegin();
        RuntimeProbeInject(0, mode);
        ClassTable *cls = Shell_Lookup();
        RuntimeProbeEnd();

        // The lookup is recorded as a single call that returns an object and can fail.
        ASSERT_EQ(RuntimeProbeCallCount(), 1u);
        EXPECT_STREQ(RuntimeProbeCallAt(0)->name, "Shell.__Lookup");
        EXPECT_TRUE(RuntimeProbeCallAt(0)->returnsObject);
        EXPECT_TRUE(RuntimeProbeCallAt(0)->canFail);
        EXPECT_EQ(cls, mode == RUNTIME_PROBE_PASS ? RuntimeLookupClass("Shell") : nullptr);
        EXPECT_EQ(ClearException(), mode == RUNTIME_PROBE_RAISE);
    }
}

TEST_F(ShellClass, LoadingThePluginAgainDoesNoHarm)
{
    // Loading the plug-in's entry points a second time raises nothing, and a command still runs
    // afterwards with its exit code reported.
    _InitPluginEntrypoints();
    ASSERT_EQ(TakeException().className, "");
    _InitPluginEntrypoints();
    ASSERT_EQ(TakeException().className, "");

    EXPECT_EQ(ExitCodeOf("exit 12"), 12);
}

} // namespace
