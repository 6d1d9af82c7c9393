// App's interface record: App carries the framework's distributed-notification
// interface, answered by the function that it inherits from Application.
//
// Like the class-table builder that calls it, the filler tests nothing: the
// interface's lookup and RuntimeNewVtable do not fail.
#include "framework/notifications.h"
#include "launcher/app.h"

namespace App {

// A table of App's own, not Application's: a subclass repeats its
// superclass's record with the functions that it inherits or overrides.
void MacOSDistributedNotifications_iNotify_Lookup(InterfaceRecord *record)
{
    RuntimeStackCheck();
    record->interfaceClass = ::MacOSDistributedNotifications_iNotify_Lookup();
    record->methodCount = 1;
    record->methods = RuntimeNewVtable(1);
    record->methods[0] = (RuntimeCode)Application_MacOSNotificationReceived;
}

} // namespace App
