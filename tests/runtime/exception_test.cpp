// The pending exception and the runtime's exception classes.
#include <gtest/gtest.h>

#include <pthread.h>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "framework/runtime.h"
#include "support/runtime_fixture.h"
#include "support/sanitizers.h"

namespace {

using ExceptionTest = testing_support::RuntimeTest;

std::string MessageOf(const RuntimeObject *exception)
{
    const RuntimeString *message = RuntimeExceptionMessage(exception);
    return std::string(message->bytes, message->length);
}

TEST_F(ExceptionTest, ClassesDescendFromRuntimeException)
{
    ClassTable *root = RuntimeException_Lookup();
    EXPECT_STREQ(root->name, "RuntimeException");
    EXPECT_EQ(root->superclass, nullptr);
    EXPECT_EQ(root->instanceSize, sizeof(RuntimeExceptionFields));
    for (ClassTable *cls : {NilObjectException_Lookup(), StackOverflowException_Lookup(),
                            OutOfMemoryException_Lookup()}) {
        EXPECT_EQ(cls->superclass, root);
        EXPECT_EQ(RuntimeLookupClass(cls->name), cls);
    }
    EXPECT_STREQ(NilObjectException_Lookup()->name, "NilObjectException");
    EXPECT_STREQ(StackOverflowException_Lookup()->name, "StackOverflowException");
    EXPECT_STREQ(OutOfMemoryException_Lookup()->name, "OutOfMemoryException");
}

TEST_F(ExceptionTest, TakeHandsOverTheReferenceAndClearsTheSlot)
{
    RuntimeObject *exception = RuntimeNewException(nullptr, "first");
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(exception->cls->name, "RuntimeException");
    RuntimeReraiseException(exception);
    EXPECT_EQ(RuntimeObjectRefCount(exception), 2);
    RuntimeUnlockObject(exception);

    EXPECT_EQ(RuntimeGetCurrentException(), exception);
    EXPECT_EQ(RuntimeGetCurrentException(), exception); // asking takes nothing
    RuntimeObject *taken = RuntimeTakeCurrentException();
    EXPECT_EQ(taken, exception);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    EXPECT_EQ(RuntimeObjectRefCount(taken), 1);
    EXPECT_EQ(MessageOf(taken), "first");
    RuntimeUnlockObject(taken);
}

// The old exception is released once the new one is in the slot: its
// finaliser runs, and what that finaliser raises does not displace the new one.
int old_finalised = 0;
void RaisingExit(RuntimeObject *)
{
    old_finalised++;
    RuntimeRaiseNewException(nullptr, "from the finaliser");
}

TEST_F(ExceptionTest, ReraiseStoresTheNewExceptionBeforeReleasingTheOld)
{
    static ClassTable *raising = nullptr;
    if (!raising) {
        raising = RuntimeNewClass(RuntimeException_Lookup(), 0, 0, 0, 0, 0, 0);
        raising->name = "RaisingException";
        raising->kindFlags = CLASS_KIND_CLASS;
        raising->instanceExit = RaisingExit;
    }
    old_finalised = 0;
    RuntimeRaiseNewException(raising, "old");
    RuntimeObject *replacement = RuntimeNewException(nullptr, "new");
    RuntimeReraiseException(replacement);
    EXPECT_EQ(old_finalised, 1);
    EXPECT_EQ(RuntimeGetCurrentException(), replacement);
    EXPECT_EQ(RuntimeObjectRefCount(replacement), 2);
    RuntimeUnlockObject(replacement);
}

TEST_F(ExceptionTest, RaisingNeverReturnsEarlyAndNamesWhatHappened)
{
    RaiseNilObjectException();
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    ClearException();

    EXPECT_EQ(RuntimeNewException(Application_Lookup(), "not an exception"), nullptr);
    EXPECT_EQ(MessageOf(RuntimeGetCurrentException()), "Application is not an exception class");
    ClearException();

    EXPECT_EQ(MessageOf(nullptr), "");
}

// Hands a frame's address to code that the compiler cannot see into: the
// frame must be in memory, with what was stored in it, when this runs.
[[gnu::noinline]] void KeepFrame(volatile char *frame)
{
    asm volatile("" : : "r"(frame) : "memory");
}

constexpr size_t kFrameBytes = 512;

// Recurses until the stack check raises; returns the depth reached, or
// `limit` when the check never raised. Each level keeps its frame until the
// deeper ones have returned (KeepFrame after the call), so that no optimiser
// can turn the recursion into a loop whose stack never grows; the limit
// fails the test instead of recursing without end.
[[gnu::noinline]] int Recurse(int depth, int limit)
{
    volatile char frame[kFrameBytes];
    frame[0] = static_cast<char>(depth);
    RuntimeStackCheck();
    if (RuntimeGetCurrentException() || depth >= limit)
        return depth;
    const int reached = Recurse(depth + 1, limit);
    KeepFrame(frame);
    return reached;
}

// Twice as deep as a stack of `bytes` holds frames of kFrameBytes: frames
// that are really on the stack run out of it first, so only a recursion
// whose stack does not grow gets there, and fails the test.
int DepthLimit(size_t bytes)
{
    return static_cast<int>(2 * bytes / kFrameBytes);
}

// Runs `routine` on a thread whose stack is exactly `bytes` long: a stack of
// the test's own, since the C library may hand a new thread a larger stack
// that an earlier thread left behind.
void RunOnStackOf(size_t bytes, void *(*routine)(void *), void *argument)
{
    void *stack = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    ASSERT_NE(stack, MAP_FAILED);
    pthread_attr_t attr;
    pthread_t thread;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstack(&attr, stack, bytes), 0);
    ASSERT_EQ(pthread_create(&thread, &attr, routine, argument), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    munmap(stack, bytes);
}

constexpr size_t kThreadStackBytes = 512 * 1024;
int thread_depth = 0;

void *RecurseOnThread(void *)
{
    thread_depth = Recurse(0, DepthLimit(kThreadStackBytes));
    return nullptr;
}

TEST_F(ExceptionTest, StackCheckRaisesBeforeTheStackRunsOut)
{
    thread_depth = 0;
    ASSERT_NO_FATAL_FAILURE(RunOnStackOf(kThreadStackBytes, RecurseOnThread, nullptr));

    EXPECT_GT(thread_depth, 10);
    EXPECT_LT(thread_depth, DepthLimit(kThreadStackBytes));
    EXPECT_EQ(PendingClassName(), "StackOverflowException");
    EXPECT_NE(MessageOf(RuntimeGetCurrentException()).find("stack overflow"), std::string::npos);
    ClearException();

    RuntimeStackCheck(); // this thread has plenty left
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
}

// The margin that the check keeps free: 64 KiB, but at most a quarter of the
// stack, so that a small stack (a thread's, or a main thread under
// `ulimit -s 16`) still runs, and is still kept from running out.
struct StackOutcome {
    size_t stackBytes = 0;
    bool raisedAtOnce = false; // by the first check, near the top of the stack
    int depth = 0;             // of the check that raised
    std::string className;     // of the exception that it raised
    long long bytesLeft = -1;  // as its message says
};

void *CheckThenRecurse(void *result)
{
    StackOutcome &outcome = *static_cast<StackOutcome *>(result);
    RuntimeStackCheck();
    outcome.raisedAtOnce = RuntimeGetCurrentException() != nullptr;
    if (!outcome.raisedAtOnce)
        outcome.depth = Recurse(0, DepthLimit(outcome.stackBytes));
    RuntimeObject *exception = RuntimeTakeCurrentException();
    if (exception) {
        outcome.className = exception->cls->name;
        const std::string text = MessageOf(exception);
        const std::string prefix = "stack overflow: ";
        if (text.rfind(prefix, 0) == 0)
            outcome.bytesLeft = std::atoll(text.c_str() + prefix.size());
        RuntimeUnlockObject(exception);
    }
    return nullptr;
}

TEST_F(ExceptionTest, StackCheckKeepsAQuarterOfASmallStackFreeAnd64KiBOfALargeOne)
{
    const struct {
        size_t stackBytes;
        long long margin;
    } cases[] = {
        {32 * 1024, 8 * 1024},
        {128 * 1024, 32 * 1024},
        {512 * 1024, 64 * 1024},
        {4 * 1024 * 1024, 64 * 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("a stack of " + std::to_string(c.stackBytes / 1024) + " KiB");
        StackOutcome outcome;
        outcome.stackBytes = c.stackBytes;
        ASSERT_NO_FATAL_FAILURE(RunOnStackOf(c.stackBytes, CheckThenRecurse, &outcome));

        EXPECT_FALSE(outcome.raisedAtOnce) << outcome.bytesLeft << " bytes left";
        EXPECT_GT(outcome.depth, 0);
        EXPECT_LT(outcome.depth, DepthLimit(c.stackBytes));
        EXPECT_EQ(outcome.className, "StackOverflowException");
        // Raised by the first check below the margin: one frame at most below it.
        EXPECT_LE(outcome.bytesLeft, c.margin);
        EXPECT_GT(outcome.bytesLeft, c.margin - 4096);
    }
}

// The main thread looks its bounds up only once it has gone deep.
TEST_F(ExceptionTest, StackCheckRaisesOnTheMainThreadToo)
{
    struct rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (64u << 20))
        GTEST_SKIP() << "the main thread's stack has no small limit here";
    const int depth = Recurse(0, DepthLimit(limit.rlim_cur));
    EXPECT_GT(depth, 100);
    EXPECT_LT(depth, DepthLimit(limit.rlim_cur));
    EXPECT_EQ(PendingClassName(), "StackOverflowException");
}

using ExceptionDeathTest = ExceptionTest;

#ifndef UNDER_ADDRESS_SANITIZER
[[noreturn]] void AllocateWithoutMemory()
{
    struct rlimit limit;
    static const char byte = 'x';
    limit.rlim_cur = limit.rlim_max = 512u << 20;
    setrlimit(RLIMIT_AS, &limit);
    RuntimeString *text = RuntimeNewString(&byte, 1u << 30);
    RuntimeObject *pending = RuntimeGetCurrentException();
    bool ok = !text && pending && std::string(pending->cls->name) == "OutOfMemoryException" &&
              MessageOf(pending) == "out of memory";
    _exit(ok ? 0 : 1);
}
#endif

// With the address space capped, an allocation fails for real; the
// prepared exception reports it.
TEST_F(ExceptionDeathTest, OutOfMemoryIsRaisedWhenMemoryIsGone)
{
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator does not return nil";
#else
    EXPECT_EXIT(AllocateWithoutMemory(), testing::ExitedWithCode(0), "");
#endif
}

} // namespace
