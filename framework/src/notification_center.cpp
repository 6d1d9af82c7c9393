// The notification module of one run: the registered objects, held through
// weak references so that registration keeps none of them alive, and the
// queue of notifications that have come in and wait for delivery.
#include <stdlib.h>

#include "notification_internal.h"

// Registrations in the order made. A slot whose object has died stays until
// the next sweep, which no delivery in progress may see.
static RuntimeWeakRef **clients = nullptr;
static uint32_t client_count = 0;
static uint32_t client_capacity = 0;

// Notifications in the order posted, each a reference of the queue's own.
static RuntimeObject **queue = nullptr;
static uint32_t queue_count = 0;
static uint32_t queue_capacity = 0;

// Deliveries in progress: a handler may deliver again (DoEvents), and the
// registrations keep their indexes until the outermost one has finished.
static uint32_t delivering = 0;

// Drops the registrations whose objects have died, keeping the order.
static void sweep(void)
{
    uint32_t kept = 0;

    if (delivering)
        return;
    for (uint32_t i = 0; i < client_count; i++) {
        if (rt_weak_ref_value(clients[i]))
            clients[kept++] = clients[i];
        else
            rt_free_weak_ref(clients[i]);
    }
    client_count = kept;
}

void rt_notifications_register(RuntimeObject *object)
{
    RuntimeWeakRef *ref = nullptr;

    if (!object) {
        rt_raise_nil();
        return;
    }
    if (!rt_check_cast(object, rt_class_inotify()))
        return;
    for (uint32_t i = 0; i < client_count; i++)
        if (rt_weak_ref_value(clients[i]) == object)
            return;
    sweep();
    if (!rt_reserve_one(&clients, &client_capacity, client_count))
        return;
    ref = rt_new_weak_ref(object);
    if (!ref)
        return;
    clients[client_count++] = ref;
}

void rt_notifications_post(RuntimeString *name, void *object, void *userInfo)
{
    RuntimeObject *notification = nullptr;

    if (!name) {
        rt_raise_nil();
        return;
    }
    if (!rt_reserve_one(&queue, &queue_capacity, queue_count))
        return;
    notification = rt_new_notification(name, object, userInfo);
    if (!notification)
        return;
    queue[queue_count++] = notification;
}

// Hands one notification to every object registered when it began. Each
// object is held while its function runs, so that the function cannot
// destroy it under the call.
static void deliver(RuntimeObject *notification, RuntimeObject **first)
{
    const NotificationFields *fields = RUNTIME_FIELDS(notification, NotificationFields);
    ClassTable *iNotify = rt_class_inotify();
    uint32_t registered = client_count;

    for (uint32_t i = 0; i < registered && i < client_count; i++) {
        RuntimeObject *client = rt_weak_ref_value(clients[i]);
        RuntimeCode *methods = nullptr;

        if (!client)
            continue;
        rt_lock_object(client);
        if (rt_check_cast(client, iNotify))
            methods = rt_interface_vtable(client, iNotify);
        if (methods)
            ((NotificationReceivedFunction)methods[INOTIFY_SLOT_MacOSNotificationReceived])(
                client, fields->name, fields->object, fields->userInfo);
        rt_keep_first_exception(first);
        rt_unlock_object(client);
        rt_keep_first_exception(first);
    }
}

uint8_t rt_notifications_send(void)
{
    RuntimeObject **batch = queue;
    uint32_t count = queue_count;
    RuntimeObject *first = nullptr;

    if (rt_current_exception() || count == 0)
        return 0;
    // The batch leaves the queue first: what the deliveries post waits for
    // the next round, so one round always ends.
    queue = nullptr;
    queue_count = queue_capacity = 0;
    delivering++;
    for (uint32_t n = 0; n < count; n++) {
        deliver(batch[n], &first);
        rt_unlock_object(batch[n]);
        rt_keep_first_exception(&first);
    }
    free((void *)batch);
    delivering--;
    sweep();
    if (first) {
        rt_raise(first);
        rt_unlock_object(first);
    }
    return 1;
}

// ---- one run ---------------------------------------------------------------

// Registrations hold no reference and are just freed. The queue is detached
// before its notifications are released, so that nothing that a release runs
// finds it half cleared.
static void notifications_clear(void)
{
    RuntimeObject **batch = queue;
    uint32_t count = queue_count;

    for (uint32_t i = 0; i < client_count; i++)
        rt_free_weak_ref(clients[i]);
    free((void *)clients);
    clients = nullptr;
    client_count = client_capacity = 0;

    queue = nullptr;
    queue_count = queue_capacity = 0;
    for (uint32_t n = 0; n < count; n++)
        rt_unlock_object(batch[n]);
    free((void *)batch);
}

// Each run starts with what an earlier run left behind dropped, and drops
// its own state in its finalisation. The event loop delivers on each of its
// rounds, after the queued events: what an event handler posts arrives in
// the same round.
static void notifications_init(void)
{
    notifications_clear();
    rt_at_finalize(notifications_clear);
    rt_loop_add_work(rt_notifications_send);
}

FRAMEWORK_INITIALIZER(notifications_init_entry, "_MacOSDistributedNotifications.__init",
                      notifications_init);

extern "C" {

FRAMEWORK_API void MacOSDistributedNotifications_Register(RuntimeObject *object)
{
    if (rt_probe("_MacOSDistributedNotifications.Register", 1, 0, object) != RUNTIME_PROBE_PASS)
        return;
    rt_notifications_register(object);
}

FRAMEWORK_API void MacOSDistributedNotifications_Post(RuntimeString *name, void *object,
                                                      void *userInfo)
{
    if (rt_probe("_MacOSDistributedNotifications.Post", 1, 0, name, object, userInfo) !=
        RUNTIME_PROBE_PASS)
        return;
    rt_notifications_post(name, object, userInfo);
}

FRAMEWORK_API void MacOSDistributedNotifications_SendToClients(void)
{
    if (rt_probe("_MacOSDistributedNotifications.SendToClients", 1, 0) != RUNTIME_PROBE_PASS)
        return;
    rt_notifications_send();
}

FRAMEWORK_API uint32_t MacOSDistributedNotifications_RegistrationCount(void)
{
    rt_probe("_MacOSDistributedNotifications.RegistrationCount", 0, 0);
    return client_count;
}

FRAMEWORK_API uint32_t MacOSDistributedNotifications_QueuedCount(void)
{
    rt_probe("_MacOSDistributedNotifications.QueuedCount", 0, 0);
    return queue_count;
}

} // extern "C"
