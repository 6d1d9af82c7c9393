// The class _MacOSDistributedNotifications.NotificationObject: one
// notification that has come in, as the queue holds it until delivery.
#include "notification_internal.h"

enum : uint32_t { NOTIFICATION_PROPERTY_COUNT = 3 };

static ClassTable *notification_class = nullptr;

static NotificationFields *fields_of(RuntimeObject *self)
{
    return RUNTIME_FIELDS(self, NotificationFields);
}

// The instance finaliser drops the reference to the name that rt_new_notification took. The field
// is cleared before the unlock so the object never holds a released string.
static void NotificationObject_Exit(RuntimeObject *self)
{
    NotificationFields *fields = fields_of(self);
    RuntimeString *name = fields->name;
    fields->name = nullptr;
    rt_unlock_string(name);
}

// The properties, reached through this class's property table. An object
// made with RuntimeNewObject rather than posted has no name yet: "".
static RuntimeString *NotificationObject_Name(RuntimeObject *self)
{
    // The caller gets a reference of its own, either to the stored name or to the empty string,
    // and must unlock it.
    RuntimeString *name = fields_of(self)->name ? fields_of(self)->name : &rt_empty_string;
    rt_lock_string(name);
    return name;
}

static void *NotificationObject_Obj(RuntimeObject *self)
{
    return fields_of(self)->object;
}

static void *NotificationObject_UserInfoDictionary(RuntimeObject *self)
{
    return fields_of(self)->userInfo;
}

static void NotificationObject_ctblinit(void)
{
    ClassTable *cls = nullptr;

    rt_stack_check();
    // A second call, from the initializer entry or from rt_class_notification, returns early, so
    // the class table is built only once.
    if (notification_class)
        return;
    cls = rt_new_class(nullptr, 0, 0, 0, 0, NOTIFICATION_PROPERTY_COUNT, 0);
    notification_class = cls;
    cls->name = "_MacOSDistributedNotifications.NotificationObject";
    cls->kindFlags = CLASS_KIND_CLASS;
    cls->instanceSize = sizeof(NotificationFields);
    cls->instanceExit = NotificationObject_Exit;
    // Each slot index must stay below NOTIFICATION_PROPERTY_COUNT, the number of slots that
    // rt_new_class reserved.
    cls->properties[0] = {"Name", "s", (RuntimeCode)NotificationObject_Name, nullptr,
                          METHOD_PUBLIC};
    cls->properties[1] = {"Obj", "p", (RuntimeCode)NotificationObject_Obj, nullptr,
                          METHOD_PUBLIC};
    cls->properties[2] = {"UserInfoDictionary", "p",
                          (RuntimeCode)NotificationObject_UserInfoDictionary, nullptr,
                          METHOD_PUBLIC};
}

FRAMEWORK_INITIALIZER(notification_ctblinit_entry,
                      "_MacOSDistributedNotifications.NotificationObject.__ctblinit",
                      NotificationObject_ctblinit);

ClassTable *rt_class_notification(void)
{
    // Builds the table on demand if a caller gets here before the framework initializer has run.
    if (!notification_class)
        NotificationObject_ctblinit();
    return notification_class;
}

RuntimeObject *rt_new_notification(RuntimeString *name, void *object, void *userInfo)
{
    RuntimeObject *notification = nullptr;
    NotificationFields *fields = nullptr;

    // A nil name raises and creates no object, so a live notification made here always has a name.
    if (!name) {
        rt_raise_nil();
        return nullptr;
    }
    notification = rt_new_object(rt_class_notification());
    // rt_new_object has already left its exception pending.
    if (!notification)
        return nullptr;
    fields = fields_of(notification);
    // The object keeps this reference until NotificationObject_Exit unlocks it.
    rt_lock_string(name);
    fields->name = name;
    fields->object = object;
    fields->userInfo = userInfo;
    return notification;
}

extern "C" FRAMEWORK_API ClassTable *MacOSDistributedNotifications_NotificationObject_Lookup(void)
{
    rt_probe("_MacOSDistributedNotifications.NotificationObject.__Lookup", 0, 1);
    return rt_class_notification();
}
