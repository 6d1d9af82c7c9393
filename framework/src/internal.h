/*
 * The runtime's internal interface, for the framework library's own code.
 *
 * The exported entry points of runtime.h (RuntimeLockObject, RuntimeNewObject,
 * ...) record themselves in the probe and may have a failure injected; the
 * framework's own code calls the rt_ forms below instead, so that a recording
 * holds only the calls that a program makes and an injected failure lands
 * where the test put it. Same ownership rules as runtime.h.
 */
#ifndef FRAMEWORK_INTERNAL_H
#define FRAMEWORK_INTERNAL_H

#include "framework/probe.h"
#include "framework/runtime.h"

#ifdef __cplusplus
#include <type_traits>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define RT_HIDDEN __attribute__((visibility("hidden")))
#define RT_UNLIKELY(x) __builtin_expect(!!(x), 0)

/* objects and texts */
RT_HIDDEN void rt_lock_object(RuntimeObject *object);
RT_HIDDEN void rt_unlock_object(RuntimeObject *object);
RT_HIDDEN void rt_lock_string(RuntimeString *text);
RT_HIDDEN void rt_unlock_string(RuntimeString *text);
RT_HIDDEN RuntimeObject *rt_new_object(ClassTable *cls);
RT_HIDDEN RuntimeString *rt_new_string(const char *bytes, uint32_t length);
RT_HIDDEN RuntimeString *rt_new_cstring(const char *text); /* from a zero-terminated text */

/* the pending exception */
RT_HIDDEN RuntimeObject *rt_current_exception(void);
RT_HIDDEN RuntimeObject *rt_take_exception(void);
RT_HIDDEN void rt_raise(RuntimeObject *exception); /* takes its own reference */
RT_HIDDEN void rt_raise_new(ClassTable *cls, const char *message);
RT_HIDDEN void rt_raise_nil(void);
RT_HIDDEN void rt_stack_check(void);

/* class tables */
RT_HIDDEN ClassTable *rt_new_class(ClassTable *superclass, uint32_t methodCount,
                                   uint32_t interfaceCount, uint32_t eventCount,
                                   uint32_t extraCount, uint32_t propertyCount,
                                   int32_t attributeCount);
RT_HIDDEN RuntimeCode *rt_new_vtable(uint32_t count);

/* Work for RuntimePerformFinalizers, run in the reverse order of registration. */
RT_HIDDEN void rt_at_finalize(void (*routine)(void));

/* The framework's own initialiser table: records in the section
 * "framework_initializers", run by RuntimePerformInitializers in the order of
 * their names compared without regard to case (an underscore sorts before the
 * letters), before the program's table. */
typedef struct FrameworkInitializer {
    const char *name;
    RuntimeRoutine routine;
} FrameworkInitializer;

#define FRAMEWORK_INITIALIZER(entry, text, routine)                                          \
    __attribute__((used, section("framework_initializers"))) static const FrameworkInitializer \
        entry = {text, routine}

/* The probe. `rt_probe_on` is the one flag that every entry point tests. */
extern RT_HIDDEN int rt_probe_on;
/* Records a call; returns what the call must do (RuntimeProbeMode). On RAISE
 * the injected exception is already pending. */
RT_HIDDEN int rt_probe_enter(const char *name, uint8_t canFail, uint8_t returnsObject,
                             uint32_t argCount, const uintptr_t *args);

#ifdef __cplusplus
}

/* A probe argument: any integer, pointer or Boolean, as an integer. */
template <typename T> static inline uintptr_t rt_probe_arg(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(value);
    else
        return static_cast<uintptr_t>(value);
}

/* Records the call while a recording is on and says what it must do:
 *   if (rt_probe("Quit", 1, 0, code) == RUNTIME_PROBE_RAISE) return;
 * The flag test is the only cost when no recording is on. */
template <typename... Args>
static inline int rt_probe(const char *name, uint8_t canFail, uint8_t returnsObject, Args... args)
{
    if (RT_UNLIKELY(rt_probe_on)) {
        const uintptr_t recorded[] = {0, rt_probe_arg(args)...};
        return rt_probe_enter(name, canFail, returnsObject, (uint32_t)sizeof...(Args), recorded + 1);
    }
    return RUNTIME_PROBE_PASS;
}
#endif

#endif
