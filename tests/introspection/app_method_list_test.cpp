// App's method list and class attribute, as the framework's introspection
// sees them, and how App's builder writes the records.
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "framework/introspection.h"
#include "launcher/app.h"
#include "introspection/introspection_testing.h"
#include "support/application_methods.h"
#include "support/runtime_fixture.h"

namespace {

using namespace testing_support;

// App's own records, after the ones it repeats from Application.
const ExpectedMethod kAppOwnMethods[3] = {
    {"Event_Activate", "%%", 257, 19},
    {"IsEventImplemented", "%b%s", 64, -1},
    {"Constructor", "%%", 257, 20},
};

// The method list of App, in table order.
const ExpectedMethod &Expected(uint32_t index)
{
    return index < APPLICATION_METHOD_COUNT ? kApplicationMethods[index]
                                            : kAppOwnMethods[index - APPLICATION_METHOD_COUNT];
}

class AppMethodList : public RuntimeTest {};

TEST_F(AppMethodList, IntrospectionListsTwentySixMethodsAndTheConstructor)
{
    IntrospectionTypeInfo type{};
    ASSERT_TRUE(Introspection_GetTypeInfo(App::Lookup(), &type));
    EXPECT_STREQ(type.name, "App");
    MethodList methods(Introspection_TypeInfo_GetMethods(&type));
    MethodList constructors(Introspection_TypeInfo_GetConstructors(&type));
    ASSERT_TRUE(methods && constructors) << PendingMessage();

    ASSERT_EQ(methods->count, 26u);
    for (uint32_t i = 0; i < 26; ++i) {
        const IntrospectionMethodInfo &info = methods->items[i];
        const ExpectedMethod &expected = Expected(i); // "Constructor" is last in the table
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(info.name, expected.name);
        EXPECT_EQ(info.flags, expected.flags);
        EXPECT_STREQ(info.record->signature, expected.signature);
        EXPECT_EQ(info.declaringClass, App::Lookup());
        EXPECT_EQ(info.attributeCount, 0u);
        EXPECT_EQ(info.attributes, nullptr);
        EXPECT_EQ(Introspection_MethodInfo_IsPublic(&info), expected.flags != 64);
        EXPECT_EQ(Introspection_MethodInfo_IsPrivate(&info), expected.flags == 64);
        EXPECT_EQ(Introspection_MethodInfo_IsShared(&info), expected.flags == 3);
        EXPECT_FALSE(Introspection_MethodInfo_IsProtected(&info));
    }

    ASSERT_EQ(constructors->count, 1u);
    EXPECT_STREQ(constructors->items[0].name, "Constructor");
    EXPECT_EQ(constructors->items[0].flags, 257u);
    EXPECT_EQ(constructors->items[0].parameterCount, 0u);
    EXPECT_EQ(constructors->items[0].resultType.kind, (uint32_t)INTROSPECTION_TYPE_NONE);
}

TEST_F(AppMethodList, ResultAndParameterTypesComeFromTheSignatureTexts)
{
    IntrospectionTypeInfo type{};
    ASSERT_TRUE(Introspection_GetTypeInfo(App::Lookup(), &type));
    MethodList methods(Introspection_TypeInfo_GetMethods(&type));
    ASSERT_TRUE(methods);

    const IntrospectionMethodInfo *show = FindMethod(methods.get(), "ShowTooltip");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->resultType.kind, (uint32_t)INTROSPECTION_TYPE_NONE);
    EXPECT_EQ(Kinds(show->parameterTypes, show->parameterCount),
              (std::vector<uint32_t>{INTROSPECTION_TYPE_STRING, INTROSPECTION_TYPE_INT64,
                                     INTROSPECTION_TYPE_INT64, INTROSPECTION_TYPE_BOOLEAN}));

    const IntrospectionMethodInfo *window = FindMethod(methods.get(), "Window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->resultType.kind, (uint32_t)INTROSPECTION_TYPE_OBJECT);
    EXPECT_EQ(Name(window->resultType), "Window");
    EXPECT_EQ(Kinds(window->parameterTypes, window->parameterCount),
              (std::vector<uint32_t>{INTROSPECTION_TYPE_INT64}));

    const IntrospectionMethodInfo *versions = FindMethod(methods.get(), "_x_SetVersionData");
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(versions->parameterCount, 8u);

    // The object that an instance method receives is never listed.
    const IntrospectionMethodInfo *activate = FindMethod(methods.get(), "Event_Activate");
    ASSERT_NE(activate, nullptr);
    EXPECT_EQ(activate->parameterCount, 0u);
}

TEST_F(AppMethodList, VirtualRecordsCarrySlotsZeroToTwentyWithTheVirtualTablesFunctions)
{
    const ClassTable *app = App::Lookup();
    ASSERT_EQ(app->methodCount, 27u);
    int32_t next_slot = 0;
    std::vector<std::string> non_virtual;
    for (uint32_t i = 0; i < 27; ++i) {
        const MethodRecord &record = app->methods[i];
        SCOPED_TRACE(Expected(i).name);
        EXPECT_STREQ(record.name, Expected(i).name);
        EXPECT_STREQ(record.signature, Expected(i).signature);
        EXPECT_EQ(record.flags, Expected(i).flags);
        EXPECT_EQ(record.attributeCount, 0);
        if (record.flags & METHOD_VIRTUAL) {
            EXPECT_EQ(record.slot, next_slot);
            ASSERT_LT(record.slot, (int32_t)app->vtableCount);
            EXPECT_EQ(record.function, app->vtable[record.slot]);
            ++next_slot;
        } else {
            non_virtual.push_back(record.name);
        }
    }
    EXPECT_EQ(next_slot, 21);
    EXPECT_EQ(non_virtual,
              (std::vector<std::string>{"_CallFunctionWithExceptionHandling",
                                        "_MacOSNotificationReceived", "_SetSupportsHiDPI", "__Exit",
                                        "__Init", "IsEventImplemented"}));
    // Entry points of App's own that only the list and the event table hold.
    EXPECT_EQ(app->methods[25].function, (RuntimeCode)App::IsEventImplemented);
    EXPECT_EQ(app->methods[24].function, app->events[APPLICATION_EVENT_Activate].handler);
}

// App's builder takes each inherited record's function and invoker from
// Application's record at the same place, without comparing names: the two
// lists must name the same methods in the same order, or a record binds
// another method's code.
TEST_F(AppMethodList, InheritedRecordsHoldApplicationsCodeForTheSameMethod)
{
    const ClassTable *app = App::Lookup();
    const ClassTable *application = Application_Lookup();
    ASSERT_EQ(application->methodCount, (uint32_t)APPLICATION_METHOD_COUNT);
    for (uint32_t i = 0; i < APPLICATION_METHOD_COUNT; ++i) {
        const MethodRecord &own = app->methods[i];
        const MethodRecord &inherited = application->methods[i];
        SCOPED_TRACE("record " + std::to_string(i) + ", " + own.name);
        EXPECT_STREQ(own.name, inherited.name);
        EXPECT_STREQ(own.signature, inherited.signature);
        EXPECT_EQ(own.function, inherited.function);
        EXPECT_EQ(own.invoker, inherited.invoker);
    }
}

// Application's 24 records are ordered by their names in upper case, compared
// by character code: letters before "_", a name before its longer forms.
TEST_F(AppMethodList, InheritedRecordsAreInUpperCaseNameOrder)
{
    const ClassTable *app = App::Lookup();
    auto upper = [](const char *name) {
        std::string text(name);
        for (char &c : text)
            c = (char)toupper((unsigned char)c);
        return text;
    };
    for (uint32_t i = 1; i < 24; ++i)
        EXPECT_LT(upper(app->methods[i - 1].name), upper(app->methods[i].name))
            << app->methods[i - 1].name << " before " << app->methods[i].name;
}

TEST_F(AppMethodList, EachRecordHoldsTheInvokerOfItsTextAndFamily)
{
    const ClassTable *app = App::Lookup();
    std::set<RuntimeCode> invokers;
    std::set<std::string> texts;
    for (uint32_t i = 0; i < 27; ++i) {
        const MethodRecord &record = app->methods[i];
        IntrospectionInvoker expected =
            Introspection_InvokerFor(record.signature, (record.flags & METHOD_SHARED) != 0);
        ASSERT_NE(expected, nullptr) << record.name << ": " << PendingMessage();
        EXPECT_EQ(record.invoker, (RuntimeCode)expected) << record.name;
        invokers.insert(record.invoker);
        texts.insert(record.signature);
    }
    EXPECT_EQ(texts.size(), 15u);
    EXPECT_EQ(invokers.size(), 16u);

    // "%%b" twice: the instance invoker for _DoSingleEvent, the shared one
    // for _SetSupportsHiDPI, which is called without an object.
    EXPECT_STREQ(app->methods[16].signature, app->methods[20].signature);
    EXPECT_EQ(app->methods[16].invoker, (RuntimeCode)Introspection_Invoke_Boolean);
    EXPECT_EQ(app->methods[20].invoker, (RuntimeCode)Introspection_InvokeShared_Boolean);
    EXPECT_NE(app->methods[16].invoker, app->methods[20].invoker);
}

// App::ctblinit builds once per process; the same fill routine is run here
// on a fresh table under the probe. The slots are pre-set to a mark, so that
// a slot written into a non-virtual record shows.
TEST_F(AppMethodList, EveryRecordIsFollowedByItsAttributeTableCallInOrder)
{
    constexpr int32_t kMark = 0x5a5a5a5a;
    ClassTable *fresh = RuntimeNewClass(Application_Lookup(), 27, 1, 11, 0, 34, 1);
    for (uint32_t i = 0; i < 27; ++i)
        fresh->methods[i].slot = kMark;

    RuntimeProbeBegin();
    App::FillMethodList(fresh);
    RuntimeProbeEnd();

    ASSERT_EQ(RuntimeProbeCallCount(), 27u) << "the fill makes no other call";
    for (uint32_t i = 0; i < 27; ++i) {
        const RuntimeProbeCall *call = RuntimeProbeCallAt(i);
        EXPECT_STREQ(call->name, "RuntimeAllocateAttributeTable");
        ASSERT_EQ(call->argCount, 3u);
        EXPECT_EQ(call->args[0], reinterpret_cast<uintptr_t>(fresh->methods));
        EXPECT_EQ(call->args[1], i * sizeof(MethodRecord)) << "record " << i;
        EXPECT_EQ(call->args[2], 0u);
    }

    // A slot only in the virtual records, the one the list gives them.
    for (uint32_t i = 0; i < 27; ++i) {
        const ExpectedMethod &expected = Expected(i);
        EXPECT_EQ(fresh->methods[i].slot, expected.slot >= 0 ? expected.slot : kMark)
            << expected.name;
    }
}

TEST_F(AppMethodList, TheClassAttributeIsDeprecatedInFavourOfDesktopApplication)
{
    IntrospectionTypeInfo type{};
    ASSERT_TRUE(Introspection_GetTypeInfo(App::Lookup(), &type));
    for (int asked = 0; asked < 2; ++asked) {
        AttributeList attributes(Introspection_TypeInfo_GetAttributes(&type));
        ASSERT_TRUE(attributes) << PendingMessage();
        ASSERT_EQ(attributes->count, 1u);
        EXPECT_STREQ(attributes->items[0].name, "Deprecated");
        EXPECT_STREQ(attributes->items[0].value, "DesktopApplication");

        // The value is a text, not a reference to a class.
        RuntimeObject *value = Introspection_AttributeInfo_Value(&attributes->items[0]);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(RuntimeVariantKind(value), (uint32_t)VARIANT_KIND_TEXT);
        EXPECT_EQ(TextOf(reinterpret_cast<RuntimeVariant *>(value)->value.text),
                  "DesktopApplication");
        RuntimeUnlockObject(value);
    }

    // The same two texts as Application's record, field for field: the
    // texts themselves, not copies of their bytes.
    const ClassTable *app = App::Lookup();
    const ClassTable *application = Application_Lookup();
    ASSERT_EQ(app->attributeCount, 1);
    ASSERT_EQ(application->attributeCount, 1);
    EXPECT_EQ(app->attributes[0].name, application->attributes[0].name);
    EXPECT_EQ(app->attributes[0].value, application->attributes[0].value);
    EXPECT_EQ(app->attributes[0].hasValue, application->attributes[0].hasValue);
}

// The deprecated methods of Application carry attributes in Application's
// list; App's records of the same methods carry none.
TEST_F(AppMethodList, RecordsDoNotTakeOverApplicationsMethodAttributes)
{
    IntrospectionTypeInfo app_type{}, application_type{};
    ASSERT_TRUE(Introspection_GetTypeInfo(App::Lookup(), &app_type));
    ASSERT_TRUE(Introspection_GetTypeInfo(Application_Lookup(), &application_type));
    MethodList app_methods(Introspection_TypeInfo_GetMethods(&app_type));
    MethodList application_methods(Introspection_TypeInfo_GetMethods(&application_type));
    ASSERT_TRUE(app_methods && application_methods);

    const struct {
        const char *method;
        const char *successor;
    } deprecated[] = {{"SleepCurrentThread", "Thread.SleepCurrent"},
                      {"YieldToNextThread", "Thread.YieldToNext"}};
    for (const auto &d : deprecated) {
        const IntrospectionMethodInfo *inherited = FindMethod(application_methods.get(), d.method);
        const IntrospectionMethodInfo *own = FindMethod(app_methods.get(), d.method);
        ASSERT_TRUE(inherited && own) << d.method;
        ASSERT_EQ(inherited->attributeCount, 1u);
        EXPECT_STREQ(inherited->attributes[0].name, "Deprecated");
        EXPECT_STREQ(inherited->attributes[0].value, d.successor);
        EXPECT_EQ(own->attributeCount, 0u) << d.method;
    }
}

} // namespace
