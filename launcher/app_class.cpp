// App's class table: built once, at process start or at its first lookup.
//
// The builder follows the runtime's rule for class tables and tests nothing:
// RuntimeNewClass and RuntimeNewVtable do not fail.
#include "launcher/app.h"
#include "launcher/constants.h"

namespace App {

ClassTable *ctbl = nullptr;

ClassTable *Lookup()
{
    if (!ctbl)
        ctblinit();
    return ctbl;
}

static void FillVirtualTable(ClassTable *cls)
{
    RuntimeCode *vtable = RuntimeNewVtable(kVirtualCount);
    cls->vtableCount = kVirtualCount;
    cls->vtable = vtable;

    // Application's operations, in its own order: App overrides none of them.
    vtable[APPLICATION_SLOT_AddTrayItem] = (RuntimeCode)Application_AddTrayItem;
    vtable[APPLICATION_SLOT_DoEvents] = (RuntimeCode)Application_DoEvents;
    vtable[APPLICATION_SLOT_HideTooltip] = (RuntimeCode)Application_HideTooltip;
    vtable[APPLICATION_SLOT_NewDocument] = (RuntimeCode)Application_NewDocument;
    vtable[APPLICATION_SLOT_OpenDocument] = (RuntimeCode)Application_OpenDocument;
    vtable[APPLICATION_SLOT_RefreshMenuBar] = (RuntimeCode)Application_RefreshMenuBar;
    vtable[APPLICATION_SLOT_RemoveTrayItem] = (RuntimeCode)Application_RemoveTrayItem;
    vtable[APPLICATION_SLOT_ShowTooltip] = (RuntimeCode)Application_ShowTooltip;
    vtable[APPLICATION_SLOT_SleepCurrentThread] = (RuntimeCode)Application_SleepCurrentThread;
    vtable[APPLICATION_SLOT_Window] = (RuntimeCode)Application_Window;
    vtable[APPLICATION_SLOT_WindowCount] = (RuntimeCode)Application_WindowCount;
    vtable[APPLICATION_SLOT_YieldToNextThread] = (RuntimeCode)Application_YieldToNextThread;
    vtable[APPLICATION_SLOT_AddMenuHandler] = (RuntimeCode)Application_AddMenuHandler;
    vtable[APPLICATION_SLOT_AddPollableObject] = (RuntimeCode)Application_AddPollableObject;
    vtable[APPLICATION_SLOT_DependencyList] = (RuntimeCode)Application_DependencyList;
    vtable[APPLICATION_SLOT_DoSingleEvent] = (RuntimeCode)Application_DoSingleEvent;
    vtable[APPLICATION_SLOT_RemovePollableObject] = (RuntimeCode)Application_RemovePollableObject;
    vtable[APPLICATION_SLOT_SanityCheckWDDM] = (RuntimeCode)Application_SanityCheckWDDM;
    vtable[APPLICATION_SLOT_x_SetVersionData] = (RuntimeCode)Application_x_SetVersionData;
    // App's own two.
    vtable[kSlotEvent_Activate] = (RuntimeCode)Event_Activate;
    vtable[kSlotConstructor] = (RuntimeCode)Constructor;
}

void ctblinit()
{
    RuntimeStackCheck();
    if (ctbl)
        return;

    ClassTable *superclass = Application_Lookup();
    ClassTable *cls = RuntimeNewClass(superclass, kMethodCount, kInterfaceCount, kEventCount,
                                      kExtraCount, kPropertyCount, kAttributeCount);
    // Stored before it is filled, so that a lookup during the fill finds it.
    ctbl = cls;

    cls->name = launcher::kAppClassName.bytes;
    cls->kindFlags = CLASS_KIND_CLASS;
    cls->instanceSize = superclass->instanceSize; // App adds no field
    cls->headerWord3 = 0;

    FillVirtualTable(cls);

    FillMethodList(cls);

    cls->events[APPLICATION_EVENT_Activate].handler = (RuntimeCode)Event_Activate;

    FillClassAttribute(cls);

    // Last, the interface record, which the filler writes in place.
    MacOSDistributedNotifications_iNotify_Lookup(&cls->interfaces[0]);
}

} // namespace App

RUNTIME_INITIALIZER(kAppClassTableInitializer, App::ctblinit);
