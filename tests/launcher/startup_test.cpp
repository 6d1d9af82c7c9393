// The start-up sequence, from the main routine to the end of the event loop.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/app.h"
#include "launcher/constants.h"
#include "launcher/startup.h"
#include "support/runtime_fixture.h"

namespace {

using namespace testing_support;

class Startup : public RuntimeTest {
protected:
    StubJava java_;
};

// Replaces a method record's entry point in the process-wide class table
// and puts the old one back at the end of its scope, also when a failed
// assertion leaves the test early: later tests get the table as built.
class ReplacedEntryPoint {
public:
    ReplacedEntryPoint(MethodRecord *record, RuntimeCode function)
        : record_(record), kept_(record->function)
    {
        record_->function = function;
    }
    ~ReplacedEntryPoint() { record_->function = kept_; }
    ReplacedEntryPoint(const ReplacedEntryPoint &) = delete;
    ReplacedEntryPoint &operator=(const ReplacedEntryPoint &) = delete;

private:
    MethodRecord *record_;
    RuntimeCode kept_;
};

uintptr_t Bits(double value)
{
    uintptr_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

TEST_F(Startup, AWholeRunStartsTheEditorQuitsAndExitsZero)
{
    Record(_Main);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);

    // The framework calls that _Main and _EarlyStartup make, in order.
    const char *const order[] = {"RuntimeCreateDelegate",       "_RuntimeSetExceptionHelper",
                                 "RuntimeSetBuildVersion",      "_RuntimeInitExternalClasses",
                                 "_InitPluginEntrypoints",      "RuntimeNewObject",
                                 "Application._x_SetVersionData", "DesktopColorPicker.Close",
                                 "_RunFrameworkInitialization", "_RuntimeRun",
                                 "Shell.Execute",               "Quit"};
    int last = -1;
    for (const char *name : order) {
        int at = -1;
        for (int nth = 0; (at = FindCall(name, nth)) >= 0 && at <= last; ++nth) {
        }
        ASSERT_GT(at, last) << name << " out of order";
        last = at;
    }
    EXPECT_EQ(CountCalls("_UnhandledException"), 0);

    const RuntimeProbeCall *helper = RuntimeProbeCallAt(FindCall("_RuntimeSetExceptionHelper"));
    EXPECT_EQ(helper->args[0], reinterpret_cast<uintptr_t>(&_CallFunctionWithExceptionHandling));
    const RuntimeProbeCall *version = RuntimeProbeCallAt(FindCall("RuntimeSetBuildVersion"));
    EXPECT_EQ(version->args[0], Bits(2025.011));
    const RuntimeProbeCall *init = RuntimeProbeCallAt(FindCall("_RunFrameworkInitialization"));
    EXPECT_EQ(init->args[0], reinterpret_cast<uintptr_t>(&_LateStartup));

    // Each delegate is released once its routine was handed over, before the
    // next step: the build version, and the event loop (the late start-up
    // hook runs in between).
    const struct {
        const char *handed;
        const char *next;
    } kHandovers[] = {{"_RuntimeSetExceptionHelper", "RuntimeSetBuildVersion"},
                      {"_RunFrameworkInitialization", "_RuntimeRun"}};
    for (const auto &h : kHandovers) {
        const int from = FindCall(h.handed);
        const int until = FindCall(h.next);
        ASSERT_GE(from, 0) << h.handed;
        ASSERT_GT(until, from) << h.next;
        int release = -1;
        for (int at = from + 1; at < until && release < 0; ++at)
            if (std::strcmp(RuntimeProbeCallAt(static_cast<uint32_t>(at))->name,
                            "RuntimeUnlockObject") == 0)
                release = at;
        ASSERT_GE(release, 0) << "no release between " << h.handed << " and " << h.next;
        EXPECT_NE(RuntimeProbeCallAt(static_cast<uint32_t>(release))->args[0], 0u) << h.handed;
    }
    EXPECT_EQ(java_.LogLines().size(), 5u);
    EXPECT_EQ(FinishRun(), 0);
}

// Before it raises Activate, the framework asks App's event query through
// App's method record, with the event's name; App answers from the runtime
// under its class name, and the editor starts only after that.
TEST_F(Startup, TheFrameworkAsksAppsEventQueryBeforeActivate)
{
    static std::vector<std::string> asked;
    asked.clear();
    ClassTable *app = App::Lookup();
    MethodRecord *query = nullptr;
    for (uint32_t i = 0; i < app->methodCount; ++i)
        if (std::string(app->methods[i].name) == "IsEventImplemented")
            query = &app->methods[i];
    ASSERT_NE(query, nullptr);
    {
        // The record's entry point, with the names it is asked about written down.
        const ReplacedEntryPoint writingDown(
            query, (RuntimeCode) + [](RuntimeObject *self, RuntimeString *name) -> uint8_t {
                asked.emplace_back(name->bytes, name->length);
                return App::IsEventImplemented(self, name);
            });
        Record(_Main);
    }

    EXPECT_EQ(asked, std::vector<std::string>{"Activate"});
    ASSERT_EQ(CountCalls("_RuntimeIsEventHandled"), 1);
    const int at = FindCall("_RuntimeIsEventHandled");
    const RuntimeProbeCall *call = RuntimeProbeCallAt(at);
    EXPECT_EQ(call->args[0], reinterpret_cast<uintptr_t>(RuntimeApplicationObject()));
    EXPECT_EQ(call->args[1], reinterpret_cast<uintptr_t>(&launcher::kAppClassName));
    EXPECT_EQ(call->args[3], 1u);
    EXPECT_GT(at, FindCall("_RuntimeRun"));
    EXPECT_LT(at, FindCall("Shell.Execute"));
    EXPECT_EQ(java_.LogLines().size(), 5u);
    EXPECT_EQ(FinishRun(), 0);
}

// A query that fails is an unhandled failure of the event loop: Activate
// does not run, the framework reports the exception in one line, and the
// process ends with status 1.
TEST_F(Startup, AFailingEventQueryEndsTheRunAsAnUnhandledFailure)
{
    Record(_Main);
    const int at = FindCall("_RuntimeIsEventHandled");
    ASSERT_GE(at, 0);
    EXPECT_EQ(FinishRun(), 0);
    const size_t started = java_.LogLines().size();

    testing::internal::CaptureStderr();
    Record(_Main, at, RUNTIME_PROBE_RAISE);
    const std::string report = testing::internal::GetCapturedStderr();
    ASSERT_NE(RuntimeProbeInjectedException(), nullptr);
    const RuntimeString *message = RuntimeExceptionMessage(RuntimeProbeInjectedException());

    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    EXPECT_EQ(CountCalls("Shell.Execute"), 0);
    EXPECT_EQ(CountCalls("_UnhandledException"), 0) << "the event loop, not _Main, ends it";
    EXPECT_EQ(java_.LogLines().size(), started);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    EXPECT_NE(report.find("unhandled"), std::string::npos) << report;
    EXPECT_NE(report.find(std::string(message->bytes, message->length)), std::string::npos)
        << report;
    EXPECT_EQ(FinishRun(), 1);
}

struct MainFailure {
    const char *call;
    int nth;
    RuntimeProbeMode mode;
    bool started_app;   // _NewAppInstance created the object
    bool initialized;   // _RunFrameworkInitialization was called
    bool ran_loop;      // _RuntimeRun was called
    int unhandled;      // calls of _UnhandledException
    int32_t status;     // the process exit status
};

class MainFailures : public Startup, public ::testing::WithParamInterface<MainFailure> {};

TEST_P(MainFailures, EndInTheFrameworksUnhandledExceptionHandling)
{
    const MainFailure &c = GetParam();
    Record(_Main);
    const int at = FindCall(c.call, c.nth);
    ASSERT_GE(at, 0) << c.call;
    EXPECT_EQ(FinishRun(), 0);

    Record(_Main, at, c.mode);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr) << "the exception ends in _Main";
    EXPECT_EQ(CountCalls("_UnhandledException"), c.unhandled);
    EXPECT_EQ(RuntimeApplicationObject() != nullptr, c.started_app);
    EXPECT_EQ(FindCall("_RuntimeRun") >= 0, c.ran_loop);
    EXPECT_EQ(FindCall("_RunFrameworkInitialization") >= 0, c.initialized);
    if (!c.started_app) {
        EXPECT_EQ(CountCalls("Application._x_SetVersionData"), 0);
    }
    EXPECT_EQ(FinishRun(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    EachFailingStep, MainFailures,
    ::testing::Values(
        // Pending when _Main begins: nothing runs.
        MainFailure{"RuntimeStackCheck", 0, RUNTIME_PROBE_RAISE, false, false, false, 1, 1},
        MainFailure{"RuntimeCreateDelegate", 0, RUNTIME_PROBE_RAISE, false, false, false, 1, 1},
        MainFailure{"RuntimeSetBuildVersion", 0, RUNTIME_PROBE_RAISE, false, false, false, 1, 1},
        MainFailure{"_InitPluginEntrypoints", 0, RUNTIME_PROBE_RAISE, false, false, false, 1, 1},
        MainFailure{"RuntimeNewObject", 0, RUNTIME_PROBE_RAISE, false, false, false, 1, 1},
        MainFailure{"DesktopColorPicker.Close", 0, RUNTIME_PROBE_RAISE, true, false, false, 1, 1},
        MainFailure{"RuntimeCreateDelegate", 1, RUNTIME_PROBE_RAISE, true, false, false, 1, 1},
        MainFailure{"_RunFrameworkInitialization", 0, RUNTIME_PROBE_RAISE, true, true, false, 1, 1},
        // An exception that leaves the event loop.
        MainFailure{"_RuntimeRun", 0, RUNTIME_PROBE_RAISE, true, true, true, 1, 1},
        // A delegate that comes back empty: start-up goes on with a null routine.
        MainFailure{"RuntimeCreateDelegate", 0, RUNTIME_PROBE_NIL, true, true, true, 0, 0},
        MainFailure{"RuntimeCreateDelegate", 1, RUNTIME_PROBE_NIL, true, true, true, 0, 0}),
    [](const ::testing::TestParamInfo<MainFailure> &info) {
        const MainFailure &c = info.param;
        return FailureName(c.call, c.nth, c.mode);
    });

TEST_F(Startup, ANullDelegateHandsOnANullRoutine)
{
    Record(_Main);
    const int first = FindCall("RuntimeCreateDelegate", 0);
    const int second = FindCall("RuntimeCreateDelegate", 1);
    EXPECT_EQ(FinishRun(), 0);
    Record(_Main, first, RUNTIME_PROBE_NIL);
    EXPECT_EQ(RuntimeProbeCallAt(FindCall("_RuntimeSetExceptionHelper"))->args[0], 0u);
    EXPECT_EQ(FinishRun(), 0);
    Record(_Main, second, RUNTIME_PROBE_NIL);
    EXPECT_EQ(RuntimeProbeCallAt(FindCall("_RunFrameworkInitialization"))->args[0], 0u);
}

TEST_F(Startup, AnExceptionLeftByTheUnhandledHandlerIsRaisedAgain)
{
    // Pending on entry, so that _Main goes straight to its handler.
    RuntimeRaiseNewException(RuntimeException_Lookup(), "pending before");
    Record(_Main);
    const int at = FindCall("_UnhandledException");
    ASSERT_GE(at, 0);
    EXPECT_EQ(FinishRun(), 1);

    RuntimeRaiseNewException(RuntimeException_Lookup(), "pending before");
    Record(_Main, at, RUNTIME_PROBE_RAISE);
    EXPECT_EQ(CountCalls("_RuntimeRun"), 0);
    ASSERT_NE(RuntimeProbeInjectedException(), nullptr);
    EXPECT_EQ(RuntimeGetCurrentException(), RuntimeProbeInjectedException());
    // main goes on to the finalisers and the exit call, which does not report success.
    EXPECT_EQ(FinishRun(), 1);
}

TEST_F(Startup, HooksEnteredWithAnExceptionPendingChangeNothing)
{
    for (void (*hook)() : {_InitFileTypes, _ApplicationAddMenuHandlers, _LateStartup, _EarlyStartup}) {
        RuntimeRaiseNewException(RuntimeException_Lookup(), "pending before");
        RuntimeObject *before = RuntimeGetCurrentException();
        const int64_t refs = RuntimeObjectRefCount(before);
        Record(hook);
        EXPECT_EQ(RuntimeGetCurrentException(), before);
        EXPECT_EQ(RuntimeObjectRefCount(before), refs);
        EXPECT_EQ(RecordedFallibleNames(),
                  (std::vector<std::string>{"RuntimeStackCheck", "RuntimeUnlockObject"}));
        ClearException();
    }
}

TEST_F(Startup, HooksWithNothingPendingDoNothing)
{
    for (void (*hook)() : {_InitFileTypes, _ApplicationAddMenuHandlers, _LateStartup}) {
        Record(hook);
        EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
        EXPECT_EQ(RecordedFallibleNames(), (std::vector<std::string>{"RuntimeStackCheck"}));
    }
}

} // namespace
