// The stack check on stacks of different sizes: it keeps 64 KiB free, but at
// most a quarter of the stack, so that a small stack (a thread's, or a main
// thread under ulimit -s 16) still runs, and is still kept from running out.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <string>

#include "framework/runtime.h"
#include "support/runtime_fixture.h"

namespace {

using StackCheck = testing_support::RuntimeTest;

struct Outcome {
    bool raisedAtOnce = false; // by the first check, near the top of the stack
    int depth = 0;             // of the check that raised
    std::string className;     // of the exception that it raised
    long long bytesLeft = -1;  // as its message says
};

// Recurses until the stack check raises; returns the depth reached. The
// frame is written after the call too, so that optimisation can neither drop
// it nor turn the recursion into a loop.
__attribute__((noinline)) int Recurse(int depth)
{
    volatile char frame[512];
    frame[depth % sizeof(frame)] = 1;
    RuntimeStackCheck();
    if (RuntimeGetCurrentException())
        return depth;
    const int reached = Recurse(depth + 1);
    frame[0] = 0;
    return reached;
}

void *CheckThenRecurse(void *result)
{
    Outcome &outcome = *static_cast<Outcome *>(result);
    RuntimeStackCheck();
    outcome.raisedAtOnce = RuntimeGetCurrentException() != nullptr;
    if (!outcome.raisedAtOnce)
        outcome.depth = Recurse(0);
    RuntimeObject *exception = RuntimeTakeCurrentException();
    if (exception) {
        outcome.className = exception->cls->name;
        const RuntimeString *message = RuntimeExceptionMessage(exception);
        const std::string text(message->bytes, message->length);
        const std::string prefix = "stack overflow: ";
        if (text.rfind(prefix, 0) == 0)
            outcome.bytesLeft = std::atoll(text.c_str() + prefix.size());
        RuntimeUnlockObject(exception);
    }
    return nullptr;
}

TEST_F(StackCheck, KeepsAQuarterOfASmallStackFreeAnd64KiBOfALargeOne)
{
    const struct {
        size_t stackSize;
        long long margin;
    } cases[] = {
        {32 * 1024, 8 * 1024},
        {128 * 1024, 32 * 1024},
        {512 * 1024, 64 * 1024},
        {4 * 1024 * 1024, 64 * 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("a stack of " + std::to_string(c.stackSize / 1024) + " KiB");
        pthread_attr_t attr;
        pthread_t thread;
        Outcome outcome;
        ASSERT_EQ(pthread_attr_init(&attr), 0);
        ASSERT_EQ(pthread_attr_setstacksize(&attr, c.stackSize), 0);
        ASSERT_EQ(pthread_create(&thread, &attr, CheckThenRecurse, &outcome), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);

        EXPECT_FALSE(outcome.raisedAtOnce) << outcome.bytesLeft << " bytes left";
        EXPECT_GT(outcome.depth, 0);
        EXPECT_EQ(outcome.className, "StackOverflowException");
        // Raised by the first check below the margin: one frame at most below it.
        EXPECT_LE(outcome.bytesLeft, c.margin);
        EXPECT_GT(outcome.bytesLeft, c.margin - 4096);
    }
}

} // namespace
