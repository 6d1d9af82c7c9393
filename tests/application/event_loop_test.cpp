// The event loop: Activate as it starts, queued events, pollable objects,
// idle waiting, Quit, and exceptions that leave a handler.
#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <unistd.h>

#include "application/test_app.h"

namespace {

using test_app::handlers;

// Each behaviour runs with the exception helper installed, as a program
// installs it, and without, where the loop tests for exceptions itself.
class EventLoopTest : public test_app::AppTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        if (GetParam())
            _RuntimeSetExceptionHelper((void *)_CallFunctionWithExceptionHandling);
    }
    // Runs the loop and ends the run; returns the exit status and keeps what
    // was written on standard error.
    int32_t RunToExit()
    {
        testing::internal::CaptureStderr();
        _RuntimeRun();
        loop_left_exception = RuntimeGetCurrentException() != nullptr;
        ClearException();
        RuntimePerformFinalizers();
        int32_t status = RuntimeExit();
        report = testing::internal::GetCapturedStderr();
        return status;
    }
    bool loop_left_exception = false;
    std::string report;
};

TEST_P(EventLoopTest, ActivateIsRaisedOnceAndQuitEndsTheLoop)
{
    handlers.activate = [](RuntimeObject *) { Quit(4); };
    MakeApp(test_app::TestAppClass());
    EXPECT_EQ(RunToExit(), 4);
    EXPECT_EQ(test_app::activations, 1);
    EXPECT_FALSE(loop_left_exception);
    EXPECT_EQ(report, "");
}

TEST_P(EventLoopTest, ExceptionFromAHandlerEndsTheRunWithOneLine)
{
    handlers.activate = [](RuntimeObject *) { RuntimeRaiseNewException(nullptr, "boom"); };
    MakeApp(test_app::TestAppClass());
    EXPECT_EQ(RunToExit(), 1);
    EXPECT_EQ(test_app::unhandled_calls, 1);
    EXPECT_FALSE(loop_left_exception);
    EXPECT_EQ(report, "application_test: unhandled RuntimeException: boom\n");
}

// An application that handles no event: raising Activate calls nothing, and
// a Quit asked before the loop ends it right after the activation.
TEST_P(EventLoopTest, QuitAskedBeforeTheLoopEndsItAfterActivation)
{
    MakeApp(test_app::PlainAppClass());
    Quit(9);
    EXPECT_EQ(RunToExit(), 9);
    EXPECT_EQ(test_app::activations, 0);
    EXPECT_EQ(report, "");
}

TEST_P(EventLoopTest, HandledExceptionLetsTheLoopGoOnToQueuedEvents)
{
    handlers.activate = [](RuntimeObject *self) {
        Application_PostEvent(self, APPLICATION_EVENT_Open);
        RuntimeRaiseNewException(nullptr, "taken care of");
    };
    handlers.unhandled = [](RuntimeObject *, RuntimeObject *exception) -> uint8_t {
        const RuntimeString *message = RuntimeExceptionMessage(exception);
        return std::string(message->bytes, message->length) == "taken care of";
    };
    handlers.open = [](RuntimeObject *) { Quit(5); };
    MakeApp(test_app::TestAppClass());
    EXPECT_EQ(RunToExit(), 5);
    EXPECT_EQ(test_app::opens, 1);
    EXPECT_EQ(report, "");
}

TEST_P(EventLoopTest, FailingUnhandledHandlerLeavesItsExceptionToTheCaller)
{
    handlers.activate = [](RuntimeObject *) { RuntimeRaiseNewException(nullptr, "first"); };
    handlers.unhandled = [](RuntimeObject *, RuntimeObject *) -> uint8_t {
        RaiseNilObjectException();
        return 1;
    };
    MakeApp(test_app::TestAppClass());
    EXPECT_EQ(RunToExit(), 1);
    EXPECT_TRUE(loop_left_exception);
    EXPECT_EQ(report, "application_test: unhandled RuntimeException: first\n");
}

TEST_P(EventLoopTest, PollableObjectsArePolledUntilQuit)
{
    static RuntimeWeakRef *pollable_ref = nullptr;
    handlers.activate = [](RuntimeObject *self) {
        RuntimeObject *pollable = RuntimeNewObject(test_app::PollableClass());
        pollable_ref = RuntimeNewWeakRef(pollable);
        Application_AddPollableObject(self, pollable);
        RuntimeUnlockObject(pollable);
    };
    test_app::poll = [](RuntimeObject *) {
        if (test_app::polls == 3)
            Quit(2);
    };
    MakeApp(test_app::TestAppClass());
    EXPECT_EQ(RunToExit(), 2);
    EXPECT_EQ(test_app::polls, 3);
    EXPECT_EQ(RuntimeWeakRefValue(pollable_ref), nullptr); // released with the application
    RuntimeFreeWeakRef(pollable_ref);
}

std::atomic<int> signals_seen{0};

void CountSignal(int)
{
    if (++signals_seen == 2)
        Quit(6);
}

// Sends two signals to the process, the second once the first was handled:
// two that arrive together would merge into one.
void *SendSignals(void *)
{
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    kill(getpid(), SIGUSR1);
    while (signals_seen < 1)
        sched_yield();
    kill(getpid(), SIGUSR1);
    return nullptr;
}

TEST_P(EventLoopTest, IdleLoopWaitsForSignalsAndGoesOnAfterOneThatDoesNotQuit)
{
    static pthread_t sender;
    struct sigaction action = {}, old = {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    signals_seen = 0;
    handlers.activate = [](RuntimeObject *) {
        ASSERT_EQ(pthread_create(&sender, nullptr, SendSignals, nullptr), 0);
    };
    MakeApp(test_app::TestAppClass());
    EXPECT_EQ(RunToExit(), 6);
    pthread_join(sender, nullptr);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(signals_seen, 2);
}

TEST_P(EventLoopTest, LoopRefusesToRunNestedOrWithoutAnApplication)
{
    _RuntimeRun();
    EXPECT_EQ(PendingClassName(), "RuntimeException");
    ClearException();

    static std::string nested;
    handlers.activate = [](RuntimeObject *) {
        _RuntimeRun();
        RuntimeObject *exception = RuntimeTakeCurrentException();
        const RuntimeString *message = RuntimeExceptionMessage(exception);
        nested.assign(message->bytes, message->length);
        RuntimeUnlockObject(exception);
        Quit(0);
    };
    MakeApp(test_app::TestAppClass());
    EXPECT_EQ(RunToExit(), 0);
    EXPECT_EQ(nested, "the event loop is already running");
}

INSTANTIATE_TEST_SUITE_P(Helper, EventLoopTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "WithExceptionHelper" : "WithoutHelper";
                         });

} // namespace
