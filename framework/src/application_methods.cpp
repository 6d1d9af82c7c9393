// Application's operations. This platform has no windows, no tray, no menu
// bar and no tooltips that it draws: each operation does what is real here
// and keeps the state that the others and the properties read back.
#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include "application_fields.h"

typedef void (*OpenDocumentHandler)(RuntimeObject *self, RuntimeObject *item);

// Sleeps the whole time even when signals interrupt the sleep.
static void sleep_milliseconds(int64_t milliseconds)
{
    struct timespec left = {(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

enum : uint32_t { NO_EVENT = UINT32_MAX };

// The whole of an operation that takes only self and whose work is to raise
// one of Application's events that take no argument, or nothing at all
// (NO_EVENT): its probe record, its routine frame and its failure exit.
static void run_on_self(const char *operation, RuntimeObject *self, uint32_t event)
{
    if (rt_probe(operation, 1, 0, self) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    if (!rt_application_enter(self, operation))
        goto failure;
    if (event != NO_EVENT)
        rt_raise_event(self, event);
    if (rt_current_exception())
        goto failure;
    rt_unlock_object(self);
    return;

failure:
    rt_leave(self);
}

// The whole of an operation on self and an item that has no work to do on
// this platform: its probe record, its routine frame and its failure exit.
static void run_on_item(const char *operation, RuntimeObject *self, RuntimeObject *item)
{
    if (rt_probe(operation, 1, 0, self, item) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    rt_lock_object(item);
    if (!rt_application_enter(self, operation))
        goto failure;
    rt_unlock_object(self);
    rt_unlock_object(item);
    return;

failure:
    rt_leave(self, item);
}

extern "C" {

// There is no tray on this platform: no item can be added.
FRAMEWORK_API uint8_t Application_AddTrayItem(RuntimeObject *self, RuntimeObject *item)
{
    run_on_item("Application.AddTrayItem", self, item);
    return 0;
}

// Runs the loop's work once, then gives the rest of the time to other
// threads and processes.
FRAMEWORK_API void Application_DoEvents(RuntimeObject *self, int64_t milliseconds)
{
    if (rt_probe("Application.DoEvents", 1, 0, self, milliseconds) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    if (!rt_application_enter(self, "Application.DoEvents"))
        goto failure;
    rt_loop_work_once();
    if (rt_current_exception())
        goto failure;
    if (milliseconds > 0)
        sleep_milliseconds(milliseconds);
    rt_unlock_object(self);
    return;

failure:
    rt_leave(self);
}

FRAMEWORK_API void Application_HideTooltip(RuntimeObject *self)
{
    ApplicationFields *fields = nullptr;
    RuntimeString *text = nullptr;

    if (rt_probe("Application.HideTooltip", 1, 0, self) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    fields = rt_application_enter(self, "Application.HideTooltip");
    if (!fields)
        goto failure;
    text = fields->tooltipText;
    fields->tooltipText = nullptr;
    fields->tooltipVisible = 0;
    rt_unlock_string(text);
    rt_unlock_object(self);
    return;

failure:
    rt_leave(self);
}

// NewDocument asks the application for a new document: its NewDocument event.
FRAMEWORK_API void Application_NewDocument(RuntimeObject *self)
{
    run_on_self("Application.NewDocument", self, APPLICATION_EVENT_NewDocument);
}

// OpenDocument hands the item to the application's OpenDocument event, when
// the application's class wants it.
FRAMEWORK_API void Application_OpenDocument(RuntimeObject *self, RuntimeObject *item)
{
    RuntimeCode handler = nullptr;

    if (rt_probe("Application.OpenDocument", 1, 0, self, item) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    rt_lock_object(item);
    if (!rt_application_enter(self, "Application.OpenDocument"))
        goto failure;
    handler = rt_event_handler(self, APPLICATION_EVENT_OpenDocument);
    if (handler && rt_event_is_wanted(self, APPLICATION_EVENT_OpenDocument))
        ((OpenDocumentHandler)handler)(self, item);
    if (rt_current_exception())
        goto failure;
    rt_unlock_object(self);
    rt_unlock_object(item);
    return;

failure:
    rt_leave(self, item);
}

// Refreshing the menu bar asks the application which menu items to enable.
FRAMEWORK_API void Application_RefreshMenuBar(RuntimeObject *self)
{
    run_on_self("Application.RefreshMenuBar", self, APPLICATION_EVENT_EnableMenuItems);
}

// No tray item can have been added, so there is none to remove.
FRAMEWORK_API void Application_RemoveTrayItem(RuntimeObject *self, RuntimeObject *item)
{
    run_on_item("Application.RemoveTrayItem", self, item);
}

FRAMEWORK_API void Application_ShowTooltip(RuntimeObject *self, RuntimeString *text, int64_t x,
                                           int64_t y, uint8_t track)
{
    ApplicationFields *fields = nullptr;
    RuntimeString *old = nullptr;

    if (rt_probe("Application.ShowTooltip", 1, 0, self, text, x, y, track) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    rt_lock_string(text);
    fields = rt_application_enter(self, "Application.ShowTooltip");
    if (!fields)
        goto failure;
    old = fields->tooltipText;
    rt_lock_string(text);
    fields->tooltipText = text;
    fields->tooltipX = x;
    fields->tooltipY = y;
    fields->tooltipTracks = track != 0;
    fields->tooltipVisible = 1;
    rt_unlock_string(old);
    rt_unlock_object(self);
    rt_unlock_string(text);
    return;

failure:
    rt_leave(self, text);
}

FRAMEWORK_API void Application_SleepCurrentThread(RuntimeObject *self, int64_t milliseconds)
{
    if (rt_probe("Application.SleepCurrentThread", 1, 0, self, milliseconds) !=
        RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    if (!rt_application_enter(self, "Application.SleepCurrentThread"))
        goto failure;
    if (milliseconds > 0)
        sleep_milliseconds(milliseconds);
    rt_unlock_object(self);
    return;

failure:
    rt_leave(self);
}

// There are no windows on this platform: every index is out of bounds.
FRAMEWORK_API RuntimeObject *Application_Window(RuntimeObject *self, int64_t index)
{
    if (rt_probe("Application.Window", 1, 1, self, index) != RUNTIME_PROBE_PASS)
        return nullptr;
    rt_lock_object(self);
    if (!rt_application_enter(self, "Application.Window"))
        goto failure;
    rt_raise_format(rt_class_runtime_exception(),
                    "Application.Window: index %lld is out of bounds (the application has no "
                    "windows)",
                    (long long)index);

failure:
    rt_leave(self);
    return nullptr;
}

FRAMEWORK_API int64_t Application_WindowCount(RuntimeObject *self)
{
    run_on_self("Application.WindowCount", self, NO_EVENT);
    return 0;
}

FRAMEWORK_API void Application_YieldToNextThread(RuntimeObject *self)
{
    if (rt_probe("Application.YieldToNextThread", 1, 0, self) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    if (!rt_application_enter(self, "Application.YieldToNextThread"))
        goto failure;
    sched_yield();
    rt_unlock_object(self);
    return;

failure:
    rt_leave(self);
}

// A menu handler per name: adding one for a name that has one replaces it.
FRAMEWORK_API void Application_AddMenuHandler(RuntimeObject *self, RuntimeString *name,
                                              void *handler)
{
    ApplicationFields *fields = nullptr;
    ApplicationMenuHandler *entry = nullptr;

    if (rt_probe("Application._AddMenuHandler", 1, 0, self, name, handler) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    rt_lock_string(name);
    fields = rt_application_enter(self, "Application._AddMenuHandler");
    if (!fields)
        goto failure;
    if (!name) {
        rt_raise_nil();
        goto failure;
    }
    for (uint32_t i = 0; i < fields->menuHandlerCount && !entry; i++)
        if (fields->menuHandlers[i].name->length == name->length &&
            strncasecmp(fields->menuHandlers[i].name->bytes, name->bytes, name->length) == 0)
            entry = &fields->menuHandlers[i];
    if (entry) {
        entry->handler = handler;
    } else {
        if (!rt_reserve_one(&fields->menuHandlers, &fields->menuHandlerCapacity,
                            fields->menuHandlerCount))
            goto failure;
        entry = &fields->menuHandlers[fields->menuHandlerCount++];
        rt_lock_string(name);
        entry->name = name;
        entry->handler = handler;
    }
    rt_unlock_object(self);
    rt_unlock_string(name);
    return;

failure:
    rt_leave(self, name);
}

// Only an object whose class carries "_Pollable" can be polled; adding one
// twice keeps it once.
FRAMEWORK_API void Application_AddPollableObject(RuntimeObject *self, RuntimeObject *pollable)
{
    ApplicationFields *fields = nullptr;

    if (rt_probe("Application._AddPollableObject", 1, 0, self, pollable) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    rt_lock_object(pollable);
    fields = rt_application_enter(self, "Application._AddPollableObject");
    if (!fields)
        goto failure;
    if (!pollable) {
        rt_raise_nil();
        goto failure;
    }
    if (!rt_find_interface(pollable->cls, rt_class_pollable())) {
        rt_raise_format(rt_class_runtime_exception(),
                        "Application._AddPollableObject: a %s cannot be polled",
                        pollable->cls->name ? pollable->cls->name : "?");
        goto failure;
    }
    for (uint32_t i = 0; i < fields->pollableCount; i++)
        if (fields->pollables[i] == pollable)
            goto done;
    if (!rt_reserve_one(&fields->pollables, &fields->pollableCapacity, fields->pollableCount))
        goto failure;
    rt_lock_object(pollable);
    fields->pollables[fields->pollableCount++] = pollable;

done:
    rt_unlock_object(self);
    rt_unlock_object(pollable);
    return;

failure:
    rt_leave(self, pollable);
}

// Everything that the framework's classes need is in this one library, so
// there is no list of dependencies to keep alive.
FRAMEWORK_API void Application_DependencyList(RuntimeObject *self)
{
    run_on_self("Application._DependencyList", self, NO_EVENT);
}

// One round of the loop's work; with `wait`, a round that finds nothing to
// do waits for the next event first.
FRAMEWORK_API void Application_DoSingleEvent(RuntimeObject *self, uint8_t wait)
{
    if (rt_probe("Application._DoSingleEvent", 1, 0, self, wait) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    if (!rt_application_enter(self, "Application._DoSingleEvent"))
        goto failure;
    if (!rt_loop_work_once() && wait && !rt_current_exception()) {
        rt_loop_idle_wait();
        rt_loop_work_once();
    }
    if (rt_current_exception())
        goto failure;
    rt_unlock_object(self);
    return;

failure:
    rt_leave(self);
}

FRAMEWORK_API void Application_RemovePollableObject(RuntimeObject *self, RuntimeObject *pollable)
{
    ApplicationFields *fields = nullptr;
    RuntimeObject *removed = nullptr;

    if (rt_probe("Application._RemovePollableObject", 1, 0, self, pollable) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    rt_lock_object(pollable);
    fields = rt_application_enter(self, "Application._RemovePollableObject");
    if (!fields)
        goto failure;
    for (uint32_t i = 0; i < fields->pollableCount && !removed; i++)
        if (fields->pollables[i] == pollable) {
            removed = pollable;
            memmove(&fields->pollables[i], &fields->pollables[i + 1],
                    (fields->pollableCount - i - 1) * sizeof(RuntimeObject *));
            fields->pollableCount--;
        }
    rt_unlock_object(removed);
    if (rt_current_exception())
        goto failure;
    rt_unlock_object(self);
    rt_unlock_object(pollable);
    return;

failure:
    rt_leave(self, pollable);
}

// The start-up check of the graphics driver model: there is none to check
// on this platform.
FRAMEWORK_API void Application_SanityCheckWDDM(RuntimeObject *self)
{
    run_on_self("Application._SanityCheckWDDM", self, NO_EVENT);
}

// Calls a routine on the application's behalf: an exception that it raises
// goes to the unhandled-exception handling instead of back to the caller.
FRAMEWORK_API void Application_CallFunctionWithExceptionHandling(RuntimeObject *self,
                                                                 void *routine)
{
    if (rt_probe("Application._CallFunctionWithExceptionHandling", 1, 0, self, routine) !=
        RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    if (!rt_application_enter(self, "Application._CallFunctionWithExceptionHandling"))
        goto failure;
    if (!routine) {
        rt_raise_nil();
        goto failure;
    }
    ((RuntimeRoutine)routine)();
    if (!rt_settle_exception())
        goto failure;
    rt_unlock_object(self);
    return;

failure:
    rt_leave(self);
}

// A change of the system's appearance reaches the application as its
// AppearanceChanged event; other notifications mean nothing to it.
FRAMEWORK_API void Application_MacOSNotificationReceived(RuntimeObject *self, RuntimeString *name,
                                                         void *object, void *userInfo)
{
    static const char *const appearance_notifications[] = {
        "AppleInterfaceThemeChangedNotification",
        "AppleColorPreferencesChangedNotification",
        "NSWorkspaceAccessibilityDisplayOptionsDidChangeNotification",
    };
    uint8_t appearance = 0;

    if (rt_probe("Application._MacOSNotificationReceived", 1, 0, self, name, object, userInfo) !=
        RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    rt_lock_string(name);
    if (!rt_application_enter(self, "Application._MacOSNotificationReceived"))
        goto failure;
    for (const char *known : appearance_notifications)
        if (name && name->length == strlen(known) && memcmp(name->bytes, known, name->length) == 0)
            appearance = 1;
    if (appearance)
        rt_raise_event(self, APPLICATION_EVENT_AppearanceChanged);
    if (rt_current_exception())
        goto failure;
    rt_unlock_object(self);
    rt_unlock_string(name);
    return;

failure:
    rt_leave(self, name);
}

} // extern "C"
