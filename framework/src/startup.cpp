// The start-up calls that a program makes before it enters the event loop:
// the exception helper, the build version, the runtime's external classes
// and the framework's initialisation.
#include "framework/application.h"
#include "internal.h"
#include "introspection_internal.h"

typedef RuntimeObject *(*ExceptionHelper)(void *routine, void *argument);
// What the helper calls: a routine of one pointer, called through this type
// alone. A routine of another type comes wrapped in one of this type (an
// event handler: rt_call_handler).
typedef void (*HelperRoutine)(void *argument);

static void *exception_helper = nullptr;
static double build_version = 0;
static uint8_t framework_initialized = 0;

void rt_startup_reset(void)
{
    exception_helper = nullptr;
    build_version = 0;
    framework_initialized = 0;
}

double rt_build_version(void)
{
    return build_version;
}

uint8_t rt_framework_initialized(void)
{
    return framework_initialized;
}

// The framework's own helper is called without passing through its entry
// point, which records the calls that a program makes.
static RuntimeObject *call_with_exception_handling(void *routine, void *argument);

void *rt_exception_helper(void)
{
    if (exception_helper == (void *)_CallFunctionWithExceptionHandling)
        return (void *)call_with_exception_handling;
    return exception_helper;
}

static RuntimeObject *call_with_exception_handling(void *routine, void *argument)
{
    RuntimeObject *exception = nullptr;

    rt_stack_check();
    if (rt_current_exception())
        return nullptr;
    if (!routine) {
        rt_raise_nil();
        return nullptr;
    }
    ((HelperRoutine)routine)(argument);
    exception = rt_take_exception();
    if (exception && !rt_is_a(exception, rt_class_runtime_exception())) {
        // Not an exception of the runtime's: it is not ours to hand back.
        rt_raise(exception);
        rt_unlock_object(exception);
        return nullptr;
    }
    return exception;
}

static void set_build_version(double version)
{
    build_version = version;
    // Every comparison with NaN is false: test for it on its own.
    if (version != version || version > FRAMEWORK_VERSION)
        rt_raise_format(rt_class_runtime_exception(),
                        "this program was built against framework version %.3f, which is newer "
                        "than this framework (version %.3f)",
                        version, (double)FRAMEWORK_VERSION);
}

// The classes that the runtime itself creates must exist before anything
// can fail. There is no MessageDialog on this platform: an unhandled
// exception is reported on standard error.
static void look_up_external_classes(void)
{
    for (uint32_t kind = VARIANT_KIND_BOOLEAN; kind <= VARIANT_KIND_PTR; kind++)
        intro_variant_class(kind);
    rt_class_runtime_exception();
    rt_class_nil_object_exception();
    rt_class_stack_overflow_exception();
    rt_class_out_of_memory_exception();
    rt_class_delegate();
    rt_class_weak_ref();
}

// Each of them must be registered under its own name: a class that cannot be
// found by name means a broken framework library.
static void init_external_classes(void)
{
    static const char *const names[] = {"RuntimeException", "NilObjectException",
                                        "StackOverflowException", "OutOfMemoryException",
                                        "Delegate", "WeakRef", "VariantBoolean",
                                        "VariantInt64", "VariantDouble", "VariantText",
                                        "VariantObject", "VariantPtr"};
    rt_stack_check();
    if (rt_current_exception())
        return;
    for (const char *name : names)
        if (!rt_lookup_class(name)) {
            rt_raise_format(rt_class_runtime_exception(),
                            "the framework's class %s is missing", name);
            return;
        }
}

// The framework's own initialisation: the class tables that the event loop
// needs, then the program's late start-up hook.
static void run_framework_initialization(void *lateStartup)
{
    rt_stack_check();
    if (rt_current_exception())
        return;
    rt_class_application();
    rt_class_pollable();
    framework_initialized = 1;
    if (lateStartup)
        ((RuntimeRoutine)lateStartup)();
}

extern "C" {

FRAMEWORK_API RuntimeObject *_CallFunctionWithExceptionHandling(void *routine, void *argument)
{
    if (rt_probe("_CallFunctionWithExceptionHandling", 1, 1, routine, argument) !=
        RUNTIME_PROBE_PASS)
        return nullptr;
    return call_with_exception_handling(routine, argument);
}

FRAMEWORK_API void _RuntimeSetExceptionHelper(void *helper)
{
    rt_probe("_RuntimeSetExceptionHelper", 0, 0, helper);
    exception_helper = helper;
}

FRAMEWORK_API void RuntimeSetBuildVersion(double version)
{
    if (rt_probe("RuntimeSetBuildVersion", 1, 0, version) != RUNTIME_PROBE_PASS)
        return;
    set_build_version(version);
}

FRAMEWORK_API double RuntimeBuildVersion(void)
{
    rt_probe("RuntimeBuildVersion", 0, 0);
    return build_version;
}

FRAMEWORK_API void _RuntimeInitExternalClasses(void)
{
    if (rt_probe("_RuntimeInitExternalClasses", 1, 0) != RUNTIME_PROBE_PASS)
        return;
    rt_stack_check();
    if (rt_current_exception())
        return;
    look_up_external_classes();
    init_external_classes();
}

FRAMEWORK_API void _RunFrameworkInitialization(void *lateStartup)
{
    if (rt_probe("_RunFrameworkInitialization", 1, 0, lateStartup) != RUNTIME_PROBE_PASS)
        return;
    run_framework_initialization(lateStartup);
}

} // extern "C"
