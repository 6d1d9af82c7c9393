// Which events a class handles, asked by name: from the class registry and
// the event records. Event names compare without regard to case, as the
// language's names do; class names compare exactly, as the registry does.
#include "internal.h"

static const EventRecord *find_event(const ClassTable *cls, const char *eventName)
{
    for (uint32_t i = 0; i < cls->eventCount; i++)
        if (cls->events[i].name && rt_compare_names(cls->events[i].name, eventName) == 0)
            return &cls->events[i];
    return nullptr;
}

// The class named `className` implements the event with a handler of its own.
static uint8_t user_is_event_handled(const char *className, const char *eventName)
{
    const ClassTable *cls = nullptr;
    const EventRecord *record = nullptr;

    if (!className || !eventName) {
        rt_raise_nil();
        return 0;
    }
    cls = rt_lookup_class(className);
    record = cls ? find_event(cls, eventName) : nullptr;
    return record && record->handler;
}

// The object's own class (the named class when there is no object) handles
// the event, with a handler or with a delegate bound in the record.
static uint8_t is_event_handled(const RuntimeObject *object, const char *className,
                                const char *eventName)
{
    const ClassTable *cls = nullptr;
    const EventRecord *record = nullptr;

    if (!eventName || (!object && !className)) {
        rt_raise_nil();
        return 0;
    }
    cls = object ? object->cls : rt_lookup_class(className);
    record = cls ? find_event(cls, eventName) : nullptr;
    return record && (record->handler || record->boundDelegate);
}

extern "C" {

FRAMEWORK_API uint8_t RuntimeUserIsEventHandled(RuntimeObject *object, const char *className,
                                                const char *eventName)
{
    if (rt_probe("RuntimeUserIsEventHandled", 1, 0, object, className, eventName) !=
        RUNTIME_PROBE_PASS)
        return 0;
    return user_is_event_handled(className, eventName);
}

FRAMEWORK_API uint8_t RuntimeIsEventHandled(RuntimeObject *object, const char *className,
                                            const char *eventName)
{
    if (rt_probe("RuntimeIsEventHandled", 1, 0, object, className, eventName) !=
        RUNTIME_PROBE_PASS)
        return 0;
    return is_event_handled(object, className, eventName);
}

FRAMEWORK_API uint8_t _RuntimeIsEventHandled(RuntimeObject *object, RuntimeString *className,
                                             RuntimeString *eventName, uint8_t selector)
{
    const char *classBytes = nullptr;
    const char *eventBytes = nullptr;
    uint8_t answer = 0;
    uint8_t result = 0;

    if (rt_probe("_RuntimeIsEventHandled", 1, 0, object, className, eventName, selector) !=
        RUNTIME_PROBE_PASS)
        return 0;
    rt_lock_object(object);
    rt_lock_string(className);
    rt_lock_string(eventName);
    rt_stack_check();
    if (rt_current_exception())
        goto failure;
    classBytes = rt_string_to_cstring(className);
    if (rt_current_exception())
        goto failure;
    eventBytes = rt_string_to_cstring(eventName);
    if (rt_current_exception())
        goto failure;
    result = selector ? user_is_event_handled(classBytes, eventBytes)
                      : is_event_handled(object, classBytes, eventBytes);
    if (rt_current_exception())
        goto failure;
    answer = result;
    rt_unlock_cstring(classBytes);
    rt_unlock_cstring(eventBytes);
    rt_unlock_object(object);
    rt_unlock_string(className);
    rt_unlock_string(eventName);
    return answer;

failure:
    rt_leave(classBytes, eventBytes, object, className, eventName);
    return 0;
}

} // extern "C"
