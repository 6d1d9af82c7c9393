// Texts: copies, constant texts that are never freed, and C strings.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/runtime.h"
#include "support/runtime_fixture.h"

namespace {

// A constant text at namespace scope; the tests below show that it starts with a reference count
// of 1, the image reference, and that locks and unlocks move the count above that base.
RUNTIME_CONSTANT_STRING(kGreeting, "hello");

using StringTest = testing_support::RuntimeTest;

TEST_F(StringTest, NewStringCopiesTheBytesAndEndsThemWithZero)
{
    // The source has a zero in the middle and no terminator, so comparing four bytes shows that
    // all three bytes are kept and a zero is added after them.
    char source[] = {'a', '\0', 'b'};
    RuntimeString *text = RuntimeNewString(source, 3);
    ASSERT_NE(text, nullptr);
    // Changing the source after the call must not reach the text, which holds its own copy of the
    // bytes.
    source[0] = 'x';
    EXPECT_EQ(text->length, 3u);
    EXPECT_EQ(std::memcmp(text->bytes, "a\0b", 4), 0);
    EXPECT_EQ(RuntimeStringRefCount(text), 1);
    RuntimeUnlockString(text);

    // A nil pointer with length zero gives an empty text, while a nil pointer with a nonzero
    // length returns nil and leaves a NilObjectException pending.
    RuntimeString *empty = RuntimeNewString(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->bytes, "");
    RuntimeUnlockString(empty);

    EXPECT_EQ(RuntimeNewString(nullptr, 2), nullptr);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
}

TEST_F(StringTest, ConstantTextKeepsTheImageReference)
{
    // Two locks on top of the image reference make 1 + 2 = 3, and two unlocks bring the count back
    // to 1.
    RuntimeLockString(&kGreeting);
    RuntimeLockString(&kGreeting);
    EXPECT_EQ(RuntimeStringRefCount(&kGreeting), 3);
    RuntimeUnlockString(&kGreeting);
    RuntimeUnlockString(&kGreeting);
    EXPECT_EQ(RuntimeStringRefCount(&kGreeting), 1);
    EXPECT_STREQ(kGreeting.bytes, "hello");
}

TEST_F(StringTest, CStringIsAnOwnedCopy)
{
    // The C string is a separate buffer released with RuntimeUnlockCString, and a nil text gives
    // an empty, non-nil C string.
    const char *copy = StringToCString(&kGreeting);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "hello");
    EXPECT_NE(copy, kGreeting.bytes);
    RuntimeUnlockCString(copy);

    const char *none = StringToCString(nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_STREQ(none, "");
    RuntimeUnlockCString(none);
}

using StringDeathTest = StringTest;

TEST_F(StringDeathTest, ReleasingAConstantBelowItsImageReferenceIsFatal)
{
    // With only the image reference left, one more unlock would go below it, so the process dies
    // with a message that names the text.
    EXPECT_DEATH(RuntimeUnlockString(&kGreeting),
                 "fatal: the constant text \"hello\" was released more often than it was "
                 "referenced");
}

} // namespace
