// Objects: reference counts, initialisers from the root down, finalisers
// from the class up, weak references cleared at death.
#include <gtest/gtest.h>

#include <string>

#include "framework/runtime.h"
#include "support/runtime_fixture.h"

namespace {

// The hooks append their names here in call order, and the tests compare the whole string, so both
// order and count are checked.
std::string trace;
bool fail_derived_init = false;
bool raise_in_base_exit = false;
bool raise_in_derived_exit = false;
// A weak reference to the dying object. BaseExit reads it to show that weak references are already
// cleared when finalisers run.
RuntimeWeakRef *watched = nullptr;

// The base class's instance fields. Its size becomes the class's instanceSize, and the fields are
// read through RUNTIME_FIELDS.
struct BaseFields {
    int64_t value;
};

void BaseInit(RuntimeObject *) { trace += "Base.init "; }
void DerivedInit(RuntimeObject *)
{
    trace += "Derived.init ";
    if (fail_derived_init)
        RuntimeRaiseNewException(RuntimeException_Lookup(), "derived init failed");
}
// The trace in the first test holds Base.exit once. A lock and unlock made during finalisation
// must therefore not start finalisation a second time.
void BaseExit(RuntimeObject *self)
{
    // The routine frame of a finaliser: it takes and drops its own reference.
    RuntimeLockObject(self);
    trace += "Base.exit ";
    if (watched && !RuntimeWeakRefValue(watched))
        trace += "(weak cleared) ";
    if (raise_in_base_exit)
        RuntimeRaiseNewException(RuntimeException_Lookup(), "base exit failed");
    RuntimeUnlockObject(self);
}
void DerivedExit(RuntimeObject *)
{
    trace += "Derived.exit ";
    if (raise_in_derived_exit)
        RuntimeRaiseNewException(RuntimeException_Lookup(), "derived exit failed");
}

// Built once per process and shared by all tests. SetUp calls BuildClasses each time, but the
// early return keeps the first tables.
ClassTable *base_class = nullptr;
ClassTable *derived_class = nullptr;

void BuildClasses()
{
    if (base_class)
        return;
    base_class = RuntimeNewClass(nullptr, 0, 0, 0, 0, 0, 0);
    base_class->name = "ObjectTestBase";
    base_class->kindFlags = CLASS_KIND_CLASS;
    base_class->instanceSize = sizeof(BaseFields);
    base_class->instanceInit = BaseInit;
    base_class->instanceExit = BaseExit;
    // The derived class sets no instanceSize; the first test checks that RuntimeNewClass copied it
    // from base_class.
    derived_class = RuntimeNewClass(base_class, 0, 0, 0, 0, 0, 0);
    derived_class->name = "ObjectTestDerived";
    derived_class->kindFlags = CLASS_KIND_CLASS;
    derived_class->instanceInit = DerivedInit;
    derived_class->instanceExit = DerivedExit;
}

// Resets every switch and the trace before each test, because the hooks read them as globals.
class ObjectTest : public testing_support::RuntimeTest {
protected:
    void SetUp() override
    {
        RuntimeTest::SetUp();
        BuildClasses();
        trace.clear();
        fail_derived_init = raise_in_base_exit = raise_in_derived_exit = false;
        watched = nullptr;
    }
};

// Answers "" when nothing is pending. It copies the message with its explicit length, so a NUL
// inside the message is kept.
std::string PendingMessage()
{
    RuntimeObject *pending = RuntimeGetCurrentException();
    if (!pending)
        return "";
    RuntimeString *message = RuntimeExceptionMessage(pending);
    return std::string(message->bytes, message->length);
}

TEST_F(ObjectTest, InitialisersRunDownAndFinalisersUpAfterWeakRefsAreCleared)
{
    RuntimeObject *object = RuntimeNewObject(derived_class);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->cls, derived_class);
    // A new object starts with one reference, owned by the caller; the final unlock below releases
    // it.
    EXPECT_EQ(RuntimeObjectRefCount(object), 1);
    EXPECT_EQ(derived_class->instanceSize, sizeof(BaseFields)); // inherited by RuntimeNewClass
    EXPECT_EQ(RUNTIME_FIELDS(object, BaseFields)->value, 0);
    EXPECT_TRUE(RuntimeObjectIsA(object, base_class));
    EXPECT_FALSE(RuntimeObjectIsA(object, RuntimeException_Lookup()));
    EXPECT_FALSE(RuntimeObjectIsA(nullptr, base_class));

    watched = RuntimeNewWeakRef(object);
    RuntimeWeakRef *second = RuntimeNewWeakRef(object);
    EXPECT_EQ(RuntimeWeakRefValue(watched), object);
    // Freeing one weak reference while the object lives must unlink it, so that the death below
    // clears only `watched`.
    RuntimeFreeWeakRef(second); // unlinked while the object lives

    // A lock and an unlock leave the count at 1 and run no finaliser. The next unlock reaches
    // zero, and the finalisers run from the derived class up, after weak references are cleared.
    RuntimeLockObject(object);
    RuntimeUnlockObject(object);
    EXPECT_EQ(trace, "Base.init Derived.init ");
    RuntimeUnlockObject(object);
    EXPECT_EQ(trace, "Base.init Derived.init Derived.exit Base.exit (weak cleared) ");
    EXPECT_EQ(RuntimeWeakRefValue(watched), nullptr);
    // A weak reference outlives its target and must still be freed by whoever made it.
    RuntimeFreeWeakRef(watched);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
}

TEST_F(ObjectTest, FailedInitialiserFinalisesOnlyWhatWasInitialised)
{
    fail_derived_init = true;
    EXPECT_EQ(RuntimeNewObject(derived_class), nullptr);
    // Base's initialiser finished and Derived's raised, so only Base.exit runs; Derived.exit is
    // skipped, and the object is never handed out.
    EXPECT_EQ(trace, "Base.init Derived.init Base.exit ");
    EXPECT_EQ(PendingMessage(), "derived init failed");
}

TEST_F(ObjectTest, EveryFinaliserRunsAndTheFirstExceptionStaysPending)
{
    raise_in_derived_exit = raise_in_base_exit = true;
    RuntimeUnlockObject(RuntimeNewObject(derived_class));
    // Derived.exit raises first, yet Base.exit still runs. Its later exception does not replace
    // the first one.
    EXPECT_EQ(trace, "Base.init Derived.init Derived.exit Base.exit ");
    EXPECT_EQ(PendingMessage(), "derived exit failed");
}

// A release on a failure exit: the finalisers still do their work, and the
// exception that was pending before stays the pending one.
TEST_F(ObjectTest, ReleaseWithAnExceptionPendingKeepsThatException)
{
    RuntimeObject *object = RuntimeNewObject(derived_class);
    raise_in_base_exit = true;
    // The exception pending before the release is kept over the one that Base.exit raises.
    RuntimeRaiseNewException(RuntimeException_Lookup(), "earlier");
    RuntimeUnlockObject(object);
    EXPECT_EQ(trace, "Base.init Derived.init Derived.exit Base.exit ");
    EXPECT_EQ(PendingMessage(), "earlier");
}

TEST_F(ObjectTest, NilClassAndInterfaceHaveNoObjects)
{
    EXPECT_EQ(RuntimeNewObject(nullptr), nullptr);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    // Cleared so that the message read next belongs to the interface case.
    ClearException();
    EXPECT_EQ(RuntimeNewObject(Pollable_Lookup()), nullptr);
    EXPECT_EQ(PendingMessage(), "_Pollable is an interface: it has no objects");
}

TEST_F(ObjectTest, NilIsAcceptedByLockAndUnlock)
{
    RuntimeLockObject(nullptr);
    RuntimeUnlockObject(nullptr);
    RuntimeFreeWeakRef(nullptr);
    // Lock, unlock and freeing a weak reference all take nil. Making a weak reference to nil
    // answers nil with NilObjectException pending.
    EXPECT_EQ(RuntimeNewWeakRef(nullptr), nullptr);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
}

TEST_F(ObjectTest, WeakRefObjectLosesItsTargetWithoutKeepingIt)
{
    RuntimeObject *target = RuntimeNewObject(base_class);
    RuntimeObject *weak = RuntimeCreateWeakRef(target);
    ASSERT_NE(weak, nullptr);
    // The weak-reference object must not add to the target's count, or the target could never die
    // while it exists.
    EXPECT_EQ(RuntimeObjectRefCount(target), 1);
    // WeakRef_Value hands back a counted reference, which the caller drops before releasing the
    // target.
    RuntimeObject *value = WeakRef_Value(weak);
    EXPECT_EQ(value, target);
    RuntimeUnlockObject(value);
    RuntimeUnlockObject(target);
    EXPECT_EQ(WeakRef_Value(weak), nullptr);
    RuntimeUnlockObject(weak);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
}

using ObjectDeathTest = ObjectTest;

TEST_F(ObjectDeathTest, OverReleaseIsFatal)
{
    // refCount is forced to 0, so the next unlock is one release too many. The death message names
    // the object's class.
    EXPECT_DEATH(
        {
            RuntimeObject *object = RuntimeNewObject(base_class);
            object->refCount = 0; // as after one release too many
            RuntimeUnlockObject(object);
        },
        "fatal: an object of class ObjectTestBase was released more often than it was "
        "referenced");
}

} // namespace
