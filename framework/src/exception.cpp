// The pending exception: one slot, set by raising and cleared by taking.
// Raising never unwinds; every routine tests the slot after each call.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "internal.h"

static RuntimeObject *pending = nullptr;

RuntimeObject *rt_current_exception(void)
{
    return pending;
}

RuntimeObject *rt_take_exception(void)
{
    RuntimeObject *exception = pending;
    pending = nullptr;
    return exception;
}

// The new exception is stored before the old one is released: the release
// may run a finaliser, which must find the slot already in its final state.
void rt_raise(RuntimeObject *exception)
{
    RuntimeObject *old = pending;
    if (!exception)
        return;
    rt_lock_object(exception);
    pending = exception;
    rt_unlock_object(old);
}

void rt_restore_exception(RuntimeObject *saved)
{
    RuntimeObject *raised = nullptr;
    if (!saved)
        return;
    raised = pending;
    pending = saved;
    rt_unlock_object(raised);
}

void rt_keep_first_exception(RuntimeObject **first)
{
    RuntimeObject *raised = rt_take_exception();
    if (*first)
        rt_unlock_object(raised);
    else
        *first = raised;
}

void rt_raise_new(ClassTable *cls, const char *message)
{
    RuntimeObject *exception = rt_new_exception(cls, message);
    if (!exception)
        return; // the reason it could not be made is pending instead
    rt_raise(exception);
    rt_unlock_object(exception);
}

// The message is made on the heap, whole: it may name long paths, and the
// start-up path may run on a small stack.
void rt_raise_vformat(ClassTable *cls, const char *format, va_list args)
{
    char *message = nullptr;

    if (vasprintf(&message, format, args) < 0) {
        rt_raise_out_of_memory();
        return;
    }
    rt_raise_new(cls, message);
    free(message);
}

void rt_raise_format(ClassTable *cls, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    rt_raise_vformat(cls, format, args);
    va_end(args);
}

void rt_raise_nil(void)
{
    rt_raise_new(rt_class_nil_object_exception(), "a nil object was used");
}

void rt_exception_reset(void)
{
    rt_unlock_object(rt_take_exception());
}

// The whole message, however long, in one line and, where memory allows,
// one write.
void rt_report_exception(const RuntimeObject *exception)
{
    const char *program = program_invocation_short_name ? program_invocation_short_name : "";
    const char *name = exception && exception->cls->name ? exception->cls->name : "Object";
    const RuntimeString *message = rt_exception_message(exception);
    const RtLinePiece pieces[] = {
        {program, strlen(program)},
        {": unhandled ", 12},
        {name, strlen(name)},
        {": ", 2},
        {message->bytes, message->length},
    };
    rt_write_error_line(pieces, sizeof pieces / sizeof pieces[0], 1);
}

extern "C" {

FRAMEWORK_API RuntimeObject *RuntimeGetCurrentException(void)
{
    rt_probe("RuntimeGetCurrentException", 0, 1);
    return pending;
}

FRAMEWORK_API RuntimeObject *RuntimeTakeCurrentException(void)
{
    rt_probe("RuntimeTakeCurrentException", 0, 1);
    return rt_take_exception();
}

FRAMEWORK_API void RuntimeReraiseException(RuntimeObject *exception)
{
    rt_probe("RuntimeReraiseException", 0, 0, exception);
    rt_raise(exception);
}

FRAMEWORK_API void RaiseNilObjectException(void)
{
    rt_probe("RaiseNilObjectException", 0, 0);
    rt_raise_nil();
}

FRAMEWORK_API void RuntimeRaiseNewException(ClassTable *cls, const char *message)
{
    if (rt_probe("RuntimeRaiseNewException", 1, 0, cls, message) != RUNTIME_PROBE_PASS)
        return;
    rt_raise_new(cls, message);
}

} // extern "C"
