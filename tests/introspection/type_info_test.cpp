// TypeInfo's answers for classes made here: only the class's own tables are
// read, hidden records are skipped, and a broken record fails the answer.
#include <string>

#include "framework/introspection.h"
#include "introspection/introspection_testing.h"
#include "launcher/app.h"
#include "support/runtime_fixture.h"

namespace {

using namespace testing_support;

// The TypeInfo fixture builds throwaway subclasses of App, so each test decides exactly which
// method records the introspection calls see while App's own records stay reachable through the
// superclass.
class TypeInfo : public RuntimeTest {
protected:
    // A subclass of App with the given records and no attribute.
    static ClassTable *SubclassOfApp(std::initializer_list<MethodRecord> records)
    {
        // App's table is passed as the superclass and the record count as the method count. The
        // subclass therefore inherits App's records, and the first test checks that these are not
        // reported as the subclass's own.
        ClassTable *cls = RuntimeNewClass(App::Lookup(), static_cast<uint32_t>(records.size()), 0,
                                          0, 0, 0, 0);
        uint32_t i = 0;
        // Records are copied in list order, so table index i matches position i in the list; the
        // tests rely on this when they read items[0] and items[1].
        for (const MethodRecord &record : records)
            cls->methods[i++] = record;
        return cls;
    }
    // The default signature text is the one used for well-formed records; tests pass another text
    // only to make a record malformed or to choose its result type.
    static MethodRecord Record(const char *name, uint32_t flags, const char *signature = "%%")
    {
        // Only name, flags and signature are set; every other field is zero or null until a test
        // overwrites it.
        return MethodRecord{name, flags, 0, nullptr, signature, nullptr, nullptr, 0};
    }
};

TEST_F(TypeInfo, ReadsTheClassesOwnTablesOnlyAndSkipsHiddenRecords)
{
    // Two of the four records are hidden, and one of those has malformed signature text. The call
    // still succeeds, which shows that a hidden record is skipped before its signature matters.
    ClassTable *cls = SubclassOfApp({
        Record("Shown", METHOD_PUBLIC),
        Record("Hidden", METHOD_PUBLIC | METHOD_HIDDEN, "%%not a signature"),
        Record("Constructor", METHOD_PUBLIC | METHOD_HIDDEN),
        Record("Guarded", METHOD_PROTECTED, "%b%"),
    });
    IntrospectionTypeInfo type{};
    ASSERT_TRUE(Introspection_GetTypeInfo(cls, &type));

    MethodList methods(Introspection_TypeInfo_GetMethods(&type));
    ASSERT_TRUE(methods) << PendingMessage();
    // Four records minus the two hidden ones leaves two, in table order; App's inherited records
    // are not counted.
    ASSERT_EQ(methods->count, 2u) << "App's 27 records are not this class's";
    EXPECT_STREQ(methods->items[0].name, "Shown");
    EXPECT_STREQ(methods->items[1].name, "Guarded");
    EXPECT_TRUE(Introspection_MethodInfo_IsProtected(&methods->items[1]));
    EXPECT_EQ(methods->items[1].resultType.kind, (uint32_t)INTROSPECTION_TYPE_BOOLEAN);

    MethodList constructors(Introspection_TypeInfo_GetConstructors(&type));
    ASSERT_TRUE(constructors);
    // The record named Constructor is hidden, so the constructor list comes back non-null but
    // empty.
    EXPECT_EQ(constructors->count, 0u) << "the hidden constructor is skipped";

    AttributeList attributes(Introspection_TypeInfo_GetAttributes(&type));
    ASSERT_TRUE(attributes);
    // The subclass was made with no attribute, so none is reported, even though App has one.
    EXPECT_EQ(attributes->count, 0u) << "App's attribute is not this class's";
}

TEST_F(TypeInfo, ABrokenRecordFailsTheAnswerAndNamesTheRecord)
{
    // Each case breaks one record in a different way: bad signature text, a negative attribute
    // count, or a null name.
    ClassTable *bad_signature = SubclassOfApp({Record("Fine", METHOD_PUBLIC),
                                               Record("Broken", METHOD_PUBLIC, "%%i3")});
    ClassTable *bad_attributes = SubclassOfApp({Record("Fine", METHOD_PUBLIC)});
    bad_attributes->methods[0].attributeCount = -1;
    // no_name keeps its default class name, so its expected message names the record by index
    // rather than as Class.Method.
    ClassTable *no_name = SubclassOfApp({Record(nullptr, METHOD_PUBLIC)});
    bad_signature->name = "BadSignature";
    bad_attributes->name = "BadAttributes";

    const struct {
        ClassTable *cls;
        const char *says;
    } cases[] = {
        {bad_signature, "BadSignature.Broken: malformed signature text \"%%i3\""},
        {bad_attributes, "BadAttributes.Fine: an attribute table of -1 records"},
        {no_name, "method record 0 has no name"},
    };
    for (const auto &c : cases) {
        IntrospectionTypeInfo type{};
        // Getting the type info still succeeds; the broken record only shows when the methods are
        // read, which returns null with a RuntimeException pending.
        ASSERT_TRUE(Introspection_GetTypeInfo(c.cls, &type));
        EXPECT_EQ(Introspection_TypeInfo_GetMethods(&type), nullptr) << c.says;
        EXPECT_EQ(PendingClassName(), "RuntimeException");
        // The case's text is searched for inside the message rather than compared whole, so
        // wording around it may vary.
        EXPECT_NE(PendingMessage().find(c.says), std::string::npos) << PendingMessage();
        // Clearing the exception before the next case keeps PendingClassName from seeing the
        // previous case's exception.
        ClearException();
    }
}

TEST_F(TypeInfo, GetTypeOfAnObjectAndNilRaise)
{
    // An empty VariantArray serves as a live object whose class name is known.
    RuntimeObject *array = RuntimeNewVariantArray(0);
    IntrospectionTypeInfo type{};
    ASSERT_TRUE(Introspection_GetType(array, &type));
    EXPECT_STREQ(type.name, "VariantArray");
    RuntimeUnlockObject(array);

    EXPECT_FALSE(Introspection_GetType(nullptr, &type));
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    ClearException();
    EXPECT_FALSE(Introspection_GetTypeInfo(nullptr, &type));
    // type was filled by the successful GetType call above, so this checks that the failed call
    // resets cls to null rather than keeping the old value.
    EXPECT_EQ(type.cls, nullptr);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    ClearException();
    // A null TypeInfo pointer makes the attribute query return null and raise NilObjectException.
    EXPECT_EQ(Introspection_TypeInfo_GetAttributes(nullptr), nullptr);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    ClearException();
}

} // namespace
