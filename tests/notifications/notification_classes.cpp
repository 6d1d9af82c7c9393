/*
 * Lazily builds the small test classes that the notification tests register, and keeps the globals
 * where their functions report what they saw. The Recorder's interface function, Received, appends
 * a Delivery and then carries out whatever RecorderActions the test set: making and registering a
 * new Recorder, releasing another object, posting a notification, or raising. The Watcher takes
 * Application's sizes, vtable and receiving function, and adds handlers of its own for Activate
 * and AppearanceChanged. NotificationTest::SetUp resets every global before each test, and
 * TearDown clears the actions before the runtime fixture tears down.
 */
#include "notifications/notification_classes.h"

#include <cstring>

namespace notification_test {

// Filled by Received, one entry per call, in delivery order, and emptied by SetUp.
std::vector<Delivery> deliveries;
RecorderActions actions;
std::vector<RuntimeObject *> appearanceChanged;
bool quitOnAppearanceChanged = false;

namespace {

// Each table is built on first use and then kept, so later tests in the same program get the same
// table back.
ClassTable *recorder = nullptr;
ClassTable *recorder_child = nullptr;
ClassTable *bystander = nullptr;
ClassTable *watcher = nullptr;
ClassTable *broken_recorder = nullptr;

RUNTIME_CONSTANT_STRING(kThemeChanged, "AppleInterfaceThemeChangedNotification");

// The Recorder's iNotify function. The name's bytes are copied into a std::string, so each
// recorded Delivery stays readable after the notification's string is released.
void Received(RuntimeObject *self, RuntimeString *name, void *object, void *userInfo)
{
    deliveries.push_back({self, std::string(name->bytes, name->length), object, userInfo});
    // With no actor set, every receiver passes this test. Each action still runs once, because
    // making a Recorder fills its slot and releasing an object clears its slot.
    const bool acts = !actions.actor || self == actions.actor;
    // Made before the release, so that it cannot take the released object's
    // address, and registered after it, while the dead registration is there.
    RuntimeObject *made = nullptr;
    // Only runs while the slot is empty. The new object's one reference goes into the test's slot,
    // and the test must release it.
    if (acts && actions.registerOnReceive && !*actions.registerOnReceive)
        made = *actions.registerOnReceive = RuntimeNewObject(RecorderClass());
    // The slot is cleared before the unlock, so no later receiver or test reads the pointer to the
    // released object.
    if (acts && actions.releaseOnReceive && *actions.releaseOnReceive) {
        RuntimeObject *victim = *actions.releaseOnReceive;
        *actions.releaseOnReceive = nullptr;
        RuntimeUnlockObject(victim);
    }
    if (made)
        MacOSDistributedNotifications_Register(made);
    // Unlike the other actions this one ignores the actor, so every receiver posts and each
    // delivery nests another post.
    if (actions.postOnReceive) {
        RuntimeString *posted = RuntimeNewString(actions.postOnReceive,
                                                 (uint32_t)std::strlen(actions.postOnReceive));
        MacOSDistributedNotifications_Post(posted, nullptr, nullptr);
        RuntimeUnlockString(posted);
    }
    // The raise comes last, after the recording and every other action have been done.
    if (self == actions.raiseIn)
        RuntimeRaiseNewException(RuntimeException_Lookup(), "the recorder refuses");
}

void OnAppearanceChanged(RuntimeObject *self)
{
    appearanceChanged.push_back(self);
    if (quitOnAppearanceChanged)
        Quit(0);
}

// Posts the theme-change name, so a registered Watcher receives a notification it caused itself.
void OnActivate(RuntimeObject *)
{
    MacOSDistributedNotifications_Post(&kThemeChanged, nullptr, nullptr);
}

// A root class with no methods, events or properties, and `interfaces` interface records, where
// the Recorders pass 1 and the Bystander passes 0.
ClassTable *NewRootClass(const char *name, uint32_t interfaces)
{
    ClassTable *cls = RuntimeNewClass(nullptr, 0, interfaces, 0, 0, 0, 0);
    cls->name = name;
    cls->kindFlags = CLASS_KIND_CLASS;
    return cls;
}

// Makes the record a one-entry iNotify table whose only method is `function`.
void FillRecord(InterfaceRecord *record, RuntimeCode function)
{
    record->interfaceClass = MacOSDistributedNotifications_iNotify_Lookup();
    record->methodCount = 1;
    record->methods = RuntimeNewVtable(1);
    record->methods[0] = function;
}

} // namespace

ClassTable *RecorderClass()
{
    if (!recorder) {
        recorder = NewRootClass("NotifyRecorder", 1);
        FillRecord(&recorder->interfaces[0], (RuntimeCode)Received);
    }
    return recorder;
}

// Gets no interface records of its own, so any iNotify handling must come from its superclass, the
// Recorder.
ClassTable *RecorderChildClass()
{
    if (!recorder_child) {
        recorder_child = RuntimeNewClass(RecorderClass(), 0, 0, 0, 0, 0, 0);
        recorder_child->name = "NotifyRecorderChild";
        recorder_child->kindFlags = CLASS_KIND_CLASS;
    }
    return recorder_child;
}

ClassTable *BystanderClass()
{
    if (!bystander)
        bystander = NewRootClass("NotifyBystander", 0);
    return bystander;
}

// The record names iNotify and claims one method, but no methods table is ever allocated for it.
ClassTable *BrokenRecorderClass()
{
    if (!broken_recorder) {
        broken_recorder = NewRootClass("BrokenNotifyRecorder", 1);
        broken_recorder->interfaces[0].interfaceClass = MacOSDistributedNotifications_iNotify_Lookup();
        broken_recorder->interfaces[0].methodCount = 1;
    }
    return broken_recorder;
}

// The event and property counts match Application's, so the inherited records fit. Copying
// instanceSize and the vtable gives Watcher objects Application's layout and dispatch.
ClassTable *WatcherClass()
{
    if (!watcher) {
        ClassTable *application = Application_Lookup();
        watcher = RuntimeNewClass(application, 0, 1, application->eventCount, 0,
                                  application->propertyCount, 0);
        watcher->name = "AppearanceWatcher";
        watcher->kindFlags = CLASS_KIND_CLASS;
        watcher->instanceSize = application->instanceSize;
        watcher->vtableCount = application->vtableCount;
        watcher->vtable = application->vtable;
        watcher->events[APPLICATION_EVENT_Activate].handler = (RuntimeCode)OnActivate;
        watcher->events[APPLICATION_EVENT_AppearanceChanged].handler =
            (RuntimeCode)OnAppearanceChanged;
        // Deliveries to a Watcher go to Application's own receiving function, not to Received.
        FillRecord(&watcher->interfaces[0], (RuntimeCode)Application_MacOSNotificationReceived);
    }
    return watcher;
}

// Uses EXPECT rather than ASSERT, so on failure the test goes on and this may return nil.
RuntimeObject *NewObject(ClassTable *cls)
{
    RuntimeObject *object = RuntimeNewObject(cls);
    EXPECT_NE(object, nullptr) << "cannot create a " << cls->name;
    EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    return object;
}

void NotificationTest::SetUp()
{
    RuntimeTest::SetUp();
    deliveries.clear();
    actions = RecorderActions{};
    appearanceChanged.clear();
    quitOnAppearanceChanged = false;
}

// The actions hold pointers into the finished test's variables, so they are cleared before the
// base teardown runs.
void NotificationTest::TearDown()
{
    actions = RecorderActions{};
    RuntimeTest::TearDown();
}

} // namespace notification_test
