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

#include <stdarg.h>

#include "framework/probe.h"
#include "framework/runtime.h"

#ifdef __cplusplus
#include <stdlib.h>

#include <type_traits>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define RT_HIDDEN __attribute__((visibility("hidden")))
#define RT_UNLIKELY(x) __builtin_expect(!!(x), 0)

/* The two ends of the process for what no caller could handle. Both write
 * one line, "<program>: fatal: <message>", on standard error (through
 * rt_write_error_line, without the heap; a message is cut at 191 bytes) and
 * never return.
 *
 * rt_fatal: the outside world refused what the framework cannot go on
 * without, memory: for the class-table arena, a virtual or attribute table,
 * the initialiser order, the prepared out-of-memory exception, the probe's
 * log, or any allocation before that exception exists. Ends the process with
 * status 1, the status of every failure of the launcher, through _exit: no
 * atexit handler, library destructor or buffer flush runs on the way out, so
 * the end runs no framework or program code and cannot hang.
 *
 * rt_invariant_broken: a bug, never the outside world: a reference count
 * released below zero, a constant text released below its image reference,
 * an object kept by its finaliser or by a failed initialiser, a record
 * offset or count that no table can have, an unknown variant kind, too many
 * kinds of loop work. Aborts, so that the fault can be examined where it
 * happened (a core file where the system keeps them). */
RT_HIDDEN void rt_fatal(const char *format, ...) __attribute__((noreturn, format(printf, 1, 2)));
RT_HIDDEN void rt_invariant_broken(const char *format, ...)
    __attribute__((noreturn, format(printf, 1, 2)));

/* A part of a line on standard error: `length` bytes, which may hold any byte. */
typedef struct RtLinePiece {
    const char *bytes;
    size_t length;
} RtLinePiece;
/* Writes the pieces in order, then a newline, as one line on standard error.
 * The pieces are read as one stream, so a character may begin in one piece
 * and end in the next. Control bytes (0x00-0x1F, 0x7F) are escaped as \n,
 * \t, \r or \xNN (two lower-case hex digits) and the backslash as \\, so
 * that nothing in the texts can split the line or pass for an escape. UTF-8
 * characters from U+00A0 stay as they are; the C1 controls (U+0080-U+009F,
 * which some terminals obey) and every byte that is not part of well-formed
 * UTF-8 (a stray continuation byte, a cut sequence, an overlong form, a
 * surrogate, a code point above U+10FFFF) show as \xNN, byte by byte. With
 * `useHeap`, the line goes in one write from a heap buffer when one can be
 * had; otherwise, and when it cannot, it goes in writes of at most 256 bytes
 * from the stack, never cutting an escape or a character in two. Nothing is
 * cut short. SIGPIPE stays blocked while it writes, so a standard error that
 * nobody reads fails the write instead of ending the process; the caller's
 * signal mask, dispositions and pending signals are as they were, and so is
 * errno. */
RT_HIDDEN void rt_write_error_line(const RtLinePiece *pieces, uint32_t count, uint8_t useHeap);

/* objects and texts */
RT_HIDDEN void rt_lock_object(RuntimeObject *object);
RT_HIDDEN void rt_unlock_object(RuntimeObject *object);
RT_HIDDEN void rt_lock_string(RuntimeString *text);
RT_HIDDEN void rt_unlock_string(RuntimeString *text);
RT_HIDDEN RuntimeObject *rt_new_object(ClassTable *cls);
RT_HIDDEN RuntimeString *rt_new_string(const char *bytes, uint32_t length);
RT_HIDDEN RuntimeString *rt_new_cstring(const char *text); /* from a zero-terminated text */
RT_HIDDEN uint8_t rt_is_a(const RuntimeObject *object, const ClassTable *cls);
/* True when `cls` is `ancestor` or one of its subclasses. */
RT_HIDDEN uint8_t rt_class_inherits(const ClassTable *cls, const ClassTable *ancestor);
/* StringToCString and RuntimeUnlockCString without the probe. */
RT_HIDDEN const char *rt_string_to_cstring(RuntimeString *text);
RT_HIDDEN void rt_unlock_cstring(const char *cstring);
/* The constant empty text. */
extern RT_HIDDEN RuntimeString rt_empty_string;
/* Orders two identifiers (class, event and initialiser names) without regard
 * to the case of ASCII letters, as strcasecmp does in the C locale: <0, 0 or
 * >0. The framework's own, since the first call of a C library function costs
 * the dynamic linker a symbol lookup at every start, and since a locale-aware
 * comparison would bring its tables into memory for nothing. */
static inline int rt_compare_names(const char *a, const char *b)
{
    const unsigned char *x = (const unsigned char *)a;
    const unsigned char *y = (const unsigned char *)b;
    for (;; x++, y++) {
        int cx = *x >= 'A' && *x <= 'Z' ? *x + ('a' - 'A') : *x;
        int cy = *y >= 'A' && *y <= 'Z' ? *y + ('a' - 'A') : *y;
        if (cx != cy || !cx)
            return cx - cy;
    }
}

/* Weak references: a slot that the runtime clears when its object dies,
 * before the object's finalisers run. Owned by whoever made it. */
RT_HIDDEN RuntimeWeakRef *rt_new_weak_ref(RuntimeObject *object);
RT_HIDDEN RuntimeObject *rt_weak_ref_value(const RuntimeWeakRef *ref); /* borrowed, nil once dead */
RT_HIDDEN void rt_free_weak_ref(RuntimeWeakRef *ref);
RT_HIDDEN void rt_clear_weak_refs(RuntimeObject *object);

/* the pending exception */
RT_HIDDEN RuntimeObject *rt_current_exception(void);
RT_HIDDEN RuntimeObject *rt_take_exception(void);
RT_HIDDEN void rt_raise(RuntimeObject *exception); /* takes its own reference */
RT_HIDDEN void rt_raise_new(ClassTable *cls, const char *message);
RT_HIDDEN void rt_raise_nil(void);
RT_HIDDEN void rt_stack_check(void);
/* Raises a new exception of `cls` with a printf-style message, made whole
 * on the heap (the out-of-memory exception pending when it cannot be). */
RT_HIDDEN void rt_raise_format(ClassTable *cls, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
RT_HIDDEN void rt_raise_vformat(ClassTable *cls, const char *format, va_list args)
    __attribute__((format(printf, 2, 0)));
/* Leaves the preallocated out-of-memory exception pending: needs no memory. */
RT_HIDDEN void rt_raise_out_of_memory(void);
RT_HIDDEN RuntimeObject *rt_new_exception(ClassTable *cls, const char *message);
RT_HIDDEN RuntimeString *rt_exception_message(const RuntimeObject *exception); /* borrowed */
/* Work that the runtime does on its own behalf (finalisers, initialisers)
 * runs with the pending slot clear: `saved = rt_take_exception()` before it,
 * `rt_restore_exception(saved)` after it. Restoring makes `saved` (owned, or
 * nil) pending again; an exception raised in between is dropped in favour of
 * the earlier one. With nil saved, whatever was raised in between stays. */
RT_HIDDEN void rt_restore_exception(RuntimeObject *saved);
/* For a series of calls that each run with the pending slot clear, after
 * each one: takes what it raised, and keeps it in `*first` (owned) when no
 * earlier call raised one, or else drops it. */
RT_HIDDEN void rt_keep_first_exception(RuntimeObject **first);
/* Prints "<program>: unhandled <Class>: <message>" on standard error, as one
 * line however the texts read (rt_write_error_line, with the heap), the
 * message whole. */
RT_HIDDEN void rt_report_exception(const RuntimeObject *exception);

/* The runtime's own classes, built on first use (no probe record). */
RT_HIDDEN ClassTable *rt_class_runtime_exception(void);
RT_HIDDEN ClassTable *rt_class_nil_object_exception(void);
RT_HIDDEN ClassTable *rt_class_stack_overflow_exception(void);
RT_HIDDEN ClassTable *rt_class_out_of_memory_exception(void);
RT_HIDDEN ClassTable *rt_class_delegate(void);
RT_HIDDEN ClassTable *rt_class_weak_ref(void);
RT_HIDDEN ClassTable *rt_class_pollable(void);
RT_HIDDEN ClassTable *rt_class_application(void);
/* Builds into `*slot`, unless it holds a table already, a subclass of
 * RuntimeException that adds nothing but its name. */
RT_HIDDEN void rt_build_exception_subclass(ClassTable **slot, const char *name);

/* class tables */
RT_HIDDEN ClassTable *rt_new_class(ClassTable *superclass, uint32_t methodCount,
                                   uint32_t interfaceCount, uint32_t eventCount,
                                   uint32_t extraCount, uint32_t propertyCount,
                                   int32_t attributeCount);
RT_HIDDEN RuntimeCode *rt_new_vtable(uint32_t count);
/* Builds into `*slot`, unless it holds a table already, a root class with no
 * records: a name, the size of its fields and its finaliser (nil for none). */
RT_HIDDEN void rt_build_plain_class(ClassTable **slot, const char *name, uint32_t instanceSize,
                                    RuntimeInstanceHook instanceExit);
RT_HIDDEN AttributeRecord *rt_allocate_attribute_table(MethodRecord *methods, uint32_t byteOffset,
                                                      uint32_t count);
RT_HIDDEN ClassTable *rt_lookup_class(const char *name);
/* The method table of the object's class for `interfaceClass` (searching the
 * superclasses too), or nil when the class does not carry the interface. */
RT_HIDDEN const InterfaceRecord *rt_find_interface(const ClassTable *cls,
                                                   const ClassTable *interfaceClass);

/* Events. The handler of event `index` in the object's class, or nil. */
RT_HIDDEN RuntimeCode rt_event_handler(const RuntimeObject *object, uint32_t index);
/* Calls a handler that takes only the object, through the installed exception
 * helper when there is one; an exception it raises is left pending. */
RT_HIDDEN void rt_call_handler(RuntimeCode handler, RuntimeObject *object);
/* Raises an event that takes no argument: nothing when there is no handler,
 * nor when the object's class answers that it does not want the event
 * (rt_event_is_wanted). */
RT_HIDDEN void rt_raise_event(RuntimeObject *object, uint32_t index);
/* Whether the event at `index` is to be raised on the object: the answer of
 * its class's own method record "IsEventImplemented" ("%b%s"), called through
 * the record's invoker with the event's name; True when the class has no such
 * record. Asked only when there is something to raise. False, with the
 * exception pending, when the question fails. */
RT_HIDDEN uint8_t rt_event_is_wanted(RuntimeObject *object, uint32_t index);

/* Start-up and the event loop. */
RT_HIDDEN void *rt_exception_helper(void);
RT_HIDDEN double rt_build_version(void);
RT_HIDDEN RuntimeObject *rt_application_object(void); /* borrowed, or nil */
RT_HIDDEN void rt_unhandled_exception(RuntimeObject *exception);
/* Hands the pending exception, if any, to rt_unhandled_exception; an
 * exception that the handling raises of its own stays pending. True when
 * nothing is pending afterwards. */
RT_HIDDEN uint8_t rt_settle_exception(void);
RT_HIDDEN void rt_request_quit(int64_t exitCode);
/* Marks the run as failed (exit status 1) and asks the loop to end. */
RT_HIDDEN void rt_mark_failed(void);
RT_HIDDEN uint8_t rt_framework_initialized(void);
/* Calls the Poll method of an object that carries the interface "_Pollable". */
RT_HIDDEN void rt_poll_object(RuntimeObject *object);
RT_HIDDEN uint8_t rt_quit_requested(void);
RT_HIDDEN uint8_t rt_loop_running(void);
/* One round of the loop's work: queued events, then the pollable objects.
 * True when it did something. */
RT_HIDDEN uint8_t rt_loop_work_once(void);
/* Waits, unless Quit was asked or events are queued: one polling interval at
 * most when there are pollable objects, else until a handled signal has run
 * (nothing else can end it: see event_loop.cpp). */
RT_HIDDEN void rt_loop_idle_wait(void);
/* Adds work to every round of the loop, after the queued events and before
 * the pollable objects, for the life of the process (a module's builder
 * registers it once): `work` returns true when it did something; an
 * exception it leaves pending goes to the unhandled-exception handling.
 * Adding the same routine twice keeps it once. */
RT_HIDDEN void rt_loop_add_work(uint8_t (*work)(void));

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
/* A release releases first and raises after: the injection that it was
 * chosen for is kept by the call itself (a finaliser that the release runs
 * may make releases of its own), which raises it with
 * rt_probe_raise_injected() once it has released. */
typedef struct RuntimeProbeDeferred {
    int mode;       /* RuntimeProbeMode: on RAISE nothing is pending yet */
    uint32_t index; /* the call's log index */
    const char *name;
} RuntimeProbeDeferred;
RT_HIDDEN RuntimeProbeDeferred rt_probe_enter_deferred(const char *name, uint8_t canFail,
                                                       uint8_t returnsObject, uint32_t argCount,
                                                       const uintptr_t *args);
/* Raises the injected failure when the call was chosen to raise. */
RT_HIDDEN void rt_probe_raise_injected(const RuntimeProbeDeferred *call);

/* Per-run state of each module, reset by RuntimeInit and dropped by RuntimeExit. */
RT_HIDDEN void rt_exception_reset(void);
RT_HIDDEN void rt_startup_reset(void);
RT_HIDDEN void rt_event_loop_reset(void);
RT_HIDDEN void rt_event_queue_clear(void); /* releases the queued events' objects */
RT_HIDDEN void rt_color_picker_reset(void);
RT_HIDDEN void rt_application_reset(void); /* drops the framework's application object */
RT_HIDDEN int32_t rt_exit_status(void);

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

/* For a double argument: its bits, as passed. */
static inline uintptr_t rt_probe_arg(double value)
{
    uintptr_t bits;
    static_assert(sizeof bits == sizeof value, "a double is one word");
    __builtin_memcpy(&bits, &value, sizeof bits);
    return bits;
}

/* Records the call while a recording is on and says what it must do:
 *   if (rt_probe("Quit", 1, 0, code) == RUNTIME_PROBE_RAISE) return;
 * The flag test is the only cost when no recording is on. */
template <typename... Args>
static inline int rt_probe(const char *name, uint8_t canFail, uint8_t returnsObject, Args... args)
{
    static_assert(sizeof...(Args) <= RUNTIME_PROBE_MAX_ARGS,
                  "the probe's record has no room for all the arguments of this call");
    if (RT_UNLIKELY(rt_probe_on)) {
        const uintptr_t recorded[] = {0, rt_probe_arg(args)...};
        return rt_probe_enter(name, canFail, returnsObject, (uint32_t)sizeof...(Args), recorded + 1);
    }
    return RUNTIME_PROBE_PASS;
}

/* The way out of a framework routine: releases what it holds, in the order
 * given (objects, texts, and C strings from rt_string_to_cstring; nil does
 * nothing), with the pending exception, if one is, taken before the releases
 * and raised again after them. A release may run a finaliser: it runs with
 * nothing pending, and what it raises gives way to the routine's own
 * exception. With nothing pending before, what a finaliser raises stays.
 *   failure:
 *       rt_leave(self, text);
 */
static inline void rt_release(RuntimeObject *object) { rt_unlock_object(object); }
static inline void rt_release(RuntimeString *text) { rt_unlock_string(text); }
static inline void rt_release(const char *cstring) { rt_unlock_cstring(cstring); }

template <typename... Held> static inline void rt_leave(Held... held)
{
    RuntimeObject *exception = rt_take_exception();
    (rt_release(held), ...);
    rt_raise(exception);
    rt_unlock_object(exception);
}

/* Room for one more item in an array that doubles as it fills, from eight
 * items; false with the out-of-memory exception pending. */
template <typename T>
static inline bool rt_reserve_one(T **items, uint32_t *capacity, uint32_t count)
{
    T *grown = nullptr;
    uint32_t larger = 0;

    if (count < *capacity)
        return true;
    larger = *capacity ? 2 * *capacity : 8;
    grown = *capacity <= UINT32_MAX / 2 ? (T *)realloc((void *)*items, larger * sizeof(T)) : nullptr;
    if (!grown) {
        rt_raise_out_of_memory();
        return false;
    }
    *items = grown;
    *capacity = larger;
    return true;
}

/* rt_probe for a release: see rt_probe_enter_deferred.
 *   RuntimeProbeDeferred call = rt_probe_deferred("RuntimeUnlockObject", 1, 0, object);
 *   ...release...
 *   if (call.mode == RUNTIME_PROBE_RAISE) rt_probe_raise_injected(&call); */
template <typename... Args>
static inline RuntimeProbeDeferred rt_probe_deferred(const char *name, uint8_t canFail,
                                                     uint8_t returnsObject, Args... args)
{
    static_assert(sizeof...(Args) <= RUNTIME_PROBE_MAX_ARGS,
                  "the probe's record has no room for all the arguments of this call");
    if (RT_UNLIKELY(rt_probe_on)) {
        const uintptr_t recorded[] = {0, rt_probe_arg(args)...};
        return rt_probe_enter_deferred(name, canFail, returnsObject, (uint32_t)sizeof...(Args),
                                       recorded + 1);
    }
    return RuntimeProbeDeferred{RUNTIME_PROBE_PASS, 0, name};
}
#endif

#endif
