// Application: its class table, its version data, its operations on this
// platform and the start-up calls around it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "application/test_app.h"
#include "framework/introspection.h"
#include "support/application_methods.h"

namespace {

using test_app::AppTest;

// Passed twice to the version setter below, so its reference count goes up by two on each store.
RUNTIME_CONSTANT_STRING(kLong, "2.0.0 (c) Example");
RUNTIME_CONSTANT_STRING(kShort, "2.0.0");
RUNTIME_CONSTANT_STRING(kTheme, "AppleInterfaceThemeChangedNotification");
RUNTIME_CONSTANT_STRING(kOther, "SomethingElse");
RUNTIME_CONSTANT_STRING(kAppName, "TestApp");
RUNTIME_CONSTANT_STRING(kPlainName, "PlainApp");
RUNTIME_CONSTANT_STRING(kActivate, "Activate");
RUNTIME_CONSTANT_STRING(kActivateLower, "activate");
RUNTIME_CONSTANT_STRING(kClose, "Close");

// Built from the byte count, not a closing zero, and shows a nil text as "<nil>" so that a missing
// message fails a comparison instead of crashing.
std::string Text(const RuntimeString *text)
{
    return text ? std::string(text->bytes, text->length) : "<nil>";
}

std::string PendingMessage()
{
    return Text(RuntimeExceptionMessage(RuntimeGetCurrentException()));
}

// A linear search with a case-sensitive name match; it returns nil when the class has no such
// property.
const PropertyRecord *Property(const ClassTable *cls, const char *name)
{
    for (uint32_t i = 0; i < cls->propertyCount; i++)
        if (std::strcmp(cls->properties[i].name, name) == 0)
            return &cls->properties[i];
    return nullptr;
}

// Calls the property's getter as a one-argument function returning T. A missing property gives
// T(), so a misspelled name makes the expectation fail rather than the test crash.
template <typename T> T Get(RuntimeObject *self, const char *name)
{
    const PropertyRecord *property = Property(self->cls, name);
    return property ? reinterpret_cast<T (*)(RuntimeObject *)>(property->getter)(self) : T();
}

using testing_support::kApplicationMethods;

// Compares Application's class table field by field with the reference list; every invoker must be
// the one that introspection picks for its signature and its shared flag.
TEST_F(AppTest, ClassTableDescribesApplication)
{
    const ClassTable *cls = Application_Lookup();
    EXPECT_EQ(Application_Lookup(), cls);
    EXPECT_EQ(RuntimeLookupClass("Application"), cls);
    EXPECT_EQ(cls->superclass, nullptr);
    EXPECT_EQ(cls->kindFlags, (uint32_t)CLASS_KIND_CLASS);
    EXPECT_EQ(cls->instanceInit, Application_Init);
    EXPECT_EQ(cls->instanceExit, Application_Exit);
    EXPECT_EQ(cls->vtableCount, (uint32_t)APPLICATION_VIRTUAL_COUNT);
    EXPECT_EQ(cls->interfaceCount, 1u);
    ASSERT_EQ(cls->methodCount, (uint32_t)APPLICATION_METHOD_COUNT);

    for (uint32_t i = 0; i < APPLICATION_METHOD_COUNT; i++) {
        const MethodRecord &record = cls->methods[i];
        SCOPED_TRACE(kApplicationMethods[i].name);
        EXPECT_STREQ(record.name, kApplicationMethods[i].name);
        EXPECT_STREQ(record.signature, kApplicationMethods[i].signature);
        EXPECT_EQ(record.flags, kApplicationMethods[i].flags);
        EXPECT_EQ(record.invoker,
                  (RuntimeCode)Introspection_InvokerFor(record.signature,
                                                        (record.flags & METHOD_SHARED) != 0));
        EXPECT_NE(record.invoker, nullptr);
        if (kApplicationMethods[i].slot >= 0) {
            EXPECT_EQ(record.slot, kApplicationMethods[i].slot);
            // For a virtual record, the listed function and the vtable entry must be the same
            // code, so a call through either one runs the same method.
            EXPECT_EQ(record.function, cls->vtable[record.slot]);
        }
        // Only the two thread methods carry an attribute, "Deprecated", whose value names the
        // Thread method that replaces each one.
        bool deprecated = kApplicationMethods[i].slot == APPLICATION_SLOT_SleepCurrentThread ||
                          kApplicationMethods[i].slot == APPLICATION_SLOT_YieldToNextThread;
        ASSERT_EQ(record.attributeCount, deprecated ? 1 : 0);
        if (deprecated) {
            EXPECT_STREQ(record.attributes[0].name, "Deprecated");
            EXPECT_STREQ(record.attributes[0].value,
                         kApplicationMethods[i].slot == APPLICATION_SLOT_SleepCurrentThread
                             ? "Thread.SleepCurrent"
                             : "Thread.YieldToNext");
            EXPECT_EQ(record.attributes[0].hasValue, 1);
        }
    }
    EXPECT_EQ(cls->vtable[APPLICATION_SLOT_x_SetVersionData],
              (RuntimeCode)Application_x_SetVersionData);
    // Index 20 is _SetSupportsHiDPI, a shared method with no slot, so its function is checked
    // directly instead of through the vtable.
    EXPECT_EQ(cls->methods[20].function, (RuntimeCode)Application_SetSupportsHiDPI);

    const char *events[] = {"Activate",     "AppearanceChanged", "CancelClose",
                            "Close",        "Deactivate",        "EnableMenuItems",
                            "HandleAppleEvent", "NewDocument",   "Open",
                            "OpenDocument", "UnhandledException"};
    // The eleven events are listed in alphabetical order, and Application handles none of them
    // itself.
    ASSERT_EQ(cls->eventCount, 11u);
    for (uint32_t i = 0; i < 11; i++) {
        EXPECT_STREQ(cls->events[i].name, events[i]);
        EXPECT_EQ(cls->events[i].handler, nullptr);
    }

    ASSERT_EQ(cls->attributeCount, 1);
    EXPECT_STREQ(cls->attributes[0].name, "Deprecated");
    EXPECT_STREQ(cls->attributes[0].value, "DesktopApplication");
    EXPECT_EQ(cls->attributes[0].hasValue, 1);

    // Only the first twelve properties have a fixed order; the rest need only a getter and a name
    // that no earlier property uses.
    ASSERT_EQ(cls->propertyCount, (uint32_t)APPLICATION_PROPERTY_COUNT);
    const char *first[] = {"MajorVersion", "MinorVersion", "BugVersion",   "NonReleaseVersion",
                           "StageCode",    "RegionCode",   "LongVersion",  "ShortVersion",
                           "PackageInfo",  "Version",      "Copyright",    "Description"};
    for (uint32_t i = 0; i < 12; i++)
        EXPECT_STREQ(cls->properties[i].name, first[i]);
    for (uint32_t i = 0; i < cls->propertyCount; i++) {
        EXPECT_NE(cls->properties[i].getter, nullptr) << cls->properties[i].name;
        for (uint32_t j = 0; j < i; j++)
            EXPECT_STRNE(cls->properties[i].name, cls->properties[j].name);
    }
}

TEST_F(AppTest, VersionDataIsStoredWithReferencesOfItsOwn)
{
    RuntimeObject *self = MakeApp(test_app::TestAppClass());
    auto set = reinterpret_cast<decltype(&Application_x_SetVersionData)>(
        self->cls->vtable[APPLICATION_SLOT_x_SetVersionData]);
    set(self, 2, 0, 0, 0, 3, &kLong, &kShort, &kLong);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    EXPECT_EQ(RuntimeStringRefCount(&kLong), 3);
    EXPECT_EQ(RuntimeStringRefCount(&kShort), 2);

    EXPECT_EQ(Application_MajorVersion(self), 2);
    EXPECT_EQ(Application_StageCode(self), 3);
    // No argument sets RegionCode, so it keeps its default of 0.
    EXPECT_EQ(Application_RegionCode(self), 0);
    EXPECT_EQ(Get<int64_t>(self, "NonReleaseVersion"), 0);
    struct {
        RuntimeString *(*getter)(RuntimeObject *);
        const char *expected;
    } texts[] = {{Application_LongVersion, "2.0.0 (c) Example"},
                 {Application_ShortVersion, "2.0.0"},
                 {Application_PackageInfo, "2.0.0 (c) Example"},
                 {Application_Version, "2.0.0"},
                 {Application_Copyright, "2.0.0 (c) Example"},
                 {Application_Description, "2.0.0 (c) Example"}};
    for (const auto &t : texts) {
        RuntimeString *text = t.getter(self);
        EXPECT_EQ(Text(text), t.expected);
        // Each getter hands back a reference that the caller must release; without this, the later
        // counts would be off by one.
        RuntimeUnlockString(text);
    }

    // Storing again releases what the fields held.
    RuntimeString *fresh = RuntimeNewString("3.1", 3);
    set(self, 3, 1, 0, 0, 3, fresh, fresh, fresh);
    EXPECT_EQ(RuntimeStringRefCount(&kLong), 1);
    EXPECT_EQ(RuntimeStringRefCount(&kShort), 1);
    EXPECT_EQ(RuntimeStringRefCount(fresh), 4);
    RuntimePerformFinalizers(); // the application object goes, and its texts
    // The object's release dropped its three references, so only the test's own reference is left.
    EXPECT_EQ(RuntimeStringRefCount(fresh), 1);
    EXPECT_EQ(RuntimeApplicationObject(), nullptr);
    RuntimeUnlockString(fresh);
}

TEST_F(AppTest, OnlyOneApplicationObjectAtATime)
{
    RuntimeObject *first = MakeApp(test_app::TestAppClass());
    // A second creation fails with an exception and returns nil. The first object keeps a count of
    // 1 because the failed attempt took no reference to it.
    EXPECT_EQ(RuntimeNewObject(test_app::PlainAppClass()), nullptr);
    EXPECT_EQ(PendingMessage(), "an application object exists already: there can be only one");
    ClearException();
    EXPECT_EQ(RuntimeApplicationObject(), first);
    EXPECT_EQ(RuntimeObjectRefCount(first), 1);
}

TEST_F(AppTest, OperationsKeepTheStateOfThisPlatform)
{
    RuntimeObject *self = MakeApp(test_app::TestAppClass());

    EXPECT_EQ(Application_WindowCount(self), 0);
    // With no windows, every index is out of range, so the call raises and returns nil.
    EXPECT_EQ(Application_Window(self, 0), nullptr);
    EXPECT_EQ(PendingMessage(),
              "Application.Window: index 0 is out of bounds (the application has no windows)");
    ClearException();
    // A nil tray item is refused with false, and no exception is raised.
    EXPECT_EQ(Application_AddTrayItem(self, nullptr), 0);

    Application_ShowTooltip(self, &kShort, 10, 20, 1);
    EXPECT_TRUE(Get<uint8_t>(self, "TooltipVisible"));
    RuntimeString *tooltip = Get<RuntimeString *>(self, "TooltipText");
    EXPECT_EQ(Text(tooltip), "2.0.0");
    RuntimeUnlockString(tooltip);
    Application_HideTooltip(self);
    EXPECT_FALSE(Get<uint8_t>(self, "TooltipVisible"));
    // Hiding the tooltip released the text it held, so kShort is back to its own single reference.
    EXPECT_EQ(RuntimeStringRefCount(&kShort), 1);

    int handler_a = 0, handler_b = 0;
    Application_AddMenuHandler(self, &kClose, &handler_a);
    Application_AddMenuHandler(self, &kActivate, &handler_a);
    Application_AddMenuHandler(self, &kClose, &handler_b); // replaces
    // Three additions over two names leave two handlers, because a name that is already present
    // has its handler replaced.
    EXPECT_EQ(Get<int64_t>(self, "MenuHandlerCount"), 2);

    RuntimeObject *pollable = RuntimeNewObject(test_app::PollableClass());
    Application_AddPollableObject(self, pollable);
    Application_AddPollableObject(self, pollable);
    EXPECT_EQ(Get<int64_t>(self, "PollableCount"), 1);
    // Adding the object a second time changes nothing: the list holds one entry and one reference,
    // which with the test's own gives 2.
    EXPECT_EQ(RuntimeObjectRefCount(pollable), 2);
    // An argument of 0 runs a single round, so each pollable object is polled once.
    Application_DoEvents(self, 0); // one round: polls it
    EXPECT_EQ(test_app::polls, 1);
    Application_RemovePollableObject(self, pollable);
    EXPECT_EQ(RuntimeObjectRefCount(pollable), 1);
    RuntimeUnlockObject(pollable);

    RuntimeObject *not_pollable = RuntimeNewException(nullptr, "x");
    // An exception object cannot be polled, so the call raises and the count stays at 1, which
    // shows that the refused object gained no reference.
    Application_AddPollableObject(self, not_pollable);
    EXPECT_EQ(PendingMessage(), "Application._AddPollableObject: a RuntimeException cannot be polled");
    ClearException();
    EXPECT_EQ(RuntimeObjectRefCount(not_pollable), 1);

    // Not an application, and no object at all.
    EXPECT_EQ(Application_WindowCount(not_pollable), 0);
    EXPECT_EQ(PendingMessage(), "Application.WindowCount: a RuntimeException is not an Application");
    ClearException();
    RuntimeUnlockObject(not_pollable);
    Application_SanityCheckWDDM(nullptr);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    ClearException();
    // On this platform these calls only return; none of them raises or keeps a reference to the
    // object.
    Application_SanityCheckWDDM(self);
    Application_DependencyList(self);
    Application_YieldToNextThread(self);
    Application_SleepCurrentThread(self, 1);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    EXPECT_EQ(RuntimeObjectRefCount(self), 1);
}

TEST_F(AppTest, EventsReachTheHandlersOfTheObjectsClass)
{
    RuntimeObject *self = MakeApp(test_app::TestAppClass());
    Application_RaiseEvent(self, APPLICATION_EVENT_Open);
    // Open runs the test class's handler once, and Close has no handler and no bound delegate, so
    // nothing runs.
    Application_RaiseEvent(self, APPLICATION_EVENT_Close); // no handler: nothing
    EXPECT_EQ(test_app::opens, 1);
    Application_RaiseEvent(self, APPLICATION_EVENT_UnhandledException);
    EXPECT_EQ(PendingClassName(), "RuntimeException"); // that one takes an argument
    ClearException();

    // The handler's exception comes back to whoever raised the event.
    test_app::handlers.open = [](RuntimeObject *) { RaiseNilObjectException(); };
    Application_RaiseEvent(self, APPLICATION_EVENT_Open);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    ClearException();
    EXPECT_EQ(RuntimeObjectRefCount(self), 1);
}

// A class without a handler may have a delegate bound to the event: a free
// routine gets the object that raised the event, a method its own object
// first. Each is called through its own type.
TEST_F(AppTest, EventsReachADelegateBoundInTheEventRecord)
{
    // Kept static because the lambdas capture nothing, which lets them convert to plain function
    // pointers; the class is built once and reused if the test runs again.
    static std::vector<std::pair<RuntimeObject *, RuntimeObject *>> calls; // (bound, sender)
    static ClassTable *cls = nullptr;
    if (!cls) {
        cls = RuntimeNewClass(Application_Lookup(), 0, 0, APPLICATION_EVENT_COUNT, 0, 0, 0);
        cls->name = "DelegateApp";
        cls->kindFlags = CLASS_KIND_CLASS;
    }
    void (*routine)(RuntimeObject *) = [](RuntimeObject *sender) {
        calls.emplace_back(nullptr, sender);
    };
    void (*method)(RuntimeObject *, RuntimeObject *) = [](RuntimeObject *bound,
                                                          RuntimeObject *sender) {
        calls.emplace_back(bound, sender);
    };
    // The event calls the wrapped routine itself: no invoke routine.
    RuntimeObject *target = RuntimeNewException(nullptr, "bound");
    // The free routine has no bound object and a last argument of 0; the method delegate binds
    // target with a last argument of 1, so it is called with target first and then the sender.
    RuntimeObject *free_delegate =
        RuntimeCreateDelegate(nullptr, (RuntimeCode)routine, nullptr, "( Object )", 0);
    RuntimeObject *method_delegate =
        RuntimeCreateDelegate(nullptr, (RuntimeCode)method, target, "( Object )", 1);
    cls->events[APPLICATION_EVENT_Open].boundDelegate = free_delegate;
    cls->events[APPLICATION_EVENT_Close].boundDelegate = method_delegate;
    RuntimeObject *self = MakeApp(cls);
    // Cleared after the object is made, so only the two events raised below are compared.
    calls.clear();

    Application_RaiseEvent(self, APPLICATION_EVENT_Open);
    Application_RaiseEvent(self, APPLICATION_EVENT_Close);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    const std::vector<std::pair<RuntimeObject *, RuntimeObject *>> expected = {
        {nullptr, self}, {target, self}};
    EXPECT_EQ(calls, expected);
    // Raising through the delegate leaves its count at 1, so the event keeps no reference to it.
    EXPECT_EQ(RuntimeObjectRefCount(free_delegate), 1);

    // The bindings are removed before the delegates are released, so the reused class never points
    // at a released delegate.
    cls->events[APPLICATION_EVENT_Open].boundDelegate = nullptr;
    cls->events[APPLICATION_EVENT_Close].boundDelegate = nullptr;
    RuntimeUnlockObject(free_delegate);
    RuntimeUnlockObject(method_delegate);
    RuntimeUnlockObject(target);
}

TEST_F(AppTest, EventQueryAnswersFromTheEventRecords)
{
    RuntimeObject *self = MakeApp(test_app::TestAppClass());
    struct Case {
        RuntimeString *className;
        RuntimeString *eventName;
        uint8_t selector;
        uint8_t expected;
    } cases[] = {
        {&kAppName, &kActivate, 1, 1},      {&kAppName, &kActivateLower, 1, 1},
        {&kAppName, &kClose, 1, 0},         {&kPlainName, &kActivate, 1, 0},
        {&kOther, &kActivate, 1, 0},        {nullptr, &kActivate, 1, 0},
        {&kPlainName, &kActivate, 0, 1}, // the object's own class answers
    };
    for (const Case &c : cases) {
        EXPECT_EQ(_RuntimeIsEventHandled(self, c.className, c.eventName, c.selector), c.expected)
            << Text(c.className) << "/" << Text(c.eventName) << "/" << int(c.selector);
        EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    }
    // The query takes no lasting reference to the name texts or to the object.
    EXPECT_EQ(RuntimeStringRefCount(&kAppName), 1);
    EXPECT_EQ(RuntimeObjectRefCount(self), 1);

    // If an exception is already pending, the query answers 0 and leaves that exception in place.
    RaiseNilObjectException();
    EXPECT_EQ(_RuntimeIsEventHandled(self, &kAppName, &kActivate, 1), 0);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
}

TEST_F(AppTest, AppearanceNotificationsBecomeTheAppearanceChangedEvent)
{
    static int appearance_changes = 0;
    static ClassTable *cls = nullptr;
    if (!cls) {
        cls = RuntimeNewClass(Application_Lookup(), 0, 0, APPLICATION_EVENT_COUNT, 0, 0, 0);
        cls->name = "AppearanceApp";
        cls->kindFlags = CLASS_KIND_CLASS;
        // The unary + turns the capture-free lambda into a function pointer, which can then be
        // stored as a handler.
        cls->events[APPLICATION_EVENT_AppearanceChanged].handler =
            (RuntimeCode) + [](RuntimeObject *) { appearance_changes++; };
    }
    RuntimeObject *self = MakeApp(cls);
    Application_MacOSNotificationReceived(self, &kTheme, nullptr, nullptr);
    Application_MacOSNotificationReceived(self, &kOther, nullptr, nullptr);
    // Only the theme notification name becomes AppearanceChanged, so two notifications lead to a
    // single event.
    EXPECT_EQ(appearance_changes, 1);
}

TEST_F(AppTest, StartUpCalls)
{
    RuntimeSetBuildVersion(2025.011);
    // Any version that is not newer than the framework is accepted, and the last one set is kept:
    // 2024.5, not 2025.011.
    RuntimeSetBuildVersion(2024.5);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    EXPECT_EQ(RuntimeBuildVersion(), 2024.5);
    RuntimeSetBuildVersion(2026.5);
    // A newer version is refused, and its number is printed with three decimals, so 2026.5 appears
    // as 2026.500.
    EXPECT_EQ(PendingMessage(), "this program was built against framework version 2026.500, "
                                "which is newer than this framework (version 2025.011)");
    ClearException();

    _RuntimeInitExternalClasses();
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);

    static int late = 0;
    // Framework initialisation calls the routine it is given exactly once.
    _RunFrameworkInitialization((void *)+[] { late++; });
    EXPECT_EQ(late, 1);

    EXPECT_FALSE(DesktopColorPicker_IsOpen());
    // Closing when no picker is open does nothing. After Show, Close both closes the picker and
    // removes its panel.
    DesktopColorPicker_Close(); // nothing open: nothing to do
    DesktopColorPicker_Show();
    EXPECT_TRUE(DesktopColorPicker_IsOpen());
    EXPECT_TRUE(DesktopColorPicker_PanelExists());
    DesktopColorPicker_Close();
    EXPECT_FALSE(DesktopColorPicker_IsOpen());
    EXPECT_FALSE(DesktopColorPicker_PanelExists());
}

void Raising(void *) { RuntimeRaiseNewException(nullptr, "raised"); }
void Quiet(void *) {}
void RaisingRoutine() { RuntimeRaiseNewException(nullptr, "in routine"); }

TEST_F(AppTest, CallingWithExceptionHandling)
{
    EXPECT_EQ(_CallFunctionWithExceptionHandling((void *)Quiet, nullptr), nullptr);
    // The routine's exception is returned instead of being left pending, and the caller owns that
    // returned reference.
    RuntimeObject *exception = _CallFunctionWithExceptionHandling((void *)Raising, nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(Text(RuntimeExceptionMessage(exception)), "raised");
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    RuntimeUnlockObject(exception);

    // Application's own method hands what the routine raised to the
    // unhandled-exception handling, which ends the run as failed.
    RuntimeObject *self = MakeApp(test_app::TestAppClass());
    testing::internal::CaptureStderr();
    // Application's method reports the exception on standard error with the program's name and
    // counts an unhandled call. No exception is left pending, and the failed run makes RuntimeExit
    // return 1.
    Application_CallFunctionWithExceptionHandling(self, (void *)RaisingRoutine);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "application_test: unhandled RuntimeException: in routine\n");
    EXPECT_EQ(test_app::unhandled_calls, 1);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    RuntimePerformFinalizers();
    EXPECT_EQ(RuntimeExit(), 1);
}

} // namespace
