// Variant boxes and arrays of them: the references they hold, and what they
// refuse.
#include <string>

#include "framework/introspection.h"
#include "introspection/introspection_testing.h"
#include "support/runtime_fixture.h"

namespace {

using namespace testing_support;

// The Variants fixture adds nothing to RuntimeTest.
class Variants : public RuntimeTest {};

TEST_F(Variants, BoxesHoldTheirOwnReferenceOnATextOrAnObject)
{
    RuntimeString *text = RuntimeNewString("abc", 3);
    RuntimeObject *object = RuntimeNewVariantArray(0);
    RuntimeObject *text_box = RuntimeNewVariantText(text);
    RuntimeObject *object_box = RuntimeNewVariantObject(object);
    // Each box takes a reference of its own, so each count goes from the creator's 1 to 2.
    EXPECT_EQ(RuntimeStringRefCount(text), 2);
    EXPECT_EQ(RuntimeObjectRefCount(object), 2);
    EXPECT_EQ(RuntimeVariantKind(text_box), (uint32_t)VARIANT_KIND_TEXT);
    EXPECT_EQ(RuntimeVariantKind(object_box), (uint32_t)VARIANT_KIND_OBJECT);
    RuntimeUnlockObject(text_box);
    RuntimeUnlockObject(object_box);
    // Unlocking the boxes gives back exactly the references they took, so the creator's own
    // unlocks below balance.
    EXPECT_EQ(RuntimeStringRefCount(text), 1);
    EXPECT_EQ(RuntimeObjectRefCount(object), 1);
    RuntimeUnlockString(text);
    RuntimeUnlockObject(object);

    // Any non-zero Boolean is True, stored as 1.
    RuntimeObject *yes = RuntimeNewVariantBoolean(7);
    // The cast reads the stored field directly, showing that 7 was normalised to 1 when the box
    // was built.
    EXPECT_EQ(reinterpret_cast<RuntimeVariant *>(yes)->value.boolean, 1);
    RuntimeUnlockObject(yes);
    // A null object reports VARIANT_KIND_NIL.
    EXPECT_EQ(RuntimeVariantKind(nullptr), (uint32_t)VARIANT_KIND_NIL);
}

TEST_F(Variants, AnArrayReplacesAndReleasesItsElements)
{
    RuntimeObject *array = RuntimeNewVariantArray(2);
    RuntimeObject *first = RuntimeNewVariantInt64(1);
    RuntimeObject *second = RuntimeNewVariantInt64(2);
    ASSERT_EQ(RuntimeVariantArrayCount(array), 2u);
    // A new array of count 2 starts with null in every slot.
    EXPECT_EQ(RuntimeVariantArrayAt(array, 1), nullptr);

    RuntimeVariantArraySet(array, 0, first);
    EXPECT_EQ(RuntimeObjectRefCount(first), 2);
    // Overwriting slot 0 releases the array's reference on first, taking it from 2 back to 1.
    RuntimeVariantArraySet(array, 0, second);
    EXPECT_EQ(RuntimeObjectRefCount(first), 1);
    EXPECT_EQ(RuntimeVariantArrayAt(array, 0), second);
    RuntimeVariantArraySet(array, 1, second);
    // second is now held by slot 0, slot 1 and the test: a count of 3.
    EXPECT_EQ(RuntimeObjectRefCount(second), 3);
    RuntimeUnlockObject(array);
    // Freeing the array releases both slots, taking second from 3 back to 1.
    EXPECT_EQ(RuntimeObjectRefCount(second), 1);
    RuntimeUnlockObject(first);
    RuntimeUnlockObject(second);
}

TEST_F(Variants, AnArrayRefusesWhatIsNoVariantAndIndexesOutOfBounds)
{
    RuntimeObject *array = RuntimeNewVariantArray(1);
    RuntimeObject *not_a_variant = RuntimeNewVariantArray(0);

    // A VariantArray is an object but not a variant, so Set refuses it with a
    // TypeMismatchException naming its class.
    RuntimeVariantArraySet(array, 0, not_a_variant);
    EXPECT_EQ(PendingClassName(), "TypeMismatchException");
    EXPECT_NE(PendingMessage().find("not a variant but an object of class VariantArray"),
              std::string::npos)
        << PendingMessage();
    ClearException();
    // The refused object was not retained: its count is still the creator's 1.
    EXPECT_EQ(RuntimeObjectRefCount(not_a_variant), 1);

    // Asking for the kind of a non-variant object returns Nil and also raises
    // TypeMismatchException.
    EXPECT_EQ(RuntimeVariantKind(not_a_variant), (uint32_t)VARIANT_KIND_NIL);
    EXPECT_EQ(PendingClassName(), "TypeMismatchException");
    ClearException();

    // The array has count 1, so index 1 is one past the end: the call returns null and raises.
    EXPECT_EQ(RuntimeVariantArrayAt(array, 1), nullptr);
    EXPECT_NE(PendingMessage().find("index 1 is out of bounds"), std::string::npos);
    ClearException();

    // A null array counts as 0 elements and raises NilObjectException.
    EXPECT_EQ(RuntimeVariantArrayCount(nullptr), 0u);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    ClearException();

    RuntimeUnlockObject(array);
    RuntimeUnlockObject(not_a_variant);
}

} // namespace
