// The event query: the runtime's answer under the class name "App".
#include "launcher/app.h"
#include "launcher/constants.h"
#include "support/runtime_fixture.h"

namespace {

using namespace testing_support;

// Each Ask wraps one event query and checks the reference counts around it.
class EventQuery : public AppInstanceTest {
protected:
    // Asks with the probe on; the name is a new text of the test's own.
    uint8_t Ask(const char *event_name, int inject = -1)
    {
        // The name is a fresh string with count 1, so any reference the query leaked would leave
        // the count above 1.
        RuntimeString *name = RuntimeNewString(event_name, static_cast<uint32_t>(strlen(event_name)));
        const int64_t app_refs = RuntimeObjectRefCount(app_);
        RuntimeProbeBegin();
        // inject is a call position in the probe log; -1 means no failure is injected.
        if (inject >= 0)
            RuntimeProbeInject(static_cast<uint32_t>(inject), RUNTIME_PROBE_RAISE);
        const uint8_t answer = App::IsEventImplemented(app_, name);
        RuntimeProbeEnd();
        EXPECT_EQ(RuntimeObjectRefCount(app_), app_refs);
        EXPECT_EQ(RuntimeStringRefCount(name), 1);
        // The address is kept only for comparison with the logged argument; it is never
        // dereferenced after the unlock.
        name_ = reinterpret_cast<uintptr_t>(name);
        RuntimeUnlockString(name);
        return answer;
    }

    uintptr_t name_ = 0;
};

TEST_F(EventQuery, AnswersFromTheRuntimeUnderTheClassNameApp)
{
    struct Case {
        const char *event;
        uint8_t handled;
    } cases[] = {{"Activate", 1}, {"Open", 0}, {"UnhandledException", 0}, {"", 0}, {"NoSuchEvent", 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(Ask(c.event), c.handled) << c.event;
        const int at = FindCall("_RuntimeIsEventHandled");
        ASSERT_GE(at, 0);
        const RuntimeProbeCall *call = RuntimeProbeCallAt(static_cast<uint32_t>(at));
        ASSERT_EQ(call->argCount, 4u);
        EXPECT_EQ(call->args[0], reinterpret_cast<uintptr_t>(app_));
        // The class name passed on is the shared constant's address, and args[3] is 1 for every
        // event asked about.
        EXPECT_EQ(call->args[1], reinterpret_cast<uintptr_t>(&launcher::kAppClassName));
        EXPECT_EQ(call->args[2], name_) << "the name goes on unchanged";
        EXPECT_EQ(call->args[3], 1u);
    }
}

TEST_F(EventQuery, AFailedLookupAnswersFalseAndLeavesTheExceptionPending)
{
    // The first Ask finds the lookup's position in the log, and the second Ask fails it there.
    Ask("Activate");
    const int lookup = FindCall("_RuntimeIsEventHandled");
    EXPECT_EQ(Ask("Activate", lookup), 0);
    EXPECT_EQ(RuntimeGetCurrentException(), RuntimeProbeInjectedException());
    ClearException();
}

TEST_F(EventQuery, AnExceptionPendingOnEntryIsNotAskedAbout)
{
    RuntimeRaiseNewException(RuntimeException_Lookup(), "pending before");
    RuntimeObject *before = RuntimeGetCurrentException();
    EXPECT_EQ(Ask("Activate"), 0);
    // With an exception pending on entry, the runtime is never asked, and the same exception stays
    // pending.
    EXPECT_EQ(FindCall("_RuntimeIsEventHandled"), -1);
    EXPECT_EQ(RuntimeGetCurrentException(), before);
    ClearException();
}

} // namespace
