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
    const ClassTable *superclass = cls->superclass;
    RuntimeCode *vtable = RuntimeNewVtable(kVirtualCount);
    cls->vtableCount = kVirtualCount;
    cls->vtable = vtable;

    // App overrides nothing of Application, so these slots are copied from
    // Application's table, slot for slot, rather than named one by one,
    // which would cost the dynamic linker a symbol lookup for each at every
    // start.
    for (uint32_t slot = 0; slot < APPLICATION_VIRTUAL_COUNT; slot++)
        vtable[slot] = superclass->vtable[slot];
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
