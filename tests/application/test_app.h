// A small application class for driving the framework: a subclass of
// Application whose event handlers call the routines that a test sets.
#ifndef TESTS_APPLICATION_TEST_APP_H
#define TESTS_APPLICATION_TEST_APP_H

#include <string>

#include "framework/application.h"
#include "framework/runtime.h"
#include "support/runtime_fixture.h"

namespace test_app {

// What the handlers do; nil: nothing (the handler still counts the call).
struct Handlers {
    void (*activate)(RuntimeObject *self) = nullptr;
    void (*open)(RuntimeObject *self) = nullptr;
    uint8_t (*unhandled)(RuntimeObject *self, RuntimeObject *exception) = nullptr;
    // QueryApp's answer to IsEventImplemented; nil: True. It must not
    // allocate: allocations may be made to fail around it.
    uint8_t (*query)(const char *eventName) = nullptr;
};
extern Handlers handlers;
extern int activations;
extern int opens;
extern int unhandled_calls;
extern int open_documents;
extern int appearance_changes;
// QueryApp's IsEventImplemented: how often it was asked, and the last name.
extern int queries;
extern char last_query[32];

// "TestApp": Application's 19 operations, handlers of Activate, Open and
// UnhandledException. "PlainApp": a subclass that handles no event.
ClassTable *TestAppClass();
ClassTable *PlainAppClass();
// "QueryApp": TestApp's handlers and those of OpenDocument and
// AppearanceChanged, and the method record "IsEventImplemented" ("%b%s",
// private, with the framework's invoker for that text) that the framework
// asks before it raises one of them. `QueryRecord` is that record.
ClassTable *QueryAppClass();
MethodRecord *QueryRecord();

// "TestPollable": an object that the loop can poll; each Poll calls `poll`.
ClassTable *PollableClass();
extern void (*poll)(RuntimeObject *self);
extern int polls;

// A runtime life cycle that stops short of the event loop: the runtime
// started, the initialisers run, the application object made (the fixture's
// reference dropped: the framework keeps it), the framework initialised.
class AppTest : public testing_support::RuntimeTest {
public:
    // Runs the event loop and ends the run; returns the exit status, keeps
    // what was written on standard error in `report` and whether the loop
    // left an exception pending in `loop_left_exception`.
    int32_t RunToExit();
    bool loop_left_exception = false;
    std::string report;

protected:
    void SetUp() override;
    // Makes the application object of `cls`; the test holds no reference.
    RuntimeObject *MakeApp(ClassTable *cls);
    RuntimeObject *app = nullptr;
};

} // namespace test_app

#endif
