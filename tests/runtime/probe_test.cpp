// The probe: what a recording holds, and failures injected at a call.
#include <gtest/gtest.h>

#include <string>

#include "framework/application.h"
#include "framework/introspection.h"
#include "framework/notifications.h"
#include "framework/probe.h"
#include "framework/runtime.h"
#include "framework/shell.h"
#include "support/runtime_fixture.h"

namespace {

using testing_support::RecordedNames;

// CountingExit increments this on each finalisation; ProbeTest::SetUp sets it back to 0.
int finalised = 0;
void CountingExit(RuntimeObject *) { finalised++; }

// A root class with a finaliser and no fields, made once into `*slot`.
ClassTable *ClassWithFinaliser(ClassTable **slot, const char *name, RuntimeInstanceHook exit)
{
    // Builds the class only while `*slot` is empty. Later calls answer the first class, whatever
    // `name` and `exit` they pass.
    if (!*slot) {
        *slot = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0, 0);
        (*slot)->name = name;
        (*slot)->kindFlags = CLASS_KIND_CLASS;
        (*slot)->instanceExit = exit;
    }
    return *slot;
}

ClassTable *CountingClass()
{
    // The static slot keeps one class for the whole process, across runtime restarts between
    // tests.
    static ClassTable *cls = nullptr;
    return ClassWithFinaliser(&cls, "ProbeCounting", CountingExit);
}

class ProbeTest : public testing_support::RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        cls = CountingClass();
        finalised = 0;
    }
    ClassTable *cls = nullptr;
};

std::string PendingMessage()
{
    // An exception must be pending here; every caller first expects one.
    const RuntimeString *message = RuntimeExceptionMessage(RuntimeGetCurrentException());
    return std::string(message->bytes, message->length);
}

TEST_F(ProbeTest, RecordsEachCallWithItsArgumentsInOrder)
{
    RuntimeProbeBegin();
    RuntimeObject *object = RuntimeNewObject(cls);
    RuntimeLockObject(object);
    RuntimeUnlockObject(object);
    RuntimeStackCheck();
    Quit(7);
    RuntimeProbeEnd();
    RuntimeUnlockObject(object); // not recorded: the recording is over

    // The lock and the unlock are logged too, so the indices run 0 to 4 and index 5 is past the
    // end.
    ASSERT_EQ(RecordedNames(), (std::vector<std::string>{"RuntimeNewObject", "RuntimeLockObject",
                                                         "RuntimeUnlockObject",
                                                         "RuntimeStackCheck", "Quit"}));
    const RuntimeProbeCall *create = RuntimeProbeCallAt(0);
    EXPECT_EQ(create->argCount, 1u);
    EXPECT_EQ(create->args[0], reinterpret_cast<uintptr_t>(cls));
    EXPECT_EQ(create->canFail, 1);
    EXPECT_EQ(create->returnsObject, 1);
    // The probe marks RuntimeLockObject as unable to fail but RuntimeUnlockObject as able to. Only
    // RuntimeNewObject is marked as returning an object.
    EXPECT_EQ(RuntimeProbeCallAt(1)->canFail, 0);
    EXPECT_EQ(RuntimeProbeCallAt(2)->canFail, 1);
    EXPECT_EQ(RuntimeProbeCallAt(4)->args[0], 7u);
    EXPECT_EQ(RuntimeProbeCallAt(5), nullptr);
}

TEST_F(ProbeTest, RaiseInjectionCreatesNothingAndNamesTheCall)
{
    RuntimeProbeBegin();
    // Index 1 is RuntimeNewObject, because RuntimeStackCheck takes index 0. Only the chosen call
    // is marked injected.
    RuntimeProbeInject(1, RUNTIME_PROBE_RAISE);
    RuntimeStackCheck();
    RuntimeObject *object = RuntimeNewObject(cls);
    RuntimeProbeEnd();

    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(RuntimeProbeCallAt(1)->injected);
    EXPECT_FALSE(RuntimeProbeCallAt(0)->injected);
    EXPECT_EQ(RuntimeGetCurrentException(), RuntimeProbeInjectedException());
    EXPECT_EQ(PendingClassName(), "RuntimeException");
    // The message names both the log index and the call, e.g. "call 1 (RuntimeNewObject)".
    EXPECT_EQ(PendingMessage(), "injected failure of call 1 (RuntimeNewObject)");
}

TEST_F(ProbeTest, NilInjectionReturnsNilWithoutAnException)
{
    RuntimeProbeBegin();
    // Nil mode makes the call answer nil with no exception, and nothing is recorded as the
    // injected exception.
    RuntimeProbeInject(0, RUNTIME_PROBE_NIL);
    EXPECT_EQ(RuntimeNewObject(cls), nullptr);
    RuntimeProbeEnd();
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    EXPECT_EQ(RuntimeProbeInjectedException(), nullptr);
}

TEST_F(ProbeTest, ReleaseReleasesFirstThenRaises)
{
    RuntimeObject *object = RuntimeNewObject(cls);
    RuntimeProbeBegin();
    RuntimeProbeInject(0, RUNTIME_PROBE_RAISE);
    RuntimeUnlockObject(object);
    RuntimeProbeEnd();
    // The injected failure does not stop the release: the object is finalised once, and only then
    // is the exception raised.
    EXPECT_EQ(finalised, 1);
    EXPECT_EQ(PendingMessage(), "injected failure of call 0 (RuntimeUnlockObject)");
}

// A finaliser that a failing release runs releases an object of its own: the
// injection stays with the call it was chosen for, and the exception that is
// pending afterwards is the one that the log marks as injected.
RuntimeObject *held_by_finalised = nullptr;
void ReleasingExit(RuntimeObject *)
{
    // The global is cleared before the release, so the object is not released twice.
    RuntimeObject *held = held_by_finalised;
    held_by_finalised = nullptr;
    RuntimeUnlockObject(held);
}

TEST_F(ProbeTest, ReleaseInsideAFailingReleaseKeepsEachInjectionWithItsCall)
{
    // Static, so that the class is built once across runs of this test.
    static ClassTable *releasing = nullptr;
    ClassWithFinaliser(&releasing, "ProbeReleasing", ReleasingExit);
    // Log index 0 is the outer release, 1 the release in its finaliser.
    for (uint32_t chosen : {0u, 1u}) {
        SCOPED_TRACE(chosen);
        finalised = 0;
        // The outer object's finaliser releases `held_by_finalised`, which gives the log its
        // second RuntimeUnlockObject.
        RuntimeObject *outer = RuntimeNewObject(releasing);
        held_by_finalised = RuntimeNewObject(cls);
        ASSERT_NE(outer, nullptr);
        ASSERT_NE(held_by_finalised, nullptr);

        RuntimeProbeBegin();
        RuntimeProbeInject(chosen, RUNTIME_PROBE_RAISE);
        RuntimeUnlockObject(outer);
        RuntimeProbeEnd();

        ASSERT_EQ(RecordedNames(),
                  (std::vector<std::string>{"RuntimeUnlockObject", "RuntimeUnlockObject"}));
        // Only the counting object's finaliser counts; ReleasingExit does not. So 1 means the
        // inner object died even though the injection fell on it or on its caller.
        EXPECT_EQ(finalised, 1);
        EXPECT_EQ(RuntimeProbeCallAt(chosen)->injected, 1);
        // For chosen 0 this checks index 1, and for chosen 1 it checks index 0: the other release
        // must not be marked injected.
        EXPECT_EQ(RuntimeProbeCallAt(1 - chosen)->injected, 0);
        ASSERT_NE(RuntimeGetCurrentException(), nullptr) << "no injected exception is pending";
        EXPECT_EQ(RuntimeGetCurrentException(), RuntimeProbeInjectedException());
        EXPECT_EQ(PendingMessage(), "injected failure of call " + std::to_string(chosen) +
                                        " (RuntimeUnlockObject)");
        // Cleared so that the next round starts with nothing pending.
        ClearException();
    }
}

// Calls that cannot fail are never made to fail, and a nil answer is only
// for calls that return an object.
TEST_F(ProbeTest, InjectionSkipsCallsThatCannotFailInThatWay)
{
    // This object serves every case. The two unlocks at the end drop its creation reference and
    // the extra reference taken by the RuntimeLockObject case, which the injection could not fail.
    RuntimeObject *object = RuntimeNewObject(cls);
    struct Case {
        RuntimeProbeMode mode;
        void (*call)(RuntimeObject *);
    } cases[] = {
        {RUNTIME_PROBE_RAISE, [](RuntimeObject *o) { RuntimeLockObject(o); }},
        {RUNTIME_PROBE_RAISE, [](RuntimeObject *) { (void)RuntimeTakeCurrentException(); }},
        {RUNTIME_PROBE_RAISE, [](RuntimeObject *) { RaiseNilObjectException(); }},
        {RUNTIME_PROBE_RAISE, [](RuntimeObject *) { (void)Application_Lookup(); }},
        {RUNTIME_PROBE_NIL, [](RuntimeObject *) { RuntimeStackCheck(); }},
    };
    // Each case is injected at index 0, its own first call, and that call must not be marked
    // injected.
    for (const Case &c : cases) {
        RuntimeProbeBegin();
        RuntimeProbeInject(0, c.mode);
        c.call(object);
        RuntimeProbeEnd();
        EXPECT_FALSE(RuntimeProbeCallAt(0)->injected) << RuntimeProbeCallAt(0)->name;
        EXPECT_EQ(RuntimeProbeInjectedException(), nullptr) << RuntimeProbeCallAt(0)->name;
        // RaiseNilObjectException leaves its own exception pending, whether or not the injection
        // failed; clearing it keeps the next case clean.
        ClearException();
    }
    RuntimeUnlockObject(object);
    RuntimeUnlockObject(object);
}

// Each class lookup of the framework, made to fail in each way: one that the
// probe marks as able to fail and that was made to fail answers nil, with
// the injected exception pending (or nothing pending, for nil); one that
// cannot fail answers its class as always.
TEST_F(ProbeTest, ALookupThatWasMadeToFailAnswersNil)
{
    static ClassTable *(*const lookups[])(void) = {
        Application_Lookup,
        Shell_Lookup,
        ShellNotAvailableException_Lookup,
        ShellNotRunningException_Lookup,
        TypeMismatchException_Lookup,
        IllegalCastException_Lookup,
        MacOSDistributedNotifications_iNotify_Lookup,
        MacOSDistributedNotifications_NotificationObject_Lookup,
        RuntimeException_Lookup,
        NilObjectException_Lookup,
        StackOverflowException_Lookup,
        OutOfMemoryException_Lookup,
        WeakRef_Lookup,
        Pollable_Lookup,
        Delegate_Lookup,
    };
    int failed = 0;
    for (ClassTable *(*lookup)(void) : lookups) {
        // A first call outside the recording gives the class that an unfailed lookup must answer.
        ClassTable *const found = lookup();
        ASSERT_NE(found, nullptr);
        const std::string name = found->name;
        for (RuntimeProbeMode mode : {RUNTIME_PROBE_RAISE, RUNTIME_PROBE_NIL}) {
            SCOPED_TRACE(name + (mode == RUNTIME_PROBE_NIL ? " made nil" : " made to raise"));
            RuntimeProbeBegin();
            RuntimeProbeInject(0, mode);
            ClassTable *const answer = lookup();
            RuntimeProbeEnd();
            const RuntimeProbeCall *call = RuntimeProbeCallAt(0);
            // A lookup that was not logged, or that the probe would not fail in this mode, must
            // answer its class with nothing pending.
            if (!call || !call->injected) {
                EXPECT_EQ(answer, found);
                EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
                continue;
            }
            // The count comes from 2 failable lookups × 2 modes = 4.
            ++failed;
            EXPECT_EQ(answer, nullptr) << call->name << " answered a class after failing";
            // In nil mode both sides are nil, so the same check also confirms that nothing is
            // pending.
            EXPECT_EQ(RuntimeGetCurrentException(), RuntimeProbeInjectedException());
            ClearException();
        }
    }
    // Shell.__Lookup and TypeMismatchException.__Lookup, raising and nil.
    EXPECT_EQ(failed, 4);
}

TEST_F(ProbeTest, LogIsBoundedButInjectionStillCounts)
{
    RuntimeProbeBegin();
    // The call chosen is the 10001st, which lies beyond the log's bound.
    RuntimeProbeInject(10000, RUNTIME_PROBE_RAISE);
    for (int i = 0; i < 10001; i++)
        RuntimeStackCheck();
    RuntimeProbeEnd();
    // The log stops short of 10001 entries, yet the calls go on being counted, so the injection at
    // 10000 still fires.
    EXPECT_LT(RuntimeProbeCallCount(), 10001u);
    // Asking for the index equal to the count answers nil, as any index past the end does.
    EXPECT_EQ(RuntimeProbeCallAt(RuntimeProbeCallCount()), nullptr);
    EXPECT_EQ(PendingMessage(), "injected failure of call 10000 (RuntimeStackCheck)");
}

} // namespace
