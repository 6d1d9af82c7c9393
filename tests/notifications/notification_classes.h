// Small classes that the notification tests build, and what their functions
// saw.
#ifndef TESTS_NOTIFICATION_CLASSES_H
#define TESTS_NOTIFICATION_CLASSES_H

#include <string>
#include <vector>

#include "framework/notifications.h"
#include "support/runtime_fixture.h"

namespace notification_test {

// One call of the Recorder's function.
struct Delivery {
    RuntimeObject *receiver;
    std::string name;
    void *object;
    void *userInfo;
};

// What the Recorder's function does besides recording, set by a test.
struct RecorderActions {
    RuntimeObject *raiseIn = nullptr;       // this receiver raises a RuntimeException
    RuntimeObject *actor = nullptr;         // the receiver that releases and registers; nil: the first
    RuntimeObject **releaseOnReceive = nullptr; // released (and cleared) by the acting receiver
    RuntimeObject **registerOnReceive = nullptr; // a new Recorder, made here by the acting
                                                 // receiver and registered after the release
    const char *postOnReceive = nullptr;    // posted by each receiver
};

extern std::vector<Delivery> deliveries;
extern RecorderActions actions;

// The handler of AppearanceChanged in the Watcher: how often it ran, and on what.
extern std::vector<RuntimeObject *> appearanceChanged;
// When set, the Watcher's handler of AppearanceChanged asks to quit.
extern bool quitOnAppearanceChanged;

// "NotifyRecorder": a root class that carries the interface with a function
// of its own, which records each delivery.
ClassTable *RecorderClass();
// "NotifyRecorderChild": a subclass of the Recorder whose builder left the
// interface record out.
ClassTable *RecorderChildClass();
// "NotifyBystander": a root class that carries no interface.
ClassTable *BystanderClass();
// "AppearanceWatcher": a subclass of Application that repeats its interface
// record and handles "AppearanceChanged" (event 1); its handler of
// "Activate" posts "AppleInterfaceThemeChangedNotification".
ClassTable *WatcherClass();
// "BrokenNotifyRecorder": carries the interface in a record that has no table.
ClassTable *BrokenRecorderClass();

// A new object of `cls` (one reference for the caller); fails the test on nil.
RuntimeObject *NewObject(ClassTable *cls);

class NotificationTest : public testing_support::RuntimeTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace notification_test

#endif
