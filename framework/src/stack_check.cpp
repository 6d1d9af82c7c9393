// The stack check: raises StackOverflowException while enough stack is left
// to raise it and to unwind through the routines' failure exits.
#include <pthread.h>

#include "internal.h"

enum : uintptr_t { STACK_SAFETY_MARGIN = 64 * 1024 };

// The lowest address of the current thread's stack, found once per thread;
// 0 when the thread's bounds cannot be known (then nothing is checked).
static __thread uintptr_t stack_low = 0;
static __thread uint8_t stack_known = 0;

static void find_stack_bounds(void)
{
    pthread_attr_t attr;
    void *address = nullptr;
    size_t size = 0;

    stack_known = 1;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    if (pthread_attr_getstack(&attr, &address, &size) == 0)
        stack_low = (uintptr_t)address;
    pthread_attr_destroy(&attr);
}

void rt_stack_check(void)
{
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);

    // A pending exception already sends the caller to its failure exit.
    if (rt_current_exception())
        return;
    if (RT_UNLIKELY(!stack_known))
        find_stack_bounds();
    if (RT_UNLIKELY(here < stack_low + STACK_SAFETY_MARGIN))
        rt_raise_format(rt_class_stack_overflow_exception(),
                        "stack overflow: %zu bytes of stack left",
                        (size_t)(here > stack_low ? here - stack_low : 0));
}

extern "C" FRAMEWORK_API void RuntimeStackCheck(void)
{
    if (rt_probe("RuntimeStackCheck", 1, 0) != RUNTIME_PROBE_PASS)
        return;
    rt_stack_check();
}
