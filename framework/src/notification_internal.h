/*
 * The notification module and the interface casts, for the framework's own
 * code: the same operations as notifications.h without the probe.
 */
#ifndef FRAMEWORK_NOTIFICATION_INTERNAL_H
#define FRAMEWORK_NOTIFICATION_INTERNAL_H

#include "framework/notifications.h"
#include "internal.h"

#ifdef __cplusplus
extern "C" {
#endif

RT_HIDDEN ClassTable *rt_class_illegal_cast_exception(void);
RT_HIDDEN ClassTable *rt_class_inotify(void);
RT_HIDDEN ClassTable *rt_class_notification(void);

/* RuntimeCheckCast and RuntimeLookupInterfaceVtable. */
RT_HIDDEN RuntimeObject *rt_check_cast(RuntimeObject *object, ClassTable *target);
RT_HIDDEN RuntimeCode *rt_interface_vtable(RuntimeObject *object, ClassTable *interfaceClass);

/* Application:_MacOSDistributedNotifications.iNotify.__Lookup: fills
 * Application's interface record, the last step of Application's builder. */
RT_HIDDEN void Application_MacOSDistributedNotifications_iNotify_Lookup(InterfaceRecord *record);

/* A new NotificationObject (one reference for the caller), or nil with an
 * exception pending. */
RT_HIDDEN RuntimeObject *rt_new_notification(RuntimeString *name, void *object, void *userInfo);

/* Register, Post and SendToClients. rt_notifications_send returns True when
 * it delivered something (the event loop's work round counts it as work). */
RT_HIDDEN void rt_notifications_register(RuntimeObject *object);
RT_HIDDEN void rt_notifications_post(RuntimeString *name, void *object, void *userInfo);
RT_HIDDEN uint8_t rt_notifications_send(void);

#ifdef __cplusplus
}
#endif

#endif
