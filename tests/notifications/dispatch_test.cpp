// Delivering notifications to the registered objects.
#include <cstring>

#include "launcher/app.h"
#include "notifications/notification_classes.h"

namespace {

using namespace testing_support;
using namespace notification_test;

RUNTIME_CONSTANT_STRING(kThemeChanged, "AppleInterfaceThemeChangedNotification");
RUNTIME_CONSTANT_STRING(kOther, "NSWorkspaceDidWakeNotification");

class Dispatch : public NotificationTest {
protected:
    static void Post(const char *name, void *object = nullptr, void *userInfo = nullptr)
    {
        RuntimeString *text = RuntimeNewString(name, (uint32_t)std::strlen(name));
        MacOSDistributedNotifications_Post(text, object, userInfo);
        RuntimeUnlockString(text);
    }
};

TEST_F(Dispatch, AppearanceNamesRaiseAppearanceChangedOnceAndOtherNamesNothing)
{
    struct Case {
        const char *name;
        bool appearance;
    };
    static const Case kCases[] = {
        {"AppleInterfaceThemeChangedNotification", true},
        {"AppleColorPreferencesChangedNotification", true},
        {"NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification", true},
        {"NSWorkspaceDidWakeNotification", false},
        {"AppleInterfaceThemeChanged", false},               // a prefix
        {"AppleInterfaceThemeChangedNotificationX", false},  // longer
        {"appleinterfacethemechangednotification", false},   // case counts
        {"", false},
    };
    // Registered by Application's instance initialiser.
    RuntimeObject *watcher = NewObject(WatcherClass());
    ASSERT_EQ(MacOSDistributedNotifications_RegistrationCount(), 1u);

    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        appearanceChanged.clear();
        Post(c.name);
        RuntimeProbeBegin();
        MacOSDistributedNotifications_SendToClients();
        RuntimeProbeEnd();
        EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
        // Every name reaches the object's function; only three mean something.
        EXPECT_EQ(CountCalls("Application._MacOSNotificationReceived"), 1);
        if (c.appearance) {
            ASSERT_EQ(appearanceChanged.size(), 1u);
            EXPECT_EQ(appearanceChanged[0], watcher);
        } else {
            EXPECT_TRUE(appearanceChanged.empty());
        }
    }
    RuntimeUnlockObject(watcher);
}

// App handles no AppearanceChanged: what reaches the App object is the
// framework's function alone, and no routine of the program records a call.
TEST_F(Dispatch, DeliveredToTheAppObjectRunsNoCodeOfTheProgram)
{
    _NewAppInstance();
    ASSERT_EQ(RuntimeGetCurrentException(), nullptr);
    RuntimeObject *app = RuntimeApplicationObject();
    ASSERT_NE(app, nullptr);
    ASSERT_EQ(app->cls, App::Lookup());
    ASSERT_EQ(App::Lookup()->events[APPLICATION_EVENT_AppearanceChanged].handler, nullptr);
    const int64_t refs = RuntimeObjectRefCount(app);

    MacOSDistributedNotifications_Post(&kThemeChanged, nullptr, nullptr);
    RuntimeProbeBegin();
    MacOSDistributedNotifications_SendToClients();
    RuntimeProbeEnd();

    const std::vector<std::string> expected = {"_MacOSDistributedNotifications.SendToClients",
                                               "Application._MacOSNotificationReceived"};
    EXPECT_EQ(RecordedNames(), expected);
    EXPECT_EQ(RuntimeProbeCallAt(1)->args[0], reinterpret_cast<uintptr_t>(app));
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    EXPECT_EQ(RuntimeObjectRefCount(app), refs);
}

TEST_F(Dispatch, EachNotificationReachesEachLiveObjectInOrderWithItsPointers)
{
    RuntimeObject *first = NewObject(RecorderClass());
    RuntimeObject *second = NewObject(RecorderChildClass()); // answers with its superclass's record
    MacOSDistributedNotifications_Register(first);
    MacOSDistributedNotifications_Register(second);
    MacOSDistributedNotifications_Register(first); // a second registration changes nothing
    ASSERT_EQ(RuntimeGetCurrentException(), nullptr);
    EXPECT_EQ(MacOSDistributedNotifications_RegistrationCount(), 2u);
    int object = 0, userInfo = 0;
    RuntimeString *name = RuntimeNewString("one", 3);
    const int64_t nameRefs = RuntimeStringRefCount(name);
    const int64_t firstRefs = RuntimeObjectRefCount(first);

    MacOSDistributedNotifications_Post(name, &object, &userInfo);
    Post("two");
    EXPECT_EQ(MacOSDistributedNotifications_QueuedCount(), 2u);
    EXPECT_EQ(RuntimeStringRefCount(name), nameRefs + 1); // the queue's own
    MacOSDistributedNotifications_SendToClients();
    ASSERT_EQ(RuntimeGetCurrentException(), nullptr);

    ASSERT_EQ(deliveries.size(), 4u);
    const struct {
        RuntimeObject *receiver;
        const char *name;
    } kExpected[] = {{first, "one"}, {second, "one"}, {first, "two"}, {second, "two"}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(deliveries[i].receiver, kExpected[i].receiver) << i;
        EXPECT_EQ(deliveries[i].name, kExpected[i].name) << i;
    }
    EXPECT_EQ(deliveries[0].object, &object);
    EXPECT_EQ(deliveries[0].userInfo, &userInfo);
    EXPECT_EQ(deliveries[2].object, nullptr);

    // Delivered once: the queue is empty and holds nothing any more.
    EXPECT_EQ(MacOSDistributedNotifications_QueuedCount(), 0u);
    EXPECT_EQ(RuntimeStringRefCount(name), nameRefs);
    EXPECT_EQ(RuntimeObjectRefCount(first), firstRefs);
    deliveries.clear();
    MacOSDistributedNotifications_SendToClients();
    EXPECT_TRUE(deliveries.empty());

    RuntimeUnlockString(name);
    RuntimeUnlockObject(first);
    RuntimeUnlockObject(second);
}

TEST_F(Dispatch, ObjectsDestroyedAfterRegisteringGetNothing)
{
    RuntimeObject *gone = NewObject(RecorderClass());
    RuntimeObject *receiver = NewObject(RecorderClass());
    RuntimeObject *victim = NewObject(RecorderClass());
    for (RuntimeObject *object : {gone, receiver, victim})
        MacOSDistributedNotifications_Register(object);
    // Registration keeps no reference: the creator's is the last.
    EXPECT_EQ(RuntimeObjectRefCount(gone), 1);
    RuntimeUnlockObject(gone);

    // The first receiver destroys the last object during the delivery.
    actions.releaseOnReceive = &victim;
    Post("AppleInterfaceThemeChangedNotification");
    MacOSDistributedNotifications_SendToClients();
    ASSERT_EQ(RuntimeGetCurrentException(), nullptr);

    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].receiver, receiver);
    EXPECT_EQ(victim, nullptr);
    // The delivery dropped the dead registrations; the next drops the last.
    EXPECT_EQ(MacOSDistributedNotifications_RegistrationCount(), 1u);
    RuntimeUnlockObject(receiver);
    EXPECT_EQ(MacOSDistributedNotifications_RegistrationCount(), 1u);
    Post("AppleInterfaceThemeChangedNotification");
    MacOSDistributedNotifications_SendToClients();
    EXPECT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(MacOSDistributedNotifications_RegistrationCount(), 0u);
}

// While a notification is delivered, a receiver may destroy another receiver
// or register a new object. Every object registered when the delivery began
// is called once, unless it was destroyed before its turn; a new one is not
// called in that delivery, and is in the next.
TEST_F(Dispatch, ReceiversMayDestroyAndRegisterObjectsDuringADelivery)
{
    struct Case {
        const char *name;
        int actor;  // index of the receiver that acts
        int victim; // index of the receiver it destroys, or -1
        bool registers;
    };
    static const Case kCases[] = {
        {"destroys a later receiver", 0, 2, false},
        {"destroys an earlier receiver", 2, 0, false},
        {"registers a new object", 1, -1, true},
        {"destroys an earlier receiver and registers", 2, 1, true},
        {"destroys a later receiver and registers", 0, 2, true},
        {"destroys the next receiver and registers", 1, 2, true},
    };
    constexpr int kReceivers = 4;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        RuntimeObject *receivers[kReceivers] = {};
        for (RuntimeObject *&receiver : receivers) {
            receiver = NewObject(RecorderClass());
            MacOSDistributedNotifications_Register(receiver);
        }
        RuntimeObject *victim = c.victim >= 0 ? receivers[c.victim] : nullptr;
        RuntimeObject *added = nullptr;
        actions = RecorderActions{};
        actions.actor = receivers[c.actor];
        actions.releaseOnReceive = victim ? &victim : nullptr;
        actions.registerOnReceive = c.registers ? &added : nullptr;
        deliveries.clear();
        Post("during");
        MacOSDistributedNotifications_SendToClients();
        ASSERT_EQ(RuntimeGetCurrentException(), nullptr);
        ASSERT_EQ(victim, nullptr);
        ASSERT_EQ(added != nullptr, c.registers);

        // Who was called, in registration order, in this delivery and in the
        // next. The destroyed receiver took its creator's reference with it.
        std::vector<RuntimeObject *> during, next;
        for (int i = 0; i < kReceivers; ++i) {
            if (i != c.victim || c.victim < c.actor)
                during.push_back(receivers[i]);
            if (i != c.victim)
                next.push_back(receivers[i]);
        }
        if (c.victim >= 0)
            receivers[c.victim] = nullptr;
        if (added)
            next.push_back(added);
        std::vector<RuntimeObject *> called;
        for (const Delivery &d : deliveries)
            called.push_back(d.receiver);
        EXPECT_EQ(called, during);

        actions = RecorderActions{};
        deliveries.clear();
        Post("after");
        MacOSDistributedNotifications_SendToClients();
        called.clear();
        for (const Delivery &d : deliveries)
            called.push_back(d.receiver);
        EXPECT_EQ(called, next);

        for (RuntimeObject *receiver : receivers)
            RuntimeUnlockObject(receiver);
        RuntimeUnlockObject(added);
        EXPECT_EQ(FinishRun(), 0);
    }
}

// One object's failure does not keep the notification from the others; the
// first exception is pending once all have had it.
TEST_F(Dispatch, ExceptionOfOneReceiverLeavesTheOthersTheirDelivery)
{
    RuntimeObject *failing = NewObject(RecorderClass());
    RuntimeObject *other = NewObject(RecorderClass());
    MacOSDistributedNotifications_Register(failing);
    MacOSDistributedNotifications_Register(other);
    actions.raiseIn = failing;

    Post("one");
    MacOSDistributedNotifications_SendToClients();

    EXPECT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(PendingClassName(), "RuntimeException");
    ClearException();
    EXPECT_EQ(MacOSDistributedNotifications_QueuedCount(), 0u);

    // With an exception pending nothing is delivered, and the queue keeps it.
    deliveries.clear();
    Post("two");
    RuntimeRaiseNewException(RuntimeException_Lookup(), "pending");
    MacOSDistributedNotifications_SendToClients();
    EXPECT_TRUE(deliveries.empty());
    EXPECT_EQ(MacOSDistributedNotifications_QueuedCount(), 1u);
    ClearException();

    RuntimeUnlockObject(failing);
    RuntimeUnlockObject(other);
}

TEST_F(Dispatch, NotificationsPostedDuringADeliveryWaitForTheNext)
{
    RuntimeObject *receiver = NewObject(RecorderClass());
    MacOSDistributedNotifications_Register(receiver);
    actions.postOnReceive = "again";

    Post("first");
    MacOSDistributedNotifications_SendToClients();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(MacOSDistributedNotifications_QueuedCount(), 1u);

    actions.postOnReceive = nullptr;
    MacOSDistributedNotifications_SendToClients();
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[1].name, "again");
    RuntimeUnlockObject(receiver);
}

TEST_F(Dispatch, RegisterAndPostRefuseWhatCannotBeDelivered)
{
    MacOSDistributedNotifications_Register(nullptr);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    ClearException();

    RuntimeObject *bystander = NewObject(BystanderClass());
    MacOSDistributedNotifications_Register(bystander);
    EXPECT_EQ(PendingClassName(), "IllegalCastException");
    ClearException();
    EXPECT_EQ(MacOSDistributedNotifications_RegistrationCount(), 0u);
    RuntimeUnlockObject(bystander);

    MacOSDistributedNotifications_Post(nullptr, nullptr, nullptr);
    EXPECT_EQ(PendingClassName(), "NilObjectException");
    ClearException();
    EXPECT_EQ(MacOSDistributedNotifications_QueuedCount(), 0u);
}

// The event loop delivers on its work round: the Watcher's handler of
// "Activate" posts, and its handler of "AppearanceChanged" asks to quit.
TEST_F(Dispatch, EventLoopDeliversWhatComesInWhileItRuns)
{
    RuntimeObject *watcher = NewObject(WatcherClass());
    quitOnAppearanceChanged = true;
    _RunFrameworkInitialization(nullptr);
    ASSERT_EQ(RuntimeGetCurrentException(), nullptr);

    _RuntimeRun();

    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    ASSERT_EQ(appearanceChanged.size(), 1u);
    EXPECT_EQ(appearanceChanged[0], watcher);
    RuntimeUnlockObject(watcher);
    EXPECT_EQ(FinishRun(), 0);
}

// What a run leaves behind is gone in the next one.
TEST_F(Dispatch, RegistrationsAndQueueBelongToOneRun)
{
    RuntimeObject *receiver = NewObject(RecorderClass());
    MacOSDistributedNotifications_Register(receiver);
    Post("left over");
    ASSERT_EQ(MacOSDistributedNotifications_QueuedCount(), 1u);

    EXPECT_EQ(FinishRun(), 0);

    EXPECT_EQ(MacOSDistributedNotifications_RegistrationCount(), 0u);
    EXPECT_EQ(MacOSDistributedNotifications_QueuedCount(), 0u);
    MacOSDistributedNotifications_Post(&kOther, nullptr, nullptr);
    MacOSDistributedNotifications_SendToClients();
    EXPECT_TRUE(deliveries.empty());
    RuntimeUnlockObject(receiver);
}

} // namespace
