// The application class `App`: a subclass of the framework's Application
// that handles "Activate" by starting the editor, and then quits.
#ifndef LAUNCHER_APP_H
#define LAUNCHER_APP_H

#include <cstdint>

#include "framework/application.h"
#include "framework/runtime.h"

namespace App {

enum : uint32_t {
    kMethodCount = 27,
    kInterfaceCount = 1,
    kEventCount = 11,
    kExtraCount = 0,
    kPropertyCount = 34,
    kAttributeCount = 1,
    kVirtualCount = 21,
    kSlotEvent_Activate = 19,
    kSlotConstructor = 20,
};

// App.__ctbl: App's class table, nil until App.__ctblinit has built it.
extern ClassTable *ctbl;
// App.__Lookup: the class table, which the first lookup builds when process
// start has not.
ClassTable *Lookup();
// App.__ctblinit: builds the class table, once (a second call finds it
// built); an entry of the program's initialiser table.
void ctblinit();
// Writes App's 27 method records into the method list of `cls` (a class
// table made with room for them), one RuntimeAllocateAttributeTable call
// with the count 0 after each record.
void FillMethodList(ClassTable *cls);
// Writes App's one class attribute, "Deprecated" = "DesktopApplication",
// into `cls` (a class table made with room for it), with the texts of the
// attribute record of its superclass, Application.
void FillClassAttribute(ClassTable *cls);
// App:_MacOSDistributedNotifications.iNotify.__Lookup: fills the interface
// record at `record` inside App's class table.
void MacOSDistributedNotifications_iNotify_Lookup(InterfaceRecord *record);

// Virtual slot 20: the constructor, a routine frame with no work in it.
void Constructor(RuntimeObject *self);
// Virtual slot 19, the handler of "Activate": starts the editor through a
// Shell and, once the shell has ended, has the framework quit with status 0.
void Event_Activate(RuntimeObject *self);
// True when App has a handler of its own for the named event: the runtime
// looks that up by the class name "App"; this routine adds no rule.
uint8_t IsEventImplemented(RuntimeObject *self, RuntimeString *eventName);

} // namespace App

// Makes the application object, an App; after its constructor, gives it the
// version numbers and texts, then runs the start-up check and closes the
// colour picker.
void _NewAppInstance();

#endif
