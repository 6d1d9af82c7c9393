// The stack check: raises StackOverflowException while enough stack is left
// to raise it and to unwind through the routines' failure exits.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "internal.h"

enum : uintptr_t {
    // Kept free below the deepest check: 64 KiB, but at most a quarter of the
    // stack, since a small stack (ulimit -s 16) would otherwise fail every
    // check once its bounds are known, and the program could not run at all.
    STACK_SAFETY_MARGIN = 64 * 1024,
    // How deep the main thread may go below its first check before its
    // bounds are looked up (at most a quarter of its stack).
    MAIN_THREAD_LAZY_DEPTH = 256 * 1024,
};

enum : uint8_t { BOUNDS_UNKNOWN, BOUNDS_LAZY, BOUNDS_KNOWN };

// Per thread: the lowest address of the stack and the address below which a
// check raises (both 0 while not known: nothing is checked), and for the main
// thread the depth at which to look them up.
static __thread uintptr_t stack_low = 0;
static __thread uintptr_t stack_floor = 0;
static __thread uintptr_t lookup_below = 0;
static __thread uint8_t bounds_state = BOUNDS_UNKNOWN;

static void find_stack_bounds(void)
{
    pthread_attr_t attr;
    void *address = nullptr;
    size_t size = 0;

    bounds_state = BOUNDS_KNOWN;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return;
    if (pthread_attr_getstack(&attr, &address, &size) == 0) {
        stack_low = (uintptr_t)address;
        stack_floor = stack_low + (size / 4 < STACK_SAFETY_MARGIN ? size / 4 : STACK_SAFETY_MARGIN);
    }
    pthread_attr_destroy(&attr);
}

// Another thread's bounds are in its descriptor, but the main thread's come
// from reading /proc/self/maps, which costs more than a whole short run of a
// program. So the main thread looks them up only once it has gone deep:
// until then at least three quarters of its stack limit are left.
static void start_checking(uintptr_t here)
{
    struct rlimit limit;
    if (getpid() == gettid() && getrlimit(RLIMIT_STACK, &limit) == 0 &&
        limit.rlim_cur != RLIM_INFINITY) {
        uintptr_t depth = limit.rlim_cur / 4 < MAIN_THREAD_LAZY_DEPTH ? limit.rlim_cur / 4
                                                                      : MAIN_THREAD_LAZY_DEPTH;
        if (here > depth) {
            lookup_below = here - depth;
            bounds_state = BOUNDS_LAZY;
            return;
        }
    }
    find_stack_bounds();
}

void rt_stack_check(void)
{
    uintptr_t here = (uintptr_t)__builtin_frame_address(0);

    // A pending exception already sends the caller to its failure exit.
    if (rt_current_exception())
        return;
    if (RT_UNLIKELY(bounds_state != BOUNDS_KNOWN)) {
        if (bounds_state == BOUNDS_UNKNOWN)
            start_checking(here);
        if (bounds_state == BOUNDS_LAZY && here < lookup_below)
            find_stack_bounds();
    }
    if (RT_UNLIKELY(here < stack_floor))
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
