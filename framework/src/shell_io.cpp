/*
 * Shell's other operations. A synchronous shell captures nothing and its
 * command has ended when Execute returns, so there is little for them to do;
 * each still says so plainly when it cannot do what is asked.
 */
#include "framework/plugin.h"
#include "shell_internal.h"

RuntimeString *Shell_ReadAll(RuntimeObject *self)
{
    ShellFields *fields = nullptr;
    RuntimeString *result = nullptr;

    if (rt_probe("Shell.ReadAll", 1, 0, self) == RUNTIME_PROBE_RAISE)
        return nullptr;
    rt_lock_object(self);
    rt_stack_check();
    if (rt_current_exception())
        goto done;
    fields = shell_checked_fields(self, "ReadAll");
    if (!fields)
        goto done;
    if (fields->result) {
        rt_lock_string(fields->result);
        result = fields->result;
    } else {
        result = rt_new_string("", 0);
    }
done:
    rt_leave(self);
    if (rt_current_exception()) {
        rt_unlock_string(result);
        result = nullptr;
    }
    return result;
}

static void shell_write(RuntimeObject *self, RuntimeString *text, const char *operation,
                        const char *probeName)
{
    ShellFields *fields = nullptr;

    if (rt_probe(probeName, 1, 0, self, text) == RUNTIME_PROBE_RAISE)
        return;
    rt_lock_object(self);
    rt_lock_string(text);
    rt_stack_check();
    if (rt_current_exception())
        goto done;
    fields = shell_checked_fields(self, operation);
    if (!fields)
        goto done;
    if (!fields->isRunning)
        rt_raise_new(ShellNotRunningException_Lookup(),
                     "The shell is not running: there is no command to write to");
    else
        rt_raise_new(ShellNotAvailableException_Lookup(),
                     "A synchronous shell takes no input: its command reads the application's "
                     "own standard input");
done:
    rt_leave(self, text);
}

void Shell_Write(RuntimeObject *self, RuntimeString *text)
{
    shell_write(self, text, "Write", "Shell.Write");
}

void Shell_WriteLine(RuntimeObject *self, RuntimeString *text)
{
    shell_write(self, text, "WriteLine", "Shell.WriteLine");
}

/* The frame and the checks alone: there is nothing to close or poll. */
static void shell_nothing_to_do(RuntimeObject *self, const char *operation, const char *probeName)
{
    if (rt_probe(probeName, 1, 0, self) == RUNTIME_PROBE_RAISE)
        return;
    rt_lock_object(self);
    rt_stack_check();
    if (!rt_current_exception())
        shell_checked_fields(self, operation);
    rt_leave(self);
}

void Shell_Close(RuntimeObject *self)
{
    shell_nothing_to_do(self, "Close", "Shell.Close");
}

void Shell_Poll(RuntimeObject *self)
{
    shell_nothing_to_do(self, "Poll", "Shell.Poll");
}
