// The runtime's life cycle: start, the initialiser tables, the finalisers and
// the exit status. A process may run several whole life cycles; class tables
// outlive them, everything else belongs to one run.
#include <stdlib.h>

#include "internal.h"

// The framework's initialiser table (in this library) and the program's (in
// the executable). The linker defines the bounds of a section whose name is
// an identifier. The program's are weak: an executable with no initialisers
// has no such section, and both stay nil. An executable that has one exports
// the bounds because this library refers to them.
extern "C" {
extern const FrameworkInitializer __start_framework_initializers[]
    __attribute__((visibility("hidden")));
extern const FrameworkInitializer __stop_framework_initializers[]
    __attribute__((visibility("hidden")));
extern const RuntimeRoutine __start_runtime_initializers[]
    __attribute__((weak, visibility("default")));
extern const RuntimeRoutine __stop_runtime_initializers[]
    __attribute__((weak, visibility("default")));
}

static uint8_t initializers_done = 0;

// The framework's entries in the order of their names compared without
// regard to case, an underscore before the letters. Sorted once per process.
static const FrameworkInitializer **sorted_entries = nullptr;
static size_t sorted_count = 0;

// An insertion sort: a few dozen entries, nearly in order already.
static void sort_framework_entries(void)
{
    size_t count = (size_t)(__stop_framework_initializers - __start_framework_initializers);
    sorted_entries = (const FrameworkInitializer **)malloc((count ? count : 1) * sizeof *sorted_entries);
    if (!sorted_entries)
        rt_fatal("cannot allocate the framework's initialiser order");
    for (size_t i = 0; i < count; i++) {
        const FrameworkInitializer *entry = &__start_framework_initializers[i];
        size_t j = i;
        for (; j > 0 && rt_compare_names(sorted_entries[j - 1]->name, entry->name) > 0; j--)
            sorted_entries[j] = sorted_entries[j - 1];
        sorted_entries[j] = entry;
    }
    sorted_count = count;
}

// ---- finalisation work ---------------------------------------------------

static void (**finalizers)(void) = nullptr;
static uint32_t finalizer_count = 0;
static uint32_t finalizer_capacity = 0;

void rt_at_finalize(void (*routine)(void))
{
    if (!rt_reserve_one(&finalizers, &finalizer_capacity, finalizer_count))
        return;
    finalizers[finalizer_count++] = routine;
}

// Each routine runs with the pending slot clear; the first exception that
// one raises stays pending.
static void run_finalization_work(void)
{
    RuntimeObject *first = rt_take_exception();
    while (finalizer_count > 0) {
        void (*routine)(void) = finalizers[--finalizer_count];
        routine();
        rt_keep_first_exception(&first);
    }
    if (first) {
        rt_raise(first);
        rt_unlock_object(first);
    }
}

// Drops whatever a run holds: a run that was never finalised leaves nothing
// behind for the next, and its finalisation work still runs.
static void reset_run_state(void)
{
    rt_application_reset();
    run_finalization_work();
    rt_event_loop_reset();
    rt_startup_reset();
    rt_color_picker_reset();
}

extern "C" {

FRAMEWORK_API void RuntimeInit(void)
{
    rt_probe("RuntimeInit", 0, 0);
    reset_run_state();
    rt_exception_reset();
    initializers_done = 0;
    // Out of memory must be reportable from the first allocation on.
    rt_class_out_of_memory_exception();
}

FRAMEWORK_API void RuntimePerformInitializers(void)
{
    if (rt_probe("RuntimePerformInitializers", 1, 0) != RUNTIME_PROBE_PASS)
        return;
    if (initializers_done)
        return;
    initializers_done = 1;
    if (!sorted_entries)
        sort_framework_entries();
    for (size_t i = 0; i < sorted_count; i++)
        if (sorted_entries[i]->routine)
            sorted_entries[i]->routine();
    if (__start_runtime_initializers && __stop_runtime_initializers)
        for (const RuntimeRoutine *entry = __start_runtime_initializers;
             entry < __stop_runtime_initializers; entry++)
            if (*entry)
                (*entry)();
}

// The application object goes first: its finaliser may still need what the
// finalisation work takes down (a plug-in, for one).
FRAMEWORK_API void RuntimePerformFinalizers(void)
{
    RuntimeObject *saved = nullptr;

    if (rt_probe("RuntimePerformFinalizers", 1, 0) != RUNTIME_PROBE_PASS)
        return;
    saved = rt_take_exception();
    rt_application_reset();
    run_finalization_work();
    rt_restore_exception(saved);
}

FRAMEWORK_API int32_t RuntimeExit(void)
{
    RuntimeObject *exception = nullptr;
    int32_t status = 0;

    rt_probe("RuntimeExit", 0, 0);
    // What the run still holds is released first: a finaliser that fails
    // there fails the run.
    rt_application_reset();
    run_finalization_work();
    rt_event_queue_clear();
    status = rt_exit_status();
    exception = rt_take_exception();
    if (exception) {
        rt_report_exception(exception);
        status = 1;
        rt_unlock_object(exception);
        // A finaliser of the exception itself may raise: nothing is left to
        // report it to, so the failure already counted stands for it.
        rt_exception_reset();
    }
    reset_run_state();
    return status;
}

} // extern "C"
