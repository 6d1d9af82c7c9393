/*
 * Builds the application classes that the tests run the framework with, and the counters their
 * handlers raise. Each class is built once, on first request: a new class table gets a fresh copy
 * of Application's vtable, and its event slots point at the handlers here. Each handler counts its
 * call, then passes it on to the routine in `handlers`, if one is set. AppTest::SetUp resets all
 * of this shared state; MakeApp makes the application object and initialises the framework, and
 * RunToExit runs the loop and keeps what it left behind.
 */
#include "application/test_app.h"

#include <cstdio>

#include "framework/introspection.h"

namespace test_app {

Handlers handlers;
int activations = 0;
int opens = 0;
int unhandled_calls = 0;
int open_documents = 0;
int appearance_changes = 0;
int queries = 0;
char last_query[32] = "";
void (*poll)(RuntimeObject *self) = nullptr;
int polls = 0;

namespace {

void Activate(RuntimeObject *self)
{
    activations++;
    if (handlers.activate)
        handlers.activate(self);
}

void Open(RuntimeObject *self)
{
    opens++;
    if (handlers.open)
        handlers.open(self);
}

uint8_t Unhandled(RuntimeObject *self, RuntimeObject *exception)
{
    unhandled_calls++;
    // With no routine set, the framework gets 0 as the answer.
    return handlers.unhandled ? handlers.unhandled(self, exception) : 0;
}

void OpenDocument(RuntimeObject *, RuntimeObject *)
{
    open_documents++;
}

void AppearanceChanged(RuntimeObject *)
{
    appearance_changes++;
}

uint8_t IsEventImplemented(RuntimeObject *, RuntimeString *eventName)
{
    queries++;
    // The runtime string has a length and no terminator; "%.*s" copies at most that many bytes,
    // and snprintf cuts names longer than 31 bytes, so last_query always ends in a nul.
    std::snprintf(last_query, sizeof last_query, "%.*s", static_cast<int>(eventName->length),
                  eventName->bytes);
    // With no routine set, the answer is 1, so every event counts as implemented.
    return handlers.query ? handlers.query(last_query) : 1;
}

void Poll(RuntimeObject *self)
{
    polls++;
    if (poll)
        poll(self);
}

ClassTable *Subclass(const char *name)
{
    ClassTable *super = Application_Lookup();
    ClassTable *cls = RuntimeNewClass(super, APPLICATION_METHOD_COUNT, APPLICATION_INTERFACE_COUNT,
                                      APPLICATION_EVENT_COUNT, 0, APPLICATION_PROPERTY_COUNT, 0);
    cls->name = name;
    cls->kindFlags = CLASS_KIND_CLASS;
    // Same instance size as Application: the subclass adds no fields.
    cls->instanceSize = super->instanceSize;
    cls->vtableCount = APPLICATION_VIRTUAL_COUNT;
    cls->vtable = RuntimeNewVtable(APPLICATION_VIRTUAL_COUNT);
    // Each virtual slot starts as Application's, in a vtable that belongs to this class.
    for (uint32_t slot = 0; slot < APPLICATION_VIRTUAL_COUNT; slot++)
        cls->vtable[slot] = super->vtable[slot];
    return cls;
}

ClassTable *WithHandlers(ClassTable *cls)
{
    cls->events[APPLICATION_EVENT_Activate].handler = (RuntimeCode)Activate;
    cls->events[APPLICATION_EVENT_Open].handler = (RuntimeCode)Open;
    cls->events[APPLICATION_EVENT_UnhandledException].handler = (RuntimeCode)Unhandled;
    return cls;
}

} // namespace

ClassTable *TestAppClass()
{
    // Built once per process and shared by every test; SetUp resets the counters and handlers but
    // not the class.
    static ClassTable *cls = nullptr;
    if (!cls)
        cls = WithHandlers(Subclass("TestApp"));
    return cls;
}

ClassTable *QueryAppClass()
{
    static ClassTable *cls = nullptr;
    if (!cls) {
        cls = WithHandlers(Subclass("QueryApp"));
        cls->events[APPLICATION_EVENT_OpenDocument].handler = (RuntimeCode)OpenDocument;
        cls->events[APPLICATION_EVENT_AppearanceChanged].handler = (RuntimeCode)AppearanceChanged;
        // Slot 0 of the APPLICATION_METHOD_COUNT slots allotted above; QueryRecord returns this
        // same slot.
        MethodRecord &query = cls->methods[0];
        query.name = "IsEventImplemented";
        query.signature = "%b%s";
        query.flags = METHOD_PRIVATE;
        query.function = (RuntimeCode)IsEventImplemented;
        query.invoker = (RuntimeCode)Introspection_Invoke_StringAsBoolean;
    }
    return cls;
}

MethodRecord *QueryRecord()
{
    return &QueryAppClass()->methods[0];
}

ClassTable *PlainAppClass()
{
    static ClassTable *cls = nullptr;
    if (!cls)
        cls = Subclass("PlainApp");
    return cls;
}

ClassTable *PollableClass()
{
    static ClassTable *cls = nullptr;
    if (!cls) {
        // No superclass and one interface slot: the class is a Pollable whose only method is Poll.
        cls = RuntimeNewClass(nullptr, 0, 1, 0, 0, 0, 0);
        cls->name = "TestPollable";
        cls->kindFlags = CLASS_KIND_CLASS;
        cls->interfaces[0].interfaceClass = Pollable_Lookup();
        cls->interfaces[0].methodCount = 1;
        cls->interfaces[0].methods = RuntimeNewVtable(1);
        cls->interfaces[0].methods[0] = (RuntimeCode)Poll;
    }
    return cls;
}

void AppTest::SetUp()
{
    RuntimeTest::SetUp();
    // These globals outlive a test, so each test starts with no handlers and zero counts.
    handlers = Handlers();
    activations = opens = unhandled_calls = polls = 0;
    open_documents = appearance_changes = queries = 0;
    last_query[0] = '\0';
    poll = nullptr;
}

int32_t AppTest::RunToExit()
{
    testing::internal::CaptureStderr();
    _RuntimeRun();
    // Read before ClearException, which drops the pending exception.
    loop_left_exception = RuntimeGetCurrentException() != nullptr;
    ClearException();
    // Finalizers run after the loop and before RuntimeExit, while standard error is still
    // captured, so anything they write ends up in `report`.
    RuntimePerformFinalizers();
    int32_t status = RuntimeExit();
    report = testing::internal::GetCapturedStderr();
    return status;
}

RuntimeObject *AppTest::MakeApp(ClassTable *cls)
{
    RuntimeObject *made = RuntimeNewObject(cls);
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(RuntimeApplicationObject(), made);
    RuntimeUnlockObject(made);
    _RunFrameworkInitialization(nullptr);
    app = made;
    return made;
}

} // namespace test_app
