// The probe: a bounded log of the calls that a program makes into the
// framework, and the injection of one failure at a chosen call.
#include <stdio.h>
#include <stdlib.h>

#include "internal.h"

enum : uint32_t { PROBE_LOG_CAPACITY = 8192 };

int rt_probe_on = 0;

// Calls past the capacity are counted (so injection still finds its index)
// but not kept.
static RuntimeProbeCall *call_log = nullptr;
static uint32_t calls_seen = 0;

static uint8_t inject_armed = 0;
static uint32_t inject_index = 0;
static RuntimeProbeMode inject_mode = RUNTIME_PROBE_PASS;
static RuntimeObject *injected_exception = nullptr;

static int record(const char *name, uint8_t canFail, uint8_t returnsObject, uint32_t argCount,
                  const uintptr_t *args)
{
    uint32_t index = calls_seen++;
    int mode = RUNTIME_PROBE_PASS;

    // rt_probe does not compile for more; a record cut short would pass
    // for a call that was made with fewer arguments.
    if (argCount > (uint32_t)RUNTIME_PROBE_MAX_ARGS)
        rt_fatal("the probe cannot record the %u arguments of %s", argCount, name);
    if (inject_armed && index == inject_index && canFail) {
        if (inject_mode == RUNTIME_PROBE_RAISE)
            mode = RUNTIME_PROBE_RAISE;
        else if (inject_mode == RUNTIME_PROBE_NIL && returnsObject)
            mode = RUNTIME_PROBE_NIL;
    }
    if (call_log && index < PROBE_LOG_CAPACITY) {
        RuntimeProbeCall *call = &call_log[index];
        call->name = name;
        call->argCount = argCount;
        for (uint32_t i = 0; i < RUNTIME_PROBE_MAX_ARGS; i++)
            call->args[i] = i < argCount ? args[i] : 0;
        call->canFail = canFail;
        call->returnsObject = returnsObject;
        call->injected = mode != RUNTIME_PROBE_PASS;
    }
    return mode;
}

// The injected exception names the call, so that a test's failure message
// says which call was made to fail.
static void raise_injected(uint32_t index, const char *name)
{
    char message[160];
    RuntimeObject *exception = nullptr;

    snprintf(message, sizeof message, "injected failure of call %u (%s)", index, name);
    exception = rt_new_exception(rt_class_runtime_exception(), message);
    if (!exception)
        return; // out of memory is pending instead
    rt_unlock_object(injected_exception);
    injected_exception = exception; // the probe's reference
    rt_raise(exception);
}

int rt_probe_enter(const char *name, uint8_t canFail, uint8_t returnsObject, uint32_t argCount,
                   const uintptr_t *args)
{
    int mode = record(name, canFail, returnsObject, argCount, args);
    if (mode == RUNTIME_PROBE_RAISE)
        raise_injected(calls_seen - 1, name);
    return mode;
}

// The pending raise belongs to the release that was chosen, not to the
// probe: a finaliser that the release runs may make releases of its own.
RuntimeProbeDeferred rt_probe_enter_deferred(const char *name, uint8_t canFail,
                                             uint8_t returnsObject, uint32_t argCount,
                                             const uintptr_t *args)
{
    RuntimeProbeDeferred call = {RUNTIME_PROBE_PASS, calls_seen, name};
    call.mode = record(name, canFail, returnsObject, argCount, args);
    return call;
}

void rt_probe_raise_injected(const RuntimeProbeDeferred *call)
{
    if (call->mode == RUNTIME_PROBE_RAISE)
        raise_injected(call->index, call->name);
}

extern "C" {

FRAMEWORK_API void RuntimeProbeBegin(void)
{
    RuntimeObject *old = injected_exception;

    rt_probe_on = 0;
    if (!call_log) {
        call_log = (RuntimeProbeCall *)calloc(PROBE_LOG_CAPACITY, sizeof(RuntimeProbeCall));
        if (!call_log)
            rt_fatal("cannot allocate the probe's log");
    }
    calls_seen = 0;
    inject_armed = 0;
    injected_exception = nullptr;
    rt_unlock_object(old);
    rt_probe_on = 1;
}

FRAMEWORK_API void RuntimeProbeEnd(void)
{
    rt_probe_on = 0;
}

FRAMEWORK_API uint32_t RuntimeProbeCallCount(void)
{
    return calls_seen < PROBE_LOG_CAPACITY ? calls_seen : PROBE_LOG_CAPACITY;
}

FRAMEWORK_API const RuntimeProbeCall *RuntimeProbeCallAt(uint32_t index)
{
    return call_log && index < RuntimeProbeCallCount() ? &call_log[index] : nullptr;
}

FRAMEWORK_API void RuntimeProbeInject(uint32_t index, RuntimeProbeMode mode)
{
    inject_armed = mode != RUNTIME_PROBE_PASS;
    inject_index = index;
    inject_mode = mode;
}

FRAMEWORK_API RuntimeObject *RuntimeProbeInjectedException(void)
{
    return injected_exception;
}

} // extern "C"
