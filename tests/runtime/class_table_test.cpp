// Class tables: one allocation with room for the counted records, what a
// subclass inherits, the registry, virtual and attribute tables.
#include <gtest/gtest.h>

#include "framework/runtime.h"
#include "support/runtime_fixture.h"

namespace {

using ClassTableTest = testing_support::RuntimeTest;

// Stubs whose addresses the tests compare; their bodies never matter.
void Handler(RuntimeObject *) {}
int64_t Getter(RuntimeObject *) { return 7; }

TEST_F(ClassTableTest, RecordsLieInsideTheTableAndSubclassesInheritNamesAndProperties)
{
    // Static, so the two classes are built on the test's first run and reused on repeats.
    static ClassTable *base = nullptr;
    static ClassTable *sub = nullptr;
    if (!base) {
        // Counts are methods 2, interfaces 1, events 2, then 0, properties 1, attributes 1.
        base = RuntimeNewClass(nullptr, 2, 1, 2, 0, 1, 1);
        base->name = "ClassTableBase";
        base->kindFlags = CLASS_KIND_CLASS;
        base->instanceSize = 16;
        base->events[0] = {"Ping", {0, 0, 0}, (RuntimeCode)Handler, nullptr};
        base->events[1].name = "Pong";
        base->properties[0] = {"Count", "i8", (RuntimeCode)Getter, nullptr, METHOD_PUBLIC};
        // The subclass asks for more than its base: 3 methods, 3 events and 2 properties, but no
        // attributes.
        sub = RuntimeNewClass(base, 3, 1, 3, 0, 2, 0);
        sub->name = "ClassTableSub";
    }
    // Every record array must lie strictly inside the span that starts at the table and ends after
    // its last attribute, which shows all of them share one allocation.
    const char *start = reinterpret_cast<const char *>(base);
    const char *end = reinterpret_cast<const char *>(base->attributes + base->attributeCount);
    for (const void *part : {(const void *)base->interfaces, (const void *)base->methods,
                             (const void *)base->events, (const void *)base->properties,
                             (const void *)base->attributes}) {
        EXPECT_GT(static_cast<const char *>(part), start);
        EXPECT_LT(static_cast<const char *>(part), end);
    }
    // The first array, the interfaces, starts right after the ClassTable struct.
    EXPECT_EQ(reinterpret_cast<const char *>(base->interfaces),
              reinterpret_cast<const char *>(base + 1));
    EXPECT_EQ(base->methodCount, 2u);
    EXPECT_EQ(base->interfaceCount, 1u);
    EXPECT_EQ(base->attributeCount, 1);

    EXPECT_EQ(sub->superclass, base);
    // Inherited are instanceSize (16), the first two event names and the property records with
    // their getters. Handlers, bound delegates and attributes are not copied, and the extra slots
    // stay nil.
    EXPECT_EQ(sub->instanceSize, 16u);
    EXPECT_EQ(sub->eventCount, 3u);
    EXPECT_STREQ(sub->events[0].name, "Ping");
    EXPECT_STREQ(sub->events[1].name, "Pong");
    EXPECT_EQ(sub->events[2].name, nullptr);
    for (uint32_t i = 0; i < sub->eventCount; i++) {
        EXPECT_EQ(sub->events[i].handler, nullptr);
        EXPECT_EQ(sub->events[i].boundDelegate, nullptr);
    }
    EXPECT_STREQ(sub->properties[0].name, "Count");
    EXPECT_EQ(sub->properties[0].getter, (RuntimeCode)Getter);
    EXPECT_EQ(sub->properties[1].name, nullptr);
    EXPECT_EQ(sub->attributes, nullptr);
    EXPECT_EQ(sub->attributeCount, 0);

    // Lookup goes by exact, case-sensitive name, and a nil name finds nothing.
    EXPECT_EQ(RuntimeLookupClass("ClassTableBase"), base);
    EXPECT_EQ(RuntimeLookupClass("ClassTableSub"), sub);
    EXPECT_EQ(RuntimeLookupClass("classtablesub"), nullptr);
    EXPECT_EQ(RuntimeLookupClass(nullptr), nullptr);
}

TEST_F(ClassTableTest, VirtualAndAttributeTables)
{
    static ClassTable *cls = nullptr;
    if (!cls)
        cls = RuntimeNewClass(nullptr, 3, 0, 0, 0, 0, 0);
    // New vtable entries start out nil.
    RuntimeCode *vtable = RuntimeNewVtable(4);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(vtable[i], nullptr);
    cls->vtable = vtable;
    cls->vtableCount = 4;

    // A count of 0 returns nil and leaves the method at byte offset sizeof(MethodRecord),
    // methods[1], unchanged.
    EXPECT_EQ(RuntimeAllocateAttributeTable(cls->methods, sizeof(MethodRecord), 0), nullptr);
    EXPECT_EQ(cls->methods[1].attributeCount, 0);
    EXPECT_EQ(cls->methods[1].attributes, nullptr);

    // Byte offset 2 * sizeof(MethodRecord) selects methods[2]. It gets the table with a count of
    // 2, the entries start out nil, and methods[0] is untouched.
    AttributeRecord *table =
        RuntimeAllocateAttributeTable(cls->methods, 2 * sizeof(MethodRecord), 2);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(cls->methods[2].attributes, table);
    EXPECT_EQ(cls->methods[2].attributeCount, 2);
    EXPECT_EQ(table[1].name, nullptr);
    EXPECT_EQ(cls->methods[0].attributes, nullptr);
}

using ClassTableDeathTest = ClassTableTest;

// Offset 3 falls inside methods[0] rather than at a record's start, so the process dies with this
// message.
TEST_F(ClassTableDeathTest, MisplacedAttributeTableIsFatal)
{
    EXPECT_DEATH(
        {
            ClassTable *cls = RuntimeNewClass(nullptr, 2, 0, 0, 0, 0, 0);
            RuntimeAllocateAttributeTable(cls->methods, 3, 1);
        },
        "byte offset 3 is not the start of a method record");
}

} // namespace
