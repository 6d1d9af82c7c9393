/*
 * Interface casts and the distributed-notification module.
 *
 * Casts. An object's class carries an interface when its class table holds
 * an interface record for it: the interface's class table (kind flags
 * CLASS_KIND_INTERFACE), a method count and a method table in the order of
 * the interface's method records. A subclass repeats its superclass's
 * records; the lookups below search the superclasses' records too, so a
 * subclass whose builder left a record out still answers with its
 * superclass's functions.
 *
 * Notifications. An object registers with `_MacOSDistributedNotifications.
 * Register` (Application's instance initialiser registers every application
 * object); registration keeps no reference on it. A notification comes in
 * through `_MacOSDistributedNotifications.Post`, which queues it. This
 * platform has no system notification centre: nothing posts on its own, so
 * notifications come only from code that calls Post. The event loop delivers
 * the queued notifications on each of its work rounds through
 * `_MacOSDistributedNotifications.SendToClients`: every registered object
 * that still exists gets each one through its class's method table for
 * `_MacOSDistributedNotifications.iNotify`, entry 0, called with the object,
 * the notification's name, its object pointer and its user-information
 * pointer. Registrations and the queue belong to one run of the runtime.
 */
#ifndef FRAMEWORK_NOTIFICATIONS_H
#define FRAMEWORK_NOTIFICATIONS_H

#include "framework/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- casts ---------------------------------------------------------------- */

/* IllegalCastException, a RuntimeException: an object was cast to an
 * interface or class that it does not carry or descend from. */
FRAMEWORK_API ClassTable *IllegalCastException_Lookup(void);

/* Casts `object` to `target`, an interface or a class: returns the object
 * (borrowed, no new reference) when its class carries the interface or is
 * the class or one of its subclasses. Nil casts to nil and raises nothing.
 * Otherwise returns nil with an IllegalCastException pending; a nil `target`
 * raises the nil-object exception. */
FRAMEWORK_API RuntimeObject *RuntimeCheckCast(RuntimeObject *object, ClassTable *target);

/* The method table of the object's class for `interfaceClass` (borrowed, kept
 * for the life of the process): as many entries as the interface has method
 * records, in their order. A nil object raises the nil-object exception, a
 * class that does not carry the interface IllegalCastException, a record that
 * its builder left without a table (or with too few entries) a
 * RuntimeException; each returns nil. */
FRAMEWORK_API RuntimeCode *RuntimeLookupInterfaceVtable(RuntimeObject *object,
                                                        ClassTable *interfaceClass);

/* ---- the interface _MacOSDistributedNotifications.iNotify ------------------ */

/* Its one method, "_MacOSNotificationReceived" ("%%spp"): the receiving
 * object, the notification's name, its object pointer and its
 * user-information pointer. Arguments are borrowed. */
typedef void (*NotificationReceivedFunction)(RuntimeObject *self, RuntimeString *name,
                                             void *object, void *userInfo);

enum { INOTIFY_METHOD_COUNT = 1, INOTIFY_SLOT_MacOSNotificationReceived = 0 };

/* _MacOSDistributedNotifications.iNotify.__Lookup: the interface's class
 * table, built on the first call; the same table on every later call. */
FRAMEWORK_API ClassTable *MacOSDistributedNotifications_iNotify_Lookup(void);

/* ---- the notification module ------------------------------------------------ */

/* The field area of a `_MacOSDistributedNotifications.NotificationObject`.
 * `name` holds a reference of the object's own. `object` and `userInfo` are
 * opaque pointers that the module hands on and never reads or frees: whoever
 * posts keeps what they point to valid until the notification is delivered. */
typedef struct NotificationFields {
    RuntimeString *name;     /* Name */
    void *object;            /* Obj */
    void *userInfo;          /* UserInfoDictionary */
} NotificationFields;

FRAMEWORK_API ClassTable *MacOSDistributedNotifications_NotificationObject_Lookup(void);

/* _MacOSDistributedNotifications.Register: from now on `object` receives
 * every notification delivered while it exists. Registration keeps no
 * reference: an object that dies is dropped. Registering an object twice
 * changes nothing. A nil object raises the nil-object exception; an object
 * whose class does not carry the interface raises IllegalCastException. */
FRAMEWORK_API void MacOSDistributedNotifications_Register(RuntimeObject *object);

/* _MacOSDistributedNotifications.Post: queues a notification for the next
 * delivery. The queue keeps its own reference on `name`. A nil name raises
 * the nil-object exception. */
FRAMEWORK_API void MacOSDistributedNotifications_Post(RuntimeString *name, void *object,
                                                      void *userInfo);

/* _MacOSDistributedNotifications.SendToClients: delivers each notification
 * queued so far, in the order posted, to every registered object that still
 * exists, in the order registered; notifications posted meanwhile wait for
 * the next delivery. Each delivery runs with the pending slot clear; the
 * first exception that one raises is left pending once all are done. Called
 * with an exception pending, it does nothing. */
FRAMEWORK_API void MacOSDistributedNotifications_SendToClients(void);

/* How many registrations the module holds: one whose object has died is
 * dropped by the next delivery or registration. */
FRAMEWORK_API uint32_t MacOSDistributedNotifications_RegistrationCount(void);
/* How many notifications wait for delivery. */
FRAMEWORK_API uint32_t MacOSDistributedNotifications_QueuedCount(void);

#ifdef __cplusplus
}
#endif

#endif
