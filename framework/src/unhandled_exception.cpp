// The end of an exception that nothing handled: the application object's
// "UnhandledException" handler may still take it; otherwise it is reported
// in one line on standard error and the run ends as failed.
#include "framework/application.h"
#include "internal.h"

typedef uint8_t (*UnhandledExceptionHandler)(RuntimeObject *self, RuntimeObject *exception);

void rt_unhandled_exception(RuntimeObject *exception)
{
    RuntimeObject *app = nullptr;
    RuntimeObject *raised = nullptr;
    RuntimeCode handler = nullptr;
    uint8_t handled = 0;

    rt_stack_check();
    if (rt_current_exception())
        return;
    if (!exception) {
        rt_raise_nil();
        return;
    }
    rt_lock_object(exception);
    app = rt_application_object();
    rt_lock_object(app);
    handler = rt_event_handler(app, APPLICATION_EVENT_UnhandledException);
    if (handler) {
        uint8_t answer = 0;
        if (rt_event_is_wanted(app, APPLICATION_EVENT_UnhandledException))
            answer = ((UnhandledExceptionHandler)handler)(app, exception);
        // A handler that fails, or a question about the event that fails, has
        // not handled anything; its own exception stays pending for the caller.
        handled = !rt_current_exception() && answer;
    }
    raised = rt_take_exception();
    if (!handled) {
        rt_report_exception(exception);
        rt_mark_failed();
    }
    rt_unlock_object(app);
    rt_unlock_object(exception);
    rt_restore_exception(raised);
}

uint8_t rt_settle_exception(void)
{
    RuntimeObject *exception = rt_take_exception();
    RuntimeObject *raised = nullptr;

    if (!exception)
        return 1;
    rt_unhandled_exception(exception);
    raised = rt_take_exception();
    rt_unlock_object(exception);
    rt_restore_exception(raised);
    return rt_current_exception() == nullptr;
}

extern "C" {

FRAMEWORK_API void _UnhandledException(RuntimeObject *exception)
{
    if (rt_probe("_UnhandledException", 1, 0, exception) != RUNTIME_PROBE_PASS)
        return;
    rt_lock_object(exception);
    rt_stack_check();
    if (rt_current_exception())
        goto failure;
    rt_unhandled_exception(exception);
    if (rt_current_exception())
        goto failure;
    rt_unlock_object(exception);
    return;

failure:
    rt_leave(exception);
}

} // extern "C"
