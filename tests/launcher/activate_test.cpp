// The handler of "Activate": one Shell, the launch command, then Quit(0).
#include <cstring>

#include "framework/shell.h"
#include "launcher/app.h"
#include "launcher/constants.h"
#include "support/runtime_fixture.h"

namespace {

using namespace testing_support;

// The plug-in entries are resolved first, as early start-up resolves them.
class Activate : public AppInstanceTest {
protected:
    // SetUp calls RuntimeTest::SetUp rather than the direct base's, then resolves the plug-in
    // entries before MakeAppInstance, matching the order the class comment gives.
    void SetUp() override
    {
        RuntimeTest::SetUp();
        _InitPluginEntrypoints();
        MakeAppInstance();
    }
    // The handler gets the framework's application object as self, the same receiver the framework
    // would pass.
    static void ActivateApp() { App::Event_Activate(RuntimeApplicationObject()); }
};

TEST(LaunchCommand, IsTheEditorsCommandLineByteForByte)
{
    const char expected[] =
        "cd /applications/tarnwick/; java --add-opens=java.desktop/sun.swing=ALL-UNNAMED "
        "--add-opens=java.desktop/sun.awt.shell=ALL-UNNAMED -jar ./tarnwick-bpmn-editor.jar ; exit;";
    // The length field and strlen must both be 170, so the length excludes the terminator and the
    // text holds no embedded NUL.
    EXPECT_EQ(launcher::kLaunchCommand.length, 170u);
    EXPECT_EQ(std::strlen(launcher::kLaunchCommand.bytes), 170u);
    EXPECT_STREQ(launcher::kLaunchCommand.bytes, expected);
}

TEST_F(Activate, RunsTheCommandOnceThenQuitsThenReleasesTheShell)
{
    StubJava java;
    // The counts are taken before the run so the test can check that Activate returns every
    // reference it took on the app and on the command text.
    const int64_t app_refs = RuntimeObjectRefCount(app_);
    const int64_t command_refs = RuntimeStringRefCount(&launcher::kLaunchCommand);

    Record(ActivateApp);
    ASSERT_EQ(RuntimeGetCurrentException(), nullptr);

    ASSERT_EQ(CountCalls("Shell.Execute"), 1);
    ASSERT_EQ(CountCalls("Quit"), 1);
    const RuntimeProbeCall *execute = RuntimeProbeCallAt(FindCall("Shell.Execute"));
    ASSERT_EQ(execute->argCount, 2u);
    // args[0] is the Shell receiver; args[1] must be the address of the static command text
    // itself, not another string with equal bytes.
    EXPECT_EQ(execute->args[1], reinterpret_cast<uintptr_t>(&launcher::kLaunchCommand));
    const RuntimeProbeCall *quit = RuntimeProbeCallAt(FindCall("Quit"));
    ASSERT_EQ(quit->argCount, 1u);
    EXPECT_EQ(quit->args[0], 0u);
    EXPECT_TRUE(CalledBefore("Shell.Execute", "Quit"));

    // The last call releases the Shell, after Quit has returned.
    const uint32_t last = RuntimeProbeCallCount() - 1;
    EXPECT_STREQ(RuntimeProbeCallAt(last)->name, "RuntimeUnlockObject");
    // The final unlock's argument equals Execute's receiver, which ties the release to the same
    // Shell.
    EXPECT_EQ(RuntimeProbeCallAt(last)->args[0], execute->args[0]);

    EXPECT_EQ(RuntimeObjectRefCount(app_), app_refs);
    EXPECT_EQ(RuntimeStringRefCount(&launcher::kLaunchCommand), command_refs);
    // The stand-in java ran with the editor's arguments.
    std::vector<std::string> lines = java.LogLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], "arg=--add-opens=java.desktop/sun.swing=ALL-UNNAMED");
    EXPECT_EQ(lines[4], "arg=./tarnwick-bpmn-editor.jar");
}

TEST_F(Activate, ASecondActivationRunsTheWholeSequenceAgain)
{
    StubJava java;
    Record(ActivateApp);
    Record(ActivateApp);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    // The call log holds only the latest run, while StubJava's log keeps both runs: 2 × 5 = 10
    // lines.
    EXPECT_EQ(CountCalls("Shell.Execute"), 1); // the log holds the second run alone
    EXPECT_EQ(java.LogLines().size(), 10u);
}

// One failure case: the call to fail, how the probe fails it, the exception class expected
// afterwards, and whether Shell.Execute still shows in the log.
struct ActivateFailure {
    const char *call;
    RuntimeProbeMode mode;
    const char *exception;
    bool executed;
};

class ActivateFailures : public Activate, public ::testing::WithParamInterface<ActivateFailure> {};

TEST_P(ActivateFailures, NeverQuitsAndPassesTheExceptionOn)
{
    const ActivateFailure &c = GetParam();
    StubJava java;
    const int64_t app_refs = RuntimeObjectRefCount(app_);

    // The first run finds the failing call's position in the log; the second run fails that
    // position, which relies on both runs making the same calls.
    Record(ActivateApp);
    const int at = FindCall(c.call);
    ASSERT_GE(at, 0) << c.call;
    Record(ActivateApp, at, c.mode);

    ASSERT_NE(RuntimeGetCurrentException(), nullptr);
    EXPECT_EQ(PendingClassName(), c.exception);
    // Only in RAISE mode is the pending exception the probe's own object; in NIL mode the code
    // raises its own NilObjectException.
    if (c.mode == RUNTIME_PROBE_RAISE) {
        EXPECT_EQ(RuntimeGetCurrentException(), RuntimeProbeInjectedException());
    }
    // Execute is logged only when it is the failing call itself, since every earlier failure stops
    // the handler before it.
    EXPECT_EQ(CountCalls("Shell.Execute"), c.executed ? 1 : 0);
    EXPECT_EQ(CountCalls("Quit"), 0);
    ClearException();
    // Whatever failed, the app's count returns to its value before the run.
    EXPECT_EQ(RuntimeObjectRefCount(app_), app_refs);
}

INSTANTIATE_TEST_SUITE_P(
    EachFailingCall, ActivateFailures,
    ::testing::Values(ActivateFailure{"RuntimeStackCheck", RUNTIME_PROBE_RAISE, "RuntimeException", false},
                      ActivateFailure{"Shell.__Lookup", RUNTIME_PROBE_RAISE, "RuntimeException", false},
                      ActivateFailure{"RuntimeNewObject", RUNTIME_PROBE_RAISE, "RuntimeException", false},
                      ActivateFailure{"RuntimeNewObject", RUNTIME_PROBE_NIL, "NilObjectException", false},
                      ActivateFailure{"Shell.Execute", RUNTIME_PROBE_RAISE, "RuntimeException", true}),
    [](const ::testing::TestParamInfo<ActivateFailure> &info) {
        const ActivateFailure &c = info.param;
        // Each call is failed at its first occurrence, so nth is always 0 in the name.
        return FailureName(c.call, 0, c.mode);
    });

TEST_F(Activate, QuitFailingStillReleasesEverything)
{
    StubJava java;
    const int64_t app_refs = RuntimeObjectRefCount(app_);
    Record(ActivateApp);
    // When Quit fails, the exception left pending is the probe's, and the app's references still
    // balance.
    Record(ActivateApp, FindCall("Quit"), RUNTIME_PROBE_RAISE);
    EXPECT_EQ(RuntimeGetCurrentException(), RuntimeProbeInjectedException());
    ClearException();
    EXPECT_EQ(RuntimeObjectRefCount(app_), app_refs);
}

TEST_F(Activate, AnExceptionPendingOnEntryStopsEverything)
{
    RuntimeRaiseNewException(RuntimeException_Lookup(), "pending before");
    RuntimeObject *before = RuntimeGetCurrentException();
    const int64_t app_refs = RuntimeObjectRefCount(app_);
    Record(ActivateApp);
    EXPECT_EQ(RuntimeGetCurrentException(), before);
    // With an exception pending on entry, neither the Shell lookup nor object creation happens,
    // and the pending exception is the same object.
    EXPECT_EQ(FindCall("Shell.__Lookup"), -1);
    EXPECT_EQ(FindCall("RuntimeNewObject"), -1);
    EXPECT_EQ(RuntimeObjectRefCount(app_), app_refs);
}

} // namespace
