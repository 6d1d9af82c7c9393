// Raising events: the handler comes from the event record of the object's
// class, at the event's index; a class that does not handle the event has
// none there, and raising it then calls nothing.
#include "application_fields.h"

typedef RuntimeObject *(*ExceptionHelper)(void *routine, void *argument);

RuntimeCode rt_event_handler(const RuntimeObject *object, uint32_t index)
{
    if (!object || index >= object->cls->eventCount)
        return nullptr;
    return object->cls->events[index].handler;
}

// The exception helper calls a routine that takes one pointer; a handler
// takes its object. The helper is handed a trampoline of its own routine type
// and a record of the handler and its object, so that each function is called
// through its own type.
typedef struct HandlerCall {
    RuntimeInstanceHook handler;
    RuntimeObject *object;
} HandlerCall;

static void call_recorded_handler(void *record)
{
    const HandlerCall *call = (const HandlerCall *)record;
    call->handler(call->object);
}

// Through the helper, an exception comes back as a result; it is made pending
// again, as a handler called directly would have left it.
void rt_call_handler(RuntimeCode handler, RuntimeObject *object)
{
    void *helper = rt_exception_helper();
    HandlerCall call = {(RuntimeInstanceHook)handler, object};

    if (helper) {
        // A nil handler stays nil for the helper, which raises for it.
        RuntimeObject *exception = ((ExceptionHelper)helper)(
            handler ? (void *)call_recorded_handler : nullptr, &call);
        if (exception) {
            rt_raise(exception);
            rt_unlock_object(exception);
        }
        return;
    }
    call.handler(object);
}

// A handler bound to one object with a delegate stands in the record's bound
// delegate; the class's own handler comes first. Either runs only when the
// object's class wants the event; an exception that the question raises is
// left pending, as one that the handler raises would be.
void rt_raise_event(RuntimeObject *object, uint32_t index)
{
    RuntimeCode handler = rt_event_handler(object, index);
    RuntimeObject *bound = nullptr;
    RuntimeDelegate *delegate = nullptr;

    if (handler) {
        if (rt_event_is_wanted(object, index))
            rt_call_handler(handler, object);
        return;
    }
    if (!object || index >= object->cls->eventCount)
        return;
    bound = object->cls->events[index].boundDelegate;
    if (!bound || !rt_is_a(bound, rt_class_delegate()))
        return;
    if (!rt_event_is_wanted(object, index))
        return;
    delegate = (RuntimeDelegate *)bound;
    rt_lock_object(bound);
    if (delegate->flag)
        ((void (*)(RuntimeObject *, RuntimeObject *))delegate->wrapped)(delegate->bound, object);
    else if (delegate->wrapped)
        ((void (*)(RuntimeObject *))delegate->wrapped)(object);
    RuntimeObject *exception = rt_take_exception();
    rt_unlock_object(bound);
    rt_restore_exception(exception);
}

uint8_t rt_application_event_is_plain(uint32_t eventIndex, const char *operation)
{
    switch (eventIndex) {
    case APPLICATION_EVENT_Activate:
    case APPLICATION_EVENT_AppearanceChanged:
    case APPLICATION_EVENT_Close:
    case APPLICATION_EVENT_Deactivate:
    case APPLICATION_EVENT_EnableMenuItems:
    case APPLICATION_EVENT_NewDocument:
    case APPLICATION_EVENT_Open:
        return 1;
    default:
        rt_raise_format(rt_class_runtime_exception(),
                        "%s: event %u of Application is not one that takes no argument",
                        operation, eventIndex);
        return 0;
    }
}

extern "C" FRAMEWORK_API void Application_RaiseEvent(RuntimeObject *self, uint32_t eventIndex)
{
    if (rt_probe("Application.RaiseEvent", 1, 0, self, eventIndex) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(self);
    if (!rt_application_enter(self, "Application.RaiseEvent"))
        goto failure;
    if (!rt_application_event_is_plain(eventIndex, "Application.RaiseEvent"))
        goto failure;
    rt_raise_event(self, eventIndex);
    if (rt_current_exception())
        goto failure;
    rt_unlock_object(self);
    return;

failure:
    rt_leave(self);
}
