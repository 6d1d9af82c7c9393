// Casts to interfaces and classes, and the lookup of an interface's method table.
#include "notifications/notification_classes.h"

namespace {

using namespace testing_support;
using namespace notification_test;

// Checks that RuntimeCheckCast returns the object itself when its class, or a superclass, carries
// the target, and otherwise returns nil with an exception pending, without changing the object's
// reference count. It also checks that RuntimeLookupInterfaceVtable returns the method table of
// the nearest interface record, falling back to the superclass's, or nil with a named exception.
// Each failure clears its exception so the next case starts with none pending.
class Casts : public NotificationTest {};

TEST_F(Casts, CastSucceedsExactlyWhereTheClassCarriesOrDescends)
{
    ClassTable *iNotify = MacOSDistributedNotifications_iNotify_Lookup();
    struct Case {
        // Lookup functions rather than tables, so each class table is fetched only when its case
        // runs.
        ClassTable *(*cls)();
        ClassTable *(*target)();
        bool carries;
    };
    // Casts hold in one direction only: the child reaches its parent class but not the reverse,
    // and Bystander reaches neither the interface, Recorder nor Pollable.
    const Case kCases[] = {
        {RecorderClass, MacOSDistributedNotifications_iNotify_Lookup, true},
        {RecorderChildClass, MacOSDistributedNotifications_iNotify_Lookup, true},
        {BystanderClass, MacOSDistributedNotifications_iNotify_Lookup, false},
        {RecorderChildClass, RecorderClass, true},
        {RecorderClass, RecorderChildClass, false},
        {BystanderClass, RecorderClass, false},
        {BystanderClass, Pollable_Lookup, false},
    };
    for (const Case &c : kCases) {
        RuntimeObject *object = NewObject(c.cls());
        ClassTable *target = c.target();
        SCOPED_TRACE(std::string(object->cls->name) + " to " + target->name);
        // Taken before the cast, so a cast that took or dropped a reference on either path shows
        // up as a changed count.
        const int64_t refs = RuntimeObjectRefCount(object);

        RuntimeObject *cast = RuntimeCheckCast(object, target);

        EXPECT_EQ(RuntimeObjectRefCount(object), refs);
        if (c.carries) {
            EXPECT_EQ(cast, object);
            EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
        } else {
            EXPECT_EQ(cast, nullptr);
            RuntimeObject *exception = RuntimeGetCurrentException();
            ASSERT_NE(exception, nullptr);
            EXPECT_STREQ(exception->cls->name, "IllegalCastException");
            EXPECT_TRUE(RuntimeObjectIsA(exception, RuntimeException_Lookup()));
            // The pending exception must be exactly IllegalCastException, not merely some
            // RuntimeException subclass.
            EXPECT_EQ(exception->cls, IllegalCastException_Lookup());
            // Without this, the next successful case would find a stale exception pending.
            ClearException();
        }
        RuntimeUnlockObject(object);
    }

    // Nil casts to nil; a missing target is a nil object of its own.
    EXPECT_EQ(RuntimeCheckCast(nullptr, iNotify), nullptr);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    RuntimeObject *recorder = NewObject(RecorderClass());
    // A nil target raises NilObjectException, not IllegalCastException.
    EXPECT_EQ(RuntimeCheckCast(recorder, nullptr), nullptr);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    ClearException();
    RuntimeUnlockObject(recorder);
}

TEST_F(Casts, LookupFindsTheNearestRecordAndFailsCleanlyWithoutOne)
{
    ClassTable *iNotify = MacOSDistributedNotifications_iNotify_Lookup();
    RuntimeObject *recorder = NewObject(RecorderClass());
    RuntimeObject *child = NewObject(RecorderChildClass());
    RuntimeObject *bystander = NewObject(BystanderClass());
    RuntimeObject *broken = NewObject(BrokenRecorderClass());

    RuntimeCode *table = RuntimeLookupInterfaceVtable(recorder, iNotify);
    // The recorder's first interface record is its iNotify record, so its table is what the lookup
    // must return.
    EXPECT_EQ(table, RecorderClass()->interfaces[0].methods);
    // A subclass without a record of its own answers with its superclass's.
    EXPECT_EQ(RuntimeLookupInterfaceVtable(child, iNotify), table);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);

    struct Case {
        RuntimeObject *object;
        ClassTable *interfaceClass;
        const char *exception;
    };
    // Every failure returns nil; only the exception class tells them apart.
    const Case kFailures[] = {
        {bystander, iNotify, "IllegalCastException"},
        {recorder, RecorderClass(), "IllegalCastException"}, // a class, not an interface
        {nullptr, iNotify, "NilObjectException"},
        {recorder, nullptr, "NilObjectException"},
        {broken, iNotify, "RuntimeException"}, // a record without a table
    };
    for (const Case &c : kFailures) {
        SCOPED_TRACE(c.exception);
        EXPECT_EQ(RuntimeLookupInterfaceVtable(c.object, c.interfaceClass), nullptr);
        EXPECT_EQ(PendingClassName(), c.exception);
        ClearException();
    }
    // Each object made here holds its creator's reference until this release.
    for (RuntimeObject *object : {recorder, child, bystander, broken})
        RuntimeUnlockObject(object);
}

} // namespace
