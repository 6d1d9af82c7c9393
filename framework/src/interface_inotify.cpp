// The interface _MacOSDistributedNotifications.iNotify, through which the
// notification module reaches a registered object, and Application's record
// for it.
#include "framework/application.h"
#include "notification_internal.h"

static ClassTable *inotify_class = nullptr;

static const MethodRecord inotify_methods[INOTIFY_METHOD_COUNT] = {
    {"_MacOSNotificationReceived", METHOD_PUBLIC, 0, nullptr, "%%spp", nullptr, nullptr, 0},
};

// Built at the first lookup: Application's builder, which runs among the
// framework's initialisers, is normally the first to ask. Like every class
// table builder it tests nothing.
static void iNotify_ctblinit(void)
{
    ClassTable *cls = nullptr;

    rt_stack_check();
    if (inotify_class)
        return;
    cls = rt_new_class(nullptr, INOTIFY_METHOD_COUNT, 0, 0, 0, 0, 0);
    inotify_class = cls;
    cls->name = "_MacOSDistributedNotifications.iNotify";
    cls->kindFlags = CLASS_KIND_INTERFACE;
    for (uint32_t i = 0; i < INOTIFY_METHOD_COUNT; i++)
        cls->methods[i] = inotify_methods[i];
}

ClassTable *rt_class_inotify(void)
{
    if (!inotify_class)
        iNotify_ctblinit();
    return inotify_class;
}

// A table of Application's own: a subclass's builder makes its own table for
// its record, never pointing at this one.
void Application_MacOSDistributedNotifications_iNotify_Lookup(InterfaceRecord *record)
{
    rt_stack_check();
    record->interfaceClass = rt_class_inotify();
    record->methodCount = INOTIFY_METHOD_COUNT;
    record->methods = rt_new_vtable(INOTIFY_METHOD_COUNT);
    record->methods[INOTIFY_SLOT_MacOSNotificationReceived] =
        (RuntimeCode)Application_MacOSNotificationReceived;
}

extern "C" FRAMEWORK_API ClassTable *MacOSDistributedNotifications_iNotify_Lookup(void)
{
    rt_probe("_MacOSDistributedNotifications.iNotify.__Lookup", 0, 1);
    return rt_class_inotify();
}
