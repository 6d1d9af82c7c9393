/*
 * Shell's properties: its settings, which a program may change before
 * Execute, and its results, which are read-only. Each is a field of
 * ShellFields; texts are handed out as new references.
 */
#include "shell_internal.h"

// Locks the new text before the old one is released, so storing the text a field already holds
// keeps it alive. For example, a text with a count of 1 goes to 2 and then back to 1. In the
// reverse order it would be freed and then locked. A nil text clears the field and still releases
// the old one.
void shell_set_text(RuntimeString **field, RuntimeString *text)
{
    RuntimeString *old = *field;

    // Store the new text before releasing the old one: they may be the same.
    rt_lock_string(text);
    *field = text;
    rt_unlock_string(old);
}

static ShellFields *fields_of(RuntimeObject *self)
{
    return RUNTIME_FIELDS(self, ShellFields);
}

// Hands the caller a new reference, which the caller must release. A nil field comes back as nil,
// because rt_lock_string ignores nil.
static RuntimeString *get_text(RuntimeString *text)
{
    rt_lock_string(text);
    return text;
}

/* `Mode` is the older name of `ExecuteMode`: both always hold the same value. */
static int64_t get_execute_mode(RuntimeObject *self) { return fields_of(self)->executeMode; }
static int64_t get_mode(RuntimeObject *self) { return fields_of(self)->mode; }
// Both the "ExecuteMode" and "Mode" records use this setter, and it writes both fields, so reading
// either property gives the same value.
static void set_execute_mode(RuntimeObject *self, int64_t mode)
{
    fields_of(self)->executeMode = mode;
    fields_of(self)->mode = mode;
}

static int64_t get_time_out(RuntimeObject *self) { return fields_of(self)->timeOut; }
// The value is stored as given: zero or a negative number is kept unchanged, not rejected.
static void set_time_out(RuntimeObject *self, int64_t milliseconds)
{
    fields_of(self)->timeOut = milliseconds;
}

static RuntimeString *get_arguments(RuntimeObject *self)
{
    return get_text(fields_of(self)->arguments);
}
static void set_arguments(RuntimeObject *self, RuntimeString *text)
{
    shell_set_text(&fields_of(self)->arguments, text);
}

static RuntimeString *get_backend(RuntimeObject *self) { return get_text(fields_of(self)->backend); }
static void set_backend(RuntimeObject *self, RuntimeString *text)
{
    shell_set_text(&fields_of(self)->backend, text);
}

static uint8_t get_canonical(RuntimeObject *self) { return fields_of(self)->canonical; }
// Any nonzero byte is stored as 1, so setting 2 or 255 reads back as 1.
static void set_canonical(RuntimeObject *self, uint8_t canonical)
{
    fields_of(self)->canonical = canonical ? 1 : 0;
}

static RuntimeString *get_result(RuntimeObject *self) { return get_text(fields_of(self)->result); }
static int64_t get_exit_code(RuntimeObject *self) { return fields_of(self)->exitCode; }
static int64_t get_error_code(RuntimeObject *self) { return fields_of(self)->errorCode; }
static int64_t get_pid(RuntimeObject *self) { return fields_of(self)->pid; }
static uint8_t get_is_running(RuntimeObject *self) { return fields_of(self)->isRunning; }

// Each record gives the property's name, its type code, its getter and its setter. A nil setter
// makes the property read-only; here those are the results, from "Result" to "IsRunning".
const PropertyRecord shell_properties[SHELL_PROPERTY_COUNT] = {
    {"ExecuteMode", "i8", (RuntimeCode)get_execute_mode, (RuntimeCode)set_execute_mode, 0},
    {"Mode", "i8", (RuntimeCode)get_mode, (RuntimeCode)set_execute_mode, 0},
    {"TimeOut", "i8", (RuntimeCode)get_time_out, (RuntimeCode)set_time_out, 0},
    {"Arguments", "s", (RuntimeCode)get_arguments, (RuntimeCode)set_arguments, 0},
    {"Backend", "s", (RuntimeCode)get_backend, (RuntimeCode)set_backend, 0},
    {"Canonical", "b", (RuntimeCode)get_canonical, (RuntimeCode)set_canonical, 0},
    {"Result", "s", (RuntimeCode)get_result, nullptr, 0},
    {"ExitCode", "i8", (RuntimeCode)get_exit_code, nullptr, 0},
    {"ErrorCode", "i8", (RuntimeCode)get_error_code, nullptr, 0},
    {"PID", "i8", (RuntimeCode)get_pid, nullptr, 0},
    {"IsRunning", "b", (RuntimeCode)get_is_running, nullptr, 0},
};
