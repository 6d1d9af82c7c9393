// Calling App's methods through the introspection: MethodInfo.Invoke, the
// generic invoker and the invokers themselves, on the application object.
#include <cstring>
#include <memory>
#include <string>

#include "framework/introspection.h"
#include "introspection/introspection_testing.h"
#include "launcher/app.h"
#include "support/runtime_fixture.h"

namespace {

using namespace testing_support;

// Fixture for calling App's methods on the application object app_ from AppInstanceTest. SetUp
// fetches App's method list once per test, and Method and Invoke look names up in it.
class InvokeThroughIntrospection : public AppInstanceTest {
protected:
    void SetUp() override
    {
        AppInstanceTest::SetUp();
        // A fatal failure in the base SetUp leaves app_ unusable, so the introspection calls are
        // skipped rather than run on it.
        if (HasFatalFailure())
            return;
        IntrospectionTypeInfo type{};
        // Type info is taken from the object itself. The class check ensures the list below is
        // App's, with App's records, and not Application's.
        ASSERT_TRUE(Introspection_GetType(app_, &type));
        ASSERT_EQ(type.cls, App::Lookup());
        // The MethodList owner releases the list when the fixture is destroyed.
        methods_.reset(Introspection_TypeInfo_GetMethods(&type));
        ASSERT_TRUE(methods_);
    }
    const IntrospectionMethodInfo *Method(const char *name)
    {
        const IntrospectionMethodInfo *method = FindMethod(methods_.get(), name);
        // A missing name is recorded as a non-fatal failure, and nullptr is returned to the
        // caller.
        EXPECT_NE(method, nullptr) << name;
        return method;
    }
    // Invokes with the probe on, and checks that the call kept no reference
    // to the object or the arguments.
    RuntimeObject *Invoke(const char *name, RuntimeObject *object, RuntimeObject *arguments)
    {
        // Counts are read before the probe starts, so any difference afterwards is due to the
        // invoke alone.
        const int64_t object_refs = RuntimeObjectRefCount(object);
        const int64_t argument_refs = RuntimeObjectRefCount(arguments);
        // The call record that Reached and FindCall read is the one taken between these two lines.
        RuntimeProbeBegin();
        RuntimeObject *result = Introspection_MethodInfo_Invoke(Method(name), object, arguments);
        RuntimeProbeEnd();
        EXPECT_EQ(RuntimeObjectRefCount(object), object_refs) << name;
        EXPECT_EQ(RuntimeObjectRefCount(arguments), argument_refs) << name;
        return result;
    }
    // Whether the framework's entry point `name` was reached during the last Invoke.
    static bool Reached(const char *name) { return FindCall(name) >= 0; }

    // Owns App's method list for the whole test. The method infos that Method returns point into
    // it and must not outlive the fixture.
    MethodList methods_;
};

TEST_F(InvokeThroughIntrospection, SetVersionDataWithEightValuesChangesTheVersionData)
{
    // Each text starts with the test's own reference. The end of the test relies on this when it
    // counts the references left.
    RuntimeString *long_version = RuntimeNewString("7.1.2 long", 10);
    RuntimeString *short_version = RuntimeNewString("7.1.2", 5);
    {
        // Eight values in the order of the text %%i8i8i8i8i8sss: five Int64s, then three texts.
        // The long text is boxed twice, as the sixth and the eighth argument.
        ArgumentArray arguments({Int(7), Int(1), Int(2), Int(5), Int(1),
                                 RuntimeNewVariantText(long_version),
                                 RuntimeNewVariantText(short_version),
                                 RuntimeNewVariantText(long_version)});
        // The method has no result, so nullptr comes back even on success. The pending-exception
        // check is what separates success from failure.
        EXPECT_EQ(Invoke("_x_SetVersionData", app_, arguments.get()), nullptr);
        ASSERT_EQ(RuntimeGetCurrentException(), nullptr) << PendingMessage();
        // Application's own entry point is reached, so App's record for this method runs
        // Application's code.
        EXPECT_TRUE(Reached("Application._x_SetVersionData"));
    }
    // The scoped block has ended, so the ArgumentArray and its boxes are gone before the stored
    // values are read.
    EXPECT_EQ(Application_MajorVersion(app_), 7);
    EXPECT_EQ(Application_MinorVersion(app_), 1);
    EXPECT_EQ(Application_BugVersion(app_), 2);
    EXPECT_EQ(Application_NonReleaseVersion(app_), 5);
    EXPECT_EQ(Application_StageCode(app_), 1);
    RuntimeString *stored = Application_ShortVersion(app_);
    // The object holds the very string the test made. The getter returns it with a reference,
    // which the test drops.
    EXPECT_EQ(stored, short_version);
    RuntimeUnlockString(stored);

    // The boxes are gone with the array: what is left is the test's own
    // reference and the object's fields (two for the long text).
    EXPECT_EQ(RuntimeStringRefCount(long_version), 3);
    // For the short text, 2 is the test's reference plus one field. For the long text, 3 is the
    // test's reference plus two fields, because it was passed as both the sixth and the eighth
    // argument.
    EXPECT_EQ(RuntimeStringRefCount(short_version), 2);
    RuntimeUnlockString(long_version);
    RuntimeUnlockString(short_version);
}

TEST_F(InvokeThroughIntrospection, WindowCountReturnsItsInt64AsAVariant)
{
    // A nil argument array is accepted, because WindowCount takes no parameters.
    RuntimeObject *result = Invoke("WindowCount", app_, nullptr);
    ASSERT_NE(result, nullptr) << PendingMessage();
    EXPECT_EQ(RuntimeVariantKind(result), (uint32_t)VARIANT_KIND_INT64);
    EXPECT_EQ(reinterpret_cast<RuntimeVariant *>(result)->value.int64,
              Application_WindowCount(app_));
    // The result is a new variant with the caller's single reference, which is dropped just below.
    EXPECT_EQ(RuntimeObjectRefCount(result), 1);
    RuntimeUnlockObject(result);

    // An empty array is as good as none for a method without parameters.
    ArgumentArray none({});
    // Zero elements match zero parameters, so this call also yields an Int64 variant.
    result = Invoke("WindowCount", app_, none.get());
    EXPECT_EQ(RuntimeVariantKind(result), (uint32_t)VARIANT_KIND_INT64);
    RuntimeUnlockObject(result);
}

TEST_F(InvokeThroughIntrospection, IsEventImplementedAnswersForActivateOnly)
{
    // Activate answers 1 and Open answers 0. App's own records include Event_Activate but no Open
    // handler.
    const struct {
        const char *event;
        uint8_t answer;
    } cases[] = {{"Activate", 1}, {"Open", 0}};
    for (const auto &c : cases) {
        ArgumentArray arguments({Text(c.event)});
        // Each pass makes a new one-text array, which is destroyed at the end of that iteration.
        RuntimeObject *result = Invoke("IsEventImplemented", app_, arguments.get());
        ASSERT_NE(result, nullptr) << c.event << ": " << PendingMessage();
        EXPECT_EQ(RuntimeVariantKind(result), (uint32_t)VARIANT_KIND_BOOLEAN);
        EXPECT_EQ(reinterpret_cast<RuntimeVariant *>(result)->value.boolean, c.answer) << c.event;
        RuntimeUnlockObject(result);
    }
}

// Four cases: both the public Invoke and the generic invoker refuse a nil object and a nil
// argument array before anything is called.
TEST_F(InvokeThroughIntrospection, ANilObjectOrANilArgumentArrayRaisesTheNilObjectException)
{
    // Built once and shared by two cases. The final count check shows that none of the failed
    // calls kept a reference to it.
    ArgumentArray activate({Text("Activate")});
    const IntrospectionMethodInfo *query = Method("IsEventImplemented");
    // WindowCount takes no parameters, so a nil array would not fail for it. It covers only the
    // nil-object case, while IsEventImplemented, which needs one argument, covers the nil array.
    const IntrospectionMethodInfo *count = Method("WindowCount");
    ASSERT_TRUE(query && count);

    const struct {
        const char *what;
        RuntimeObject *(*call)(const IntrospectionMethodInfo *, RuntimeObject *, RuntimeObject *);
        const IntrospectionMethodInfo *method;
        RuntimeObject *object;
        RuntimeObject *arguments;
    } cases[] = {
        {"MethodInfo.Invoke, nil object", Introspection_MethodInfo_Invoke, count, nullptr, nullptr},
        {"MethodInfo.Invoke, nil array", Introspection_MethodInfo_Invoke, query, app_, nullptr},
        {"generic invoker, nil object",
         [](const IntrospectionMethodInfo *m, RuntimeObject *o, RuntimeObject *a) {
             // The generic invoker takes the raw record rather than the method info, so the lambda
             // adapts it to the table's common call shape.
             return Introspection_GenericInvoker(m->record, o, a);
         },
         query, nullptr, activate.get()},
        {"generic invoker, nil array",
         [](const IntrospectionMethodInfo *m, RuntimeObject *o, RuntimeObject *a) {
             return Introspection_GenericInvoker(m->record, o, a);
         },
         query, app_, nullptr},
    };
    for (const auto &c : cases) {
        // The probe brackets only the call, so Reached below shows whether the target's entry
        // point was entered.
        RuntimeProbeBegin();
        EXPECT_EQ(c.call(c.method, c.object, c.arguments), nullptr) << c.what;
        RuntimeProbeEnd();
        EXPECT_EQ(PendingClassName(), "NilObjectException") << c.what;
        EXPECT_FALSE(Reached("_RuntimeIsEventHandled")) << c.what << ": nothing is called";
        EXPECT_FALSE(Reached("Application.WindowCount")) << c.what << ": nothing is called";
        // Each case must be cleared before the next, or the next one would start with an exception
        // pending and be refused for that reason instead.
        ClearException();
    }
    EXPECT_EQ(RuntimeObjectRefCount(activate.get()), 1);
}

// Nothing is called when an argument does not convert: the version data
// stay as start-up set them.
TEST_F(InvokeThroughIntrospection, AnArgumentOfTheWrongTypeRaisesTypeMismatchAndCallsNothing)
{
    // An object whose class is not _Pollable, for the _AddPollableObject case. The test holds the
    // only reference and checks at the end that no failed call kept another.
    RuntimeObject *not_pollable = RuntimeNewVariantArray(0);
    // The unique_ptr lets each case's array be destroyed inside the loop, right after its
    // reference count is checked.
    struct Case {
        const char *method;
        const char *entry;
        std::unique_ptr<ArgumentArray> arguments;
        const char *says;
    } cases[] = {
        {"IsEventImplemented", "_RuntimeIsEventHandled",
         std::unique_ptr<ArgumentArray>(new ArgumentArray({Int(1)})),
         "argument 1 must be of type String, not an Int64"},
        {"IsEventImplemented", "_RuntimeIsEventHandled",
         std::unique_ptr<ArgumentArray>(new ArgumentArray({nullptr})),
         "argument 1 must be of type String, not nil"},
        {"_x_SetVersionData", "Application._x_SetVersionData",
         std::unique_ptr<ArgumentArray>(new ArgumentArray(
             {Int(9), Text("9"), Int(0), Int(0), Int(3), Text("a"), Text("b"), Text("c")})),
         "argument 2 must be of type Int64, not a String"},
        {"_x_SetVersionData", "Application._x_SetVersionData",
         std::unique_ptr<ArgumentArray>(new ArgumentArray(
             {Int(9), Int(0), Int(0), Int(0), Int(3), Text("a"), Text("b")})),
         "8 arguments expected, 7 given"},
        {"DoEvents", "Application.DoEvents",
         std::unique_ptr<ArgumentArray>(new ArgumentArray({Int(0), Int(0)})),
         "1 arguments expected, 2 given"},
        {"_DoSingleEvent", "Application._DoSingleEvent",
         std::unique_ptr<ArgumentArray>(new ArgumentArray({Int(1)})),
         "must be of type Boolean, not an Int64"},
        {"_AddPollableObject", "Application._AddPollableObject",
         std::unique_ptr<ArgumentArray>(new ArgumentArray({Object(not_pollable)})),
         "must be of type _Pollable, not an object of class VariantArray"},
        {"RemoveTrayItem", "Application.RemoveTrayItem",
         std::unique_ptr<ArgumentArray>(new ArgumentArray({Object(app_)})),
         "must be of type TrayItem, not an object of class App"},
        {"_AddMenuHandler", "Application._AddMenuHandler",
         std::unique_ptr<ArgumentArray>(new ArgumentArray({Text("Quit"), Bool(1)})),
         "argument 2 must be of type Ptr, not a Boolean"},
    };
    for (Case &c : cases) {
        RuntimeObject *result = Invoke(c.method, app_, c.arguments->get());
        EXPECT_EQ(result, nullptr) << c.method;
        EXPECT_EQ(PendingClassName(), "TypeMismatchException") << c.method;
        EXPECT_TRUE(RuntimeObjectIsA(RuntimeGetCurrentException(), RuntimeException_Lookup()));
        // Messages are matched by substring, so the checks hold whatever text surrounds the
        // argument position and types.
        EXPECT_NE(PendingMessage().find(c.says), std::string::npos) << PendingMessage();
        EXPECT_FALSE(Reached(c.entry)) << c.method;
        ClearException();
        // A count of 1 means only the ArgumentArray holds the array: the failed call kept nothing.
        EXPECT_EQ(RuntimeObjectRefCount(c.arguments->get()), 1) << c.method;
        c.arguments.reset();
    }
    // The major version is still 2, because the _x_SetVersionData cases, which would have set 9,
    // never reached Application's code.
    EXPECT_EQ(Application_MajorVersion(app_), 2);
    EXPECT_EQ(RuntimeObjectRefCount(not_pollable), 1);
    RuntimeUnlockObject(not_pollable);
}

TEST_F(InvokeThroughIntrospection, AnInstanceMethodRunsOnlyOnAnObjectOfItsClass)
{
    // A VariantArray is an object of a class other than App, so the instance method is refused
    // before it is called.
    RuntimeObject *other = RuntimeNewVariantArray(0);
    EXPECT_EQ(Invoke("WindowCount", other, nullptr), nullptr);
    EXPECT_EQ(PendingClassName(), "TypeMismatchException");
    EXPECT_NE(PendingMessage().find("App.WindowCount needs an object of class App"),
              std::string::npos)
        << PendingMessage();
    EXPECT_FALSE(Reached("Application.WindowCount"));
    ClearException();
    RuntimeUnlockObject(other);
}

// "%%b" is served by two invokers: the shared one calls without an object,
// the instance one will not call without one.
TEST_F(InvokeThroughIntrospection, TheSharedInvokerCallsWithoutAnObject)
{
    // _SetSupportsHiDPI is a shared record, so it is called with no object.
    const IntrospectionMethodInfo *hidpi = Method("_SetSupportsHiDPI");
    ASSERT_NE(hidpi, nullptr);
    ASSERT_TRUE(Introspection_MethodInfo_IsShared(hidpi));
    ArgumentArray yes({Bool(1)});

    // No result and no exception means the shared call went through with a nil object.
    EXPECT_EQ(Invoke("_SetSupportsHiDPI", nullptr, yes.get()), nullptr);
    ASSERT_EQ(RuntimeGetCurrentException(), nullptr) << PendingMessage();
    const int at = FindCall("Application._SetSupportsHiDPI");
    ASSERT_GE(at, 0);
    // The probe recorded the argument as 1, the value of Bool(1) passed unchanged to Application's
    // entry point.
    EXPECT_EQ(RuntimeProbeCallAt((uint32_t)at)->args[0], 1u);

    // The instance invoker for the same %%b text, called directly with the same function and a nil
    // object, is refused with NilObjectException.
    EXPECT_EQ(Introspection_Invoke_Boolean(hidpi->record->function, nullptr, yes.get()), nullptr);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    ClearException();
}

TEST_F(InvokeThroughIntrospection, AnExceptionOfTheMethodComesBackWithReferencesBalanced)
{
    ArgumentArray index({Int(0)});
    // With no windows, index 0 makes Window raise. The invoker returns nullptr and leaves that
    // exception pending, while Invoke's own checks confirm the references stayed balanced.
    RuntimeObject *window = Invoke("Window", app_, index.get()); // there are no windows
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(PendingClassName(), "RuntimeException");
    EXPECT_NE(PendingMessage().find("out of bounds"), std::string::npos) << PendingMessage();
    ClearException();

    // Entered with an exception pending, an invoker calls nothing and keeps it.
    RuntimeRaiseNewException(RuntimeException_Lookup(), "earlier");
    // PendingMessage still reads "earlier" only if the invoker neither replaced nor cleared the
    // exception.
    EXPECT_EQ(Invoke("WindowCount", app_, nullptr), nullptr);
    EXPECT_FALSE(Reached("Application.WindowCount"));
    EXPECT_EQ(PendingMessage(), "earlier");
    ClearException();
}

TEST_F(InvokeThroughIntrospection, TheGenericInvokerCallsTheRecordsInvokerPastItsProbeRecord)
{
    // The record is taken straight from the class table, not through a method info.
    const MethodRecord *record = &App::Lookup()->methods[10]; // WindowCount
    RuntimeProbeBegin();
    RuntimeObject *result = Introspection_GenericInvoker(record, app_, nullptr);
    RuntimeProbeEnd();
    ASSERT_NE(result, nullptr) << PendingMessage();
    EXPECT_EQ(RuntimeVariantKind(result), (uint32_t)VARIANT_KIND_INT64);
    RuntimeUnlockObject(result);
    // The counts are exact: the generic invoker once, and Application.WindowCount once, reached
    // through the record's invoker.
    EXPECT_EQ(CountCalls("Introspection_GenericInvoker"), 1);
    EXPECT_EQ(CountCalls("Introspection.Invoke"), 0) << "the framework's own call is not the program's";
    EXPECT_EQ(CountCalls("Application.WindowCount"), 1);

    // An injected failure of the entry point calls nothing.
    RuntimeProbeBegin();
    // The injection at index 0 makes the first probed call raise, so the record's invoker is never
    // reached.
    RuntimeProbeInject(0, RUNTIME_PROBE_RAISE);
    EXPECT_EQ(Introspection_GenericInvoker(record, app_, nullptr), nullptr);
    RuntimeProbeEnd();
    // The pending exception is the very object the probe injected, not one the invoker made.
    EXPECT_EQ(RuntimeGetCurrentException(), RuntimeProbeInjectedException());
    EXPECT_EQ(CountCalls("Application.WindowCount"), 0);
    ClearException();

    // A record without an invoker cannot be invoked.
    MethodRecord bare = *record;
    // A copy of WindowCount's record that differs only in its missing invoker, so the failure can
    // come from that field alone.
    bare.invoker = nullptr;
    EXPECT_EQ(Introspection_GenericInvoker(&bare, app_, nullptr), nullptr);
    EXPECT_EQ(PendingClassName(), "RuntimeException");
    EXPECT_NE(PendingMessage().find("has no invoker"), std::string::npos) << PendingMessage();
    ClearException();
}

} // namespace
