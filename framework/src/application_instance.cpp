// The application object: its set-up and tear-down, and the framework's own
// reference to it, which keeps it for the life of the run.
#include <stdlib.h>
#include <time.h>

#include "application_fields.h"
#include "notification_internal.h"

// THE application object, with a reference of the framework's own.
static RuntimeObject *application = nullptr;
// Application._SetSupportsHiDPI, a shared setting of the run.
static uint8_t supports_hidpi = 0;

RuntimeObject *rt_application_object(void)
{
    return application;
}

uint8_t rt_application_supports_hidpi(void)
{
    return supports_hidpi;
}

void rt_application_reset(void)
{
    RuntimeObject *object = application;
    application = nullptr;
    supports_hidpi = 0;
    rt_unlock_object(object);
}

ApplicationFields *rt_application_fields(RuntimeObject *self, const char *operation)
{
    if (!self) {
        rt_raise_nil();
        return nullptr;
    }
    if (!rt_is_a(self, rt_class_application())) {
        rt_raise_format(rt_class_runtime_exception(), "%s: a %s is not an Application", operation,
                        self->cls->name ? self->cls->name : "?");
        return nullptr;
    }
    return RUNTIME_FIELDS(self, ApplicationFields);
}

ApplicationFields *rt_application_enter(RuntimeObject *self, const char *operation)
{
    rt_stack_check();
    if (rt_current_exception())
        return nullptr;
    return rt_application_fields(self, operation);
}

void rt_application_set_active(RuntimeObject *self, uint8_t active)
{
    ApplicationFields *fields = RUNTIME_FIELDS(self, ApplicationFields);
    if (active && !fields->isActive)
        fields->activationCount++;
    fields->isActive = active;
}

extern "C" {

FRAMEWORK_API RuntimeObject *RuntimeApplicationObject(void)
{
    rt_probe("RuntimeApplicationObject", 0, 1);
    return application;
}

FRAMEWORK_API void Application_SetSupportsHiDPI(uint8_t supported)
{
    rt_probe("Application._SetSupportsHiDPI", 0, 0, supported);
    supports_hidpi = supported != 0;
}

// Application.__Init, the instance initialiser (the runtime calls it, not a
// program, so it records nothing in the probe). One application object at a
// time: the framework keeps it until the run's finalisation.
FRAMEWORK_API void Application_Init(RuntimeObject *self)
{
    ApplicationFields *fields = nullptr;

    rt_lock_object(self);
    fields = rt_application_enter(self, "Application.__Init");
    if (!fields)
        goto failure;
    if (application) {
        rt_raise_new(rt_class_runtime_exception(),
                     "an application object exists already: there can be only one");
        goto failure;
    }
    fields->regionCode = 0; // no region
    fields->allowAutoQuit = 1;
    fields->menuBarVisible = 1;
    fields->launchTime = (int64_t)time(nullptr);
    rt_lock_object(self);
    application = self;

    // The notification module registers the application object here, so that
    // the system's distributed notifications reach it.
    // A failed registration leaves no application object behind.
    rt_notifications_register(self);
    if (rt_current_exception()) {
        application = nullptr;
        rt_unlock_object(self);
        goto failure;
    }

    rt_unlock_object(self);
    return;

failure:
    rt_leave(self);
}

// Application.__Exit, the instance finaliser. It runs whatever is pending,
// and without a stack check: what the object holds is released in any case.
FRAMEWORK_API void Application_Exit(RuntimeObject *self)
{
    ApplicationFields *fields = RUNTIME_FIELDS(self, ApplicationFields);

    // Only when a subclass's initialiser failed after this class's had run:
    // the framework's reference is then the last but the creator's.
    if (application == self) {
        application = nullptr;
        rt_unlock_object(self);
    }
    rt_unlock_string(fields->longVersion);
    rt_unlock_string(fields->shortVersion);
    rt_unlock_string(fields->packageInfo);
    rt_unlock_string(fields->tooltipText);
    fields->longVersion = fields->shortVersion = fields->packageInfo = nullptr;
    fields->tooltipText = nullptr;
    rt_unlock_object(fields->mouseCursor);
    fields->mouseCursor = nullptr;

    // The lists are detached before their entries are released: a pollable's
    // finaliser may still ask to be removed.
    ApplicationMenuHandler *handlers = fields->menuHandlers;
    uint32_t handlerCount = fields->menuHandlerCount;
    RuntimeObject **pollables = fields->pollables;
    uint32_t pollableCount = fields->pollableCount;
    fields->menuHandlers = nullptr;
    fields->menuHandlerCount = fields->menuHandlerCapacity = 0;
    fields->pollables = nullptr;
    fields->pollableCount = fields->pollableCapacity = 0;
    for (uint32_t i = 0; i < handlerCount; i++)
        rt_unlock_string(handlers[i].name);
    free(handlers);
    for (uint32_t i = 0; i < pollableCount; i++)
        rt_unlock_object(pollables[i]);
    free(pollables);
}

} // extern "C"
