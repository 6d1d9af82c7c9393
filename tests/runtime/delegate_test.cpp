// Delegates: a routine or a bound method, called through Delegate.Invoke.
#include <gtest/gtest.h>

#include "framework/runtime.h"
#include "support/runtime_fixture.h"

namespace {

using DelegateTest = testing_support::RuntimeTest;

// These globals record what the wrapped routines saw. They persist across tests, so each test
// resets what it checks.
void *seen_first = nullptr;
void *seen_second = nullptr;
RuntimeObject *seen_self = nullptr;
int calls = 0;

// Returns a new exception just as some object to pass back, with one reference for the caller.
RuntimeObject *FreePair(void *first, void *second)
{
    seen_first = first;
    seen_second = second;
    return RuntimeNewException(nullptr, "result");
}

// The bound-method form: the delegate's object comes first, then the two pointers.
RuntimeObject *MethodPair(RuntimeObject *self, void *first, void *second)
{
    seen_self = self;
    return FreePair(first, second);
}

void FreeEmpty() { calls++; }
void FailingEmpty() { RuntimeRaiseNewException(nullptr, "inside"); }

TEST_F(DelegateTest, FreeRoutineGetsBothPointersAndItsResultComesBack)
{
    int a = 0, b = 0;
    // The last argument 0 makes a free routine with no object. The signature text is stored as
    // given.
    RuntimeObject *delegate =
        RuntimeCreateDelegate((RuntimeCode)Delegate_Invoke_PtrPtrAsObject, (RuntimeCode)FreePair,
                              nullptr, "( Ptr, Ptr ) as Object", 0);
    ASSERT_NE(delegate, nullptr);
    EXPECT_STREQ(delegate->cls->name, "Delegate");
    EXPECT_EQ(RuntimeDelegateWrapped(delegate), (RuntimeCode)FreePair);
    EXPECT_STREQ(reinterpret_cast<RuntimeDelegate *>(delegate)->signature, "( Ptr, Ptr ) as Object");

    RuntimeObject *result = Delegate_Invoke_PtrPtrAsObject(delegate, &a, &b);
    ASSERT_NE(result, nullptr);
    // The routine's reference passes straight through Invoke, so the result is at 1.
    EXPECT_EQ(RuntimeObjectRefCount(result), 1);
    EXPECT_EQ(seen_first, &a);
    EXPECT_EQ(seen_second, &b);
    RuntimeUnlockObject(result);
    // Invoking leaves no extra reference on the delegate.
    EXPECT_EQ(RuntimeObjectRefCount(delegate), 1);
    RuntimeUnlockObject(delegate);
}

TEST_F(DelegateTest, BoundMethodKeepsItsObjectAliveUntilTheDelegateDies)
{
    RuntimeObject *target = RuntimeNewException(nullptr, "target");
    RuntimeObject *delegate = RuntimeCreateDelegate(
        (RuntimeCode)Delegate_Invoke_PtrPtrAsObject, (RuntimeCode)MethodPair, target, "", 1);
    // The delegate holds its own reference on the target, so the count is 1 + 1 = 2.
    EXPECT_EQ(RuntimeObjectRefCount(target), 2);
    RuntimeUnlockObject(Delegate_Invoke_PtrPtrAsObject(delegate, nullptr, nullptr));
    EXPECT_EQ(seen_self, target);
    RuntimeUnlockObject(delegate);
    // Destroying the delegate releases the target back to the test's single reference.
    EXPECT_EQ(RuntimeObjectRefCount(target), 1);
    RuntimeUnlockObject(target);
}

TEST_F(DelegateTest, EmptyInvokeCallsTheRoutineAndPassesItsExceptionOn)
{
    RuntimeObject *delegate = RuntimeCreateDelegate((RuntimeCode)Delegate_Invoke_Empty,
                                                    (RuntimeCode)FreeEmpty, nullptr, "(  )", 0);
    calls = 0;
    Delegate_Invoke_Empty(delegate);
    EXPECT_EQ(calls, 1);
    RuntimeUnlockObject(delegate);

    delegate = RuntimeCreateDelegate((RuntimeCode)Delegate_Invoke_Empty, (RuntimeCode)FailingEmpty,
                                     nullptr, "(  )", 0);
    // The exception raised inside the routine is still pending after Invoke returns, and the
    // delegate's count is unchanged.
    Delegate_Invoke_Empty(delegate);
    EXPECT_EQ(PendingClassName(), "RuntimeException");
    EXPECT_EQ(RuntimeObjectRefCount(delegate), 1);
    ClearException();
    RuntimeUnlockObject(delegate);
}

TEST_F(DelegateTest, MisuseRaises)
{
    // Invoking a nil delegate raises rather than crashing.
    Delegate_Invoke_Empty(nullptr);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    ClearException();
    // Kind 1 with nil code and target raises NilObjectException, and kind 2 raises
    // RuntimeException. Both calls return nil.
    EXPECT_EQ(RuntimeCreateDelegate(nullptr, nullptr, nullptr, "", 1), nullptr);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    ClearException();
    EXPECT_EQ(RuntimeCreateDelegate(nullptr, nullptr, nullptr, "", 2), nullptr);
    EXPECT_EQ(PendingClassName(), "RuntimeException");
}

} // namespace
