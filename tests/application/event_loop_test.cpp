// The event loop: Activate as it starts, queued events, pollable objects,
// idle waiting, Quit, and exceptions that leave a handler.
#include <gtest/gtest.h>

#include <atomic>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <time.h>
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

// An exit status holds 0 to 255: the largest code reaches the status whole,
// and a code beyond is refused, which fails the run.
TEST_P(EventLoopTest, QuitCodeBecomesTheExitStatusUpToTheLargest)
{
    static int64_t code = 0;
    const struct {
        int64_t code;
        int32_t status;
        bool reported; // the refusal is reported as unhandled
    } kCases[] = {{255, 255, false}, {256, 1, true}, {-1, 1, true}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.code);
        code = c.code;
        handlers.activate = [](RuntimeObject *) { Quit(code); };
        MakeApp(test_app::TestAppClass());
        EXPECT_EQ(RunToExit(), c.status);
        EXPECT_EQ(test_app::activations, 1);
        EXPECT_EQ(report.empty(), !c.reported) << report;
        SetUp(); // a new run for the next case
    }
}

// An event queued for the application object holds a reference of the
// queue's own: it is released once the event was raised, or when the run
// ends before that, and nothing of the run stays alive.
TEST_P(EventLoopTest, QueuedEventReleasesItsObjectWhetherRaisedOrNot)
{
    enum End { kAfterTheEvent, kByQuitBeforeTheEvent, kByAnExceptionBeforeTheEvent };
    static End end = kAfterTheEvent;
    const struct {
        End end;
        int opens;
        int32_t status;
    } kCases[] = {{kAfterTheEvent, 1, 3}, {kByQuitBeforeTheEvent, 0, 4},
                  {kByAnExceptionBeforeTheEvent, 0, 1}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.end);
        const int64_t live = RuntimeLiveObjectCount();
        end = c.end;
        handlers.activate = [](RuntimeObject *self) {
            Application_PostEvent(self, APPLICATION_EVENT_Open);
            if (end == kByQuitBeforeTheEvent)
                Quit(4);
            else if (end == kByAnExceptionBeforeTheEvent)
                RuntimeRaiseNewException(nullptr, "the run ends here");
        };
        handlers.open = [](RuntimeObject *) { Quit(3); };
        MakeApp(test_app::TestAppClass());
        EXPECT_EQ(RunToExit(), c.status);
        EXPECT_EQ(test_app::opens, c.opens);
        EXPECT_EQ(RuntimeLiveObjectCount(), live);
        SetUp(); // a new run for the next case
    }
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
std::atomic<bool> stop_sending{false};

// Counts, and calls nothing of the framework: no call of it is
// async-signal-safe.
void CountSignal(int)
{
    ++signals_seen;
}

// Sends SIGUSR1 to the process every millisecond until told to stop: one
// that arrives while the loop is busy rather than waiting ends no wait.
void *SendSignals(void *)
{
    const struct timespec pause = {0, 1000 * 1000};
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    while (!stop_sending) {
        kill(getpid(), SIGUSR1);
        nanosleep(&pause, nullptr);
    }
    return nullptr;
}

// A round that finds nothing to do waits until a signal has been handled,
// then returns to the application. Each of the two waits needs a handled
// signal to end, so at least two have been counted once both are over.
TEST_P(EventLoopTest, AnIdleRoundWaitsUntilAHandledSignalHasRun)
{
    static pthread_t sender;
    static int seen_after_waits = 0;
    struct sigaction action = {}, old = {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    signals_seen = 0;
    stop_sending = false;
    handlers.activate = [](RuntimeObject *self) {
        ASSERT_EQ(pthread_create(&sender, nullptr, SendSignals, nullptr), 0);
        Application_DoSingleEvent(self, 1);
        Application_DoSingleEvent(self, 1);
        seen_after_waits = signals_seen;
        Quit(6);
    };
    MakeApp(test_app::TestAppClass());
    EXPECT_EQ(RunToExit(), 6);
    stop_sending = true;
    pthread_join(sender, nullptr);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_GE(seen_after_waits, 2);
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
