// App's and Application's interface records for the distributed-notification
// interface, and the interface's own class table.
#include <unistd.h>

#include <cstdio>

#include "launcher/app.h"
#include "notifications/notification_classes.h"

namespace {

using namespace testing_support;
using notification_test::NewObject;

constexpr const char *kInterfaceName = "_MacOSDistributedNotifications.iNotify";

class InterfaceRecords : public RuntimeTest {};

TEST_F(InterfaceRecords, InterfaceTableHasOneMethodAndNoSuperclass)
{
    ClassTable *iNotify = MacOSDistributedNotifications_iNotify_Lookup();
    ASSERT_NE(iNotify, nullptr);
    EXPECT_EQ(MacOSDistributedNotifications_iNotify_Lookup(), iNotify);
    EXPECT_EQ(RuntimeLookupClass(kInterfaceName), iNotify);
    EXPECT_STREQ(iNotify->name, kInterfaceName);
    EXPECT_EQ(iNotify->kindFlags, static_cast<uint32_t>(CLASS_KIND_INTERFACE));
    EXPECT_EQ(iNotify->superclass, nullptr);
    EXPECT_EQ(iNotify->interfaceCount, 0u);
    ASSERT_EQ(iNotify->methodCount, 1u);
    EXPECT_STREQ(iNotify->methods[0].name, "_MacOSNotificationReceived");
    EXPECT_STREQ(iNotify->methods[0].signature, "%%spp");

    // An interface has no objects.
    EXPECT_EQ(RuntimeNewObject(iNotify), nullptr);
    EXPECT_TRUE(ClearException());
}

TEST_F(InterfaceRecords, AppAndApplicationHoldTheSameFunctionInTablesOfTheirOwn)
{
    ClassTable *iNotify = MacOSDistributedNotifications_iNotify_Lookup();
    const InterfaceRecord &app = App::Lookup()->interfaces[0];
    const InterfaceRecord &application = Application_Lookup()->interfaces[0];

    for (const InterfaceRecord *record : {&app, &application}) {
        EXPECT_EQ(record->interfaceClass, iNotify);
        ASSERT_EQ(record->methodCount, 1);
        ASSERT_NE(record->methods, nullptr);
        EXPECT_EQ(record->methods[0], (RuntimeCode)Application_MacOSNotificationReceived);
    }
    EXPECT_NE(app.methods, application.methods);

    // The lookup for an App object finds App's own table, not its superclass's.
    RuntimeObject *object = NewObject(App::Lookup());
    EXPECT_EQ(RuntimeLookupInterfaceVtable(object, iNotify), app.methods);
    EXPECT_EQ(RuntimeCheckCast(object, iNotify), object);
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    RuntimeUnlockObject(object);
}

// The filler asks the interface's lookup for the table (which builds it on
// its first call) and makes a table of its own, on a record of any place.
TEST_F(InterfaceRecords, FillerLooksUpTheInterfaceThenMakesAOneEntryTable)
{
    // The tables live as long as the process, as those of class tables do:
    // the records stay reachable to the end, past static destruction.
    static std::vector<InterfaceRecord> &filled = *new std::vector<InterfaceRecord>;
    filled.push_back(InterfaceRecord{});

    RuntimeProbeBegin();
    App::MacOSDistributedNotifications_iNotify_Lookup(&filled.back());
    RuntimeProbeEnd();

    const std::vector<std::string> expected = {
        "RuntimeStackCheck", "_MacOSDistributedNotifications.iNotify.__Lookup",
        "RuntimeNewVtable"};
    EXPECT_EQ(RecordedNames(), expected);
    EXPECT_EQ(RuntimeProbeCallAt(2)->args[0], 1u);

    const InterfaceRecord &record = filled.back();
    EXPECT_EQ(record.interfaceClass, MacOSDistributedNotifications_iNotify_Lookup());
    EXPECT_EQ(record.methodCount, 1);
    ASSERT_NE(record.methods, nullptr);
    EXPECT_EQ(record.methods[0], (RuntimeCode)Application_MacOSNotificationReceived);
    EXPECT_NE(record.methods, App::Lookup()->interfaces[0].methods);
}

// Run in a process of its own, where nothing has asked for the interface
// yet: the filler's lookup is what builds it, so the record never holds nil.
void FillAFreshRecordAndExit()
{
    static InterfaceRecord record{};
    const bool absent = RuntimeLookupClass(kInterfaceName) == nullptr;
    App::MacOSDistributedNotifications_iNotify_Lookup(&record);
    ClassTable *built = RuntimeLookupClass(kInterfaceName);
    const bool filled = built != nullptr && record.interfaceClass == built &&
                        MacOSDistributedNotifications_iNotify_Lookup() == built;
    std::fprintf(stderr, "absent before: %d, filled after: %d\n", absent, filled);
    _exit(absent && filled ? 0 : 1);
}

TEST(InterfaceRecordFreshProcess, FillerBuildsTheInterfaceWhenNothingHasYet)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FillAFreshRecordAndExit(), ::testing::ExitedWithCode(0),
                "absent before: 1, filled after: 1");
}

TEST_F(InterfaceRecords, SecondBuilderRunLeavesTheRecordAndMakesNoTable)
{
    const InterfaceRecord before = App::Lookup()->interfaces[0];

    Record(App::ctblinit);

    EXPECT_EQ(CountCalls("RuntimeNewVtable"), 0);
    EXPECT_EQ(CountCalls("_MacOSDistributedNotifications.iNotify.__Lookup"), 0);
    const InterfaceRecord &after = App::Lookup()->interfaces[0];
    EXPECT_EQ(after.interfaceClass, before.interfaceClass);
    EXPECT_EQ(after.methodCount, before.methodCount);
    EXPECT_EQ(after.methods, before.methods);
    EXPECT_EQ(after.methods[0], (RuntimeCode)Application_MacOSNotificationReceived);
}

} // namespace
