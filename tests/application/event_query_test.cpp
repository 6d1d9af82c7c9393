// The framework asks a class that answers IsEventImplemented before it
// raises an event on one of its objects, wherever it raises one, and raises
// the event only on True. A question that fails is a failure like one of the
// handler's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>

#include "application/failing_allocator.h"
#include "application/test_app.h"
#include "framework/introspection.h"

namespace {

using test_app::handlers;

RUNTIME_CONSTANT_STRING(kTheme, "AppleInterfaceThemeChangedNotification");

uint8_t AnswerTrue(const char *)
{
    return 1;
}

uint8_t AnswerFalse(const char *)
{
    return 0;
}

using EventQueryTest = test_app::AppTest;

// ---- every way of raising an event asks first ----------------------------

int delegate_calls = 0;

struct Way {
    const char *what;
    const char *event;
    int *handled; // the count of the handler that the event reaches
    void (*raise)(EventQueryTest &test, RuntimeObject *self);
};

const Way kWays[] = {
    {"Activate, as the event loop starts", "Activate", &test_app::activations,
     [](EventQueryTest &test, RuntimeObject *) {
         Quit(0); // the loop ends right after the activation
         EXPECT_EQ(test.RunToExit(), 0);
     }},
    {"Application.RaiseEvent", "Open", &test_app::opens,
     [](EventQueryTest &, RuntimeObject *self) { Application_RaiseEvent(self, APPLICATION_EVENT_Open); }},
    {"a queued event, on the loop's next round", "Open", &test_app::opens,
     [](EventQueryTest &, RuntimeObject *self) {
         Application_PostEvent(self, APPLICATION_EVENT_Open);
         Application_DoEvents(self, 0);
     }},
    {"an appearance notification", "AppearanceChanged", &test_app::appearance_changes,
     [](EventQueryTest &, RuntimeObject *self) {
         Application_MacOSNotificationReceived(self, &kTheme, nullptr, nullptr);
     }},
    {"Application.OpenDocument", "OpenDocument", &test_app::open_documents,
     [](EventQueryTest &, RuntimeObject *self) { Application_OpenDocument(self, nullptr); }},
    {"an unhandled exception", "UnhandledException", &test_app::unhandled_calls,
     [](EventQueryTest &, RuntimeObject *) {
         handlers.unhandled = [](RuntimeObject *, RuntimeObject *) -> uint8_t { return 1; };
         RuntimeObject *exception = RuntimeNewException(nullptr, "unhandled");
         testing::internal::CaptureStderr();
         _UnhandledException(exception);
         testing::internal::GetCapturedStderr();
         RuntimeUnlockObject(exception);
     }},
    {"a delegate bound in the event record", "Close", &delegate_calls,
     [](EventQueryTest &, RuntimeObject *self) {
         EventRecord &close = test_app::QueryAppClass()->events[APPLICATION_EVENT_Close];
         RuntimeObject *delegate = RuntimeCreateDelegate(
             (RuntimeCode)Delegate_Invoke_Empty,
             (RuntimeCode) + [](RuntimeObject *) { delegate_calls++; }, nullptr, "(  )", 0);
         ASSERT_NE(delegate, nullptr);
         close.boundDelegate = delegate;
         Application_RaiseEvent(self, APPLICATION_EVENT_Close);
         close.boundDelegate = nullptr;
         RuntimeUnlockObject(delegate);
     }},
};

void PrintTo(const Way &way, std::ostream *out)
{
    *out << way.what;
}

class EachWayOfRaising : public EventQueryTest,
                         public testing::WithParamInterface<std::tuple<Way, bool>> {};

TEST_P(EachWayOfRaising, AsksWithTheEventsNameAndRaisesItOnlyOnTrue)
{
    const Way &way = std::get<0>(GetParam());
    const bool answer = std::get<1>(GetParam());
    handlers.query = answer ? AnswerTrue : AnswerFalse;
    delegate_calls = 0;
    RuntimeObject *self = MakeApp(test_app::QueryAppClass());

    way.raise(*this, self);
    EXPECT_EQ(PendingClassName(), "");
    EXPECT_EQ(test_app::queries, 1);
    EXPECT_STREQ(test_app::last_query, way.event);
    EXPECT_EQ(*way.handled, answer ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, EachWayOfRaising,
                         testing::Combine(testing::ValuesIn(kWays), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<Way, bool>> &info) {
                             std::string name;
                             for (const char *c = std::get<0>(info.param).what; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name + (std::get<1>(info.param) ? "_True" : "_False");
                         });

// ---- which record is the question ----------------------------------------

// Only the class's own record, visible, of exactly that name and signature,
// is the question; a class without one has its events raised as always.
TEST_F(EventQueryTest, OnlyAVisibleOwnRecordOfThatNameAndSignatureIsAsked)
{
    struct Case {
        const char *name;
        const char *signature;
        uint32_t flags;
        bool asked;
    } cases[] = {
        {"IsEventImplemented", "%b%s", METHOD_PRIVATE, true},
        {"IsEventImplemented", "%b%s", METHOD_PUBLIC, true},
        {"IsEventImplemented", "%b%s", METHOD_PRIVATE | METHOD_HIDDEN, false},
        {"IsEventImplemented", "%%s", METHOD_PRIVATE, false},
        {"isEventImplemented", "%b%s", METHOD_PRIVATE, false},
        {"IsEventImplementedToo", "%b%s", METHOD_PRIVATE, false},
    };
    handlers.query = AnswerFalse;
    RuntimeObject *self = MakeApp(test_app::QueryAppClass());
    MethodRecord *record = test_app::QueryRecord();
    const MethodRecord kept = *record;
    for (const Case &c : cases) {
        record->name = c.name;
        record->signature = c.signature;
        record->flags = c.flags;
        test_app::queries = test_app::opens = 0;
        Application_RaiseEvent(self, APPLICATION_EVENT_Open);
        EXPECT_EQ(PendingClassName(), "");
        EXPECT_EQ(test_app::queries, c.asked ? 1 : 0) << c.name << " " << c.signature << " " << c.flags;
        EXPECT_EQ(test_app::opens, c.asked ? 0 : 1) << c.name << " " << c.signature << " " << c.flags;
    }
    *record = kept;
}

TEST_F(EventQueryTest, ASuperclassesRecordIsNotAsked)
{
    static ClassTable *cls = nullptr;
    if (!cls) {
        ClassTable *super = test_app::QueryAppClass();
        cls = RuntimeNewClass(super, 0, 0, APPLICATION_EVENT_COUNT, 0, 0, 0);
        cls->name = "QueryAppSubclass";
        cls->kindFlags = CLASS_KIND_CLASS;
        cls->instanceSize = super->instanceSize;
        cls->events[APPLICATION_EVENT_Open].handler = super->events[APPLICATION_EVENT_Open].handler;
    }
    handlers.query = AnswerFalse;
    RuntimeObject *self = MakeApp(cls);
    Application_RaiseEvent(self, APPLICATION_EVENT_Open);
    EXPECT_EQ(PendingClassName(), "");
    EXPECT_EQ(test_app::queries, 0);
    EXPECT_EQ(test_app::opens, 1);
}

// ---- a question that fails -------------------------------------------------

uint8_t FailOnActivate(const char *event)
{
    if (std::strcmp(event, "Activate") == 0)
        RuntimeRaiseNewException(nullptr, "no answer");
    return 1;
}

uint8_t FailOnUnhandled(const char *event)
{
    if (std::strcmp(event, "UnhandledException") == 0)
        RuntimeRaiseNewException(nullptr, "no answer");
    return 1;
}

uint8_t RefuseUnhandled(const char *event)
{
    return std::strcmp(event, "UnhandledException") != 0;
}

struct LoopCase {
    const char *what;
    uint8_t (*query)(const char *event);
    void (*activate)(RuntimeObject *self);
    bool handler_takes_it; // the UnhandledException handler answers True
    int activations;
    int unhandled_calls;
    bool left_exception; // an exception is left to the loop's caller
    const char *reported; // the message of the one exception reported; nil: none
    int32_t status;
};

void QuitThenBoom(RuntimeObject *)
{
    Quit(0);
    RuntimeRaiseNewException(nullptr, "boom");
}

const LoopCase kLoopCases[] = {
    // The question's exception takes the way of a handler's: reported, status 1.
    {"QueryFailsOnActivate", FailOnActivate, [](RuntimeObject *) { Quit(0); }, false, 0, 1, false,
     "no answer", 1},
    // A failed question about UnhandledException is a handler that failed:
    // the exception is reported, the question's own is left to the caller.
    {"QueryFailsOnUnhandledException", FailOnUnhandled, QuitThenBoom, true, 1, 0, true,
     "boom", 1},
    {"QueryRefusesUnhandledException", RefuseUnhandled, QuitThenBoom, true, 1, 0, false,
     "boom", 1},
    // The same run, asked and answered True: the handler takes the exception.
    {"QueryAcceptsUnhandledException", AnswerTrue, QuitThenBoom, true, 1, 1, false, nullptr, 0},
};

void PrintTo(const LoopCase &c, std::ostream *out)
{
    *out << c.what;
}

class LoopWithAQuery : public EventQueryTest, public testing::WithParamInterface<LoopCase> {};

TEST_P(LoopWithAQuery, EndsAsAHandlersFailureWould)
{
    const LoopCase &c = GetParam();
    handlers.query = c.query;
    handlers.activate = c.activate;
    if (c.handler_takes_it)
        handlers.unhandled = [](RuntimeObject *, RuntimeObject *) -> uint8_t { return 1; };
    MakeApp(test_app::QueryAppClass());
    EXPECT_EQ(RunToExit(), c.status);
    EXPECT_EQ(test_app::activations, c.activations);
    EXPECT_EQ(test_app::unhandled_calls, c.unhandled_calls);
    EXPECT_EQ(loop_left_exception, c.left_exception);
    if (!c.reported) {
        EXPECT_EQ(report, "");
    } else {
        // One line, the report of the unhandled exception.
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
        EXPECT_NE(report.find("unhandled"), std::string::npos) << report;
        EXPECT_NE(report.find(std::string("RuntimeException: ") + c.reported), std::string::npos)
            << report;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoopWithAQuery, testing::ValuesIn(kLoopCases),
                         [](const testing::TestParamInfo<LoopCase> &info) {
                             return std::string(info.param.what);
                         });

// An answer must be a Boolean: any other, or none, is a type mismatch, and
// the event is not raised.
TEST_F(EventQueryTest, AnAnswerThatIsNoBooleanIsATypeMismatch)
{
    const IntrospectionInvoker invokers[] = {
        [](RuntimeCode, RuntimeObject *, RuntimeObject *) { return RuntimeNewVariantInt64(1); },
        [](RuntimeCode, RuntimeObject *, RuntimeObject *) -> RuntimeObject * { return nullptr; },
    };
    RuntimeObject *self = MakeApp(test_app::QueryAppClass());
    MethodRecord *record = test_app::QueryRecord();
    const MethodRecord kept = *record;
    const int64_t live = RuntimeLiveObjectCount();
    for (IntrospectionInvoker invoker : invokers) {
        record->invoker = (RuntimeCode)invoker;
        Application_RaiseEvent(self, APPLICATION_EVENT_Open);
        EXPECT_EQ(PendingClassName(), "TypeMismatchException");
        ClearException();
        EXPECT_EQ(test_app::opens, 0);
        EXPECT_EQ(RuntimeLiveObjectCount(), live);
    }
    *record = kept;
}

// Each allocation that asking makes (the name, its box, the array and its
// elements, the answer's box) fails in turn: the event is not raised, the
// out-of-memory exception is pending, and what was made is released.
TEST_F(EventQueryTest, EachAllocationOfTheQuestionCanFail)
{
    if (!failing_allocator::Available())
        GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
    RuntimeObject *self = MakeApp(test_app::QueryAppClass());
    const int64_t live = RuntimeLiveObjectCount();
    int failures = 0;
    for (long nth = 0; nth < 64; ++nth) {
        test_app::opens = test_app::queries = 0;
        failing_allocator::FailNth(nth);
        Application_RaiseEvent(self, APPLICATION_EVENT_Open);
        const bool failed = failing_allocator::Failed();
        failing_allocator::FailNth(-1);
        if (!failed) {
            EXPECT_EQ(PendingClassName(), "");
            EXPECT_EQ(test_app::queries, 1);
            EXPECT_EQ(test_app::opens, 1);
            break;
        }
        ++failures;
        EXPECT_EQ(PendingClassName(), "OutOfMemoryException") << "allocation " << nth;
        ClearException();
        EXPECT_EQ(test_app::opens, 0) << "allocation " << nth;
        EXPECT_EQ(RuntimeLiveObjectCount(), live) << "allocation " << nth;
        EXPECT_EQ(RuntimeObjectRefCount(self), 1) << "allocation " << nth;
    }
    EXPECT_GE(failures, 5) << "the question makes five allocations";
}

} // namespace
