/*
 * Shell.Execute in its two forms: the command goes to the shell plug-in's
 * entry "Shell.Execute(command as String)".
 */
#include <stdlib.h>
#include <string.h>

#include "plugin_entries.h"
#include "shell_internal.h"

/* Hands `command` to the plug-in; the caller holds both references. */
static void shell_run(RuntimeObject *self, RuntimeString *command)
{
    // The fields are checked first, so a nil or non-Shell self raises before a missing plug-in is
    // reported.
    ShellFields *fields = shell_checked_fields(self, "Execute");
    ShellPluginExecute execute = (ShellPluginExecute)plugin_entry(PLUGIN_ENTRY_SHELL_EXECUTE);

    if (!fields)
        return;
    if (!execute) {
        rt_raise_new(ShellNotAvailableException_Lookup(),
                     SHELL_PLUGIN_FILE " is not loaded: Shell.Execute cannot run a command");
        return;
    }
    // Output of an earlier command is no result of this one.
    shell_set_text(&fields->result, nullptr);
    // For the form with parameters, `command` is the joined text that Shell_ExecuteWithParameters
    // releases after this returns.
    execute(self, command);
}

void Shell_Execute(RuntimeObject *self, RuntimeString *command)
{
    // An injected raise returns before anything is locked, so there is nothing for rt_leave to
    // release.
    if (rt_probe("Shell.Execute", 1, 0, self, command) == RUNTIME_PROBE_RAISE)
        return;
    rt_lock_object(self);
    rt_lock_string(command);
    rt_stack_check();
    // A failed stack check leaves its exception pending; then the command is not run, but both
    // references are still released.
    if (rt_current_exception())
        goto done;
    shell_run(self, command);
done:
    rt_leave(self, command);
}

/* `command` + " " + `parameters` as a new text; nil with an exception pending. */
static RuntimeString *shell_join(RuntimeString *command, RuntimeString *parameters)
{
    // A nil text counts as empty: a nil command and nil parameters give a single space, a length
    // of 1.
    const uint32_t commandLength = command ? command->length : 0;
    const uint32_t parametersLength = parameters ? parameters->length : 0;
    // Summed in 64 bits so that two long texts cannot wrap: 4294967295 + 1 + 0 already exceeds a
    // text's 32-bit length and is refused.
    const uint64_t length = (uint64_t)commandLength + 1 + parametersLength;
    char *bytes = nullptr;
    RuntimeString *joined = nullptr;

    if (length > UINT32_MAX) {
        rt_raise_new(rt_class_runtime_exception(),
                     "Shell.Execute: the command and its parameters are longer than a text");
        return nullptr;
    }
    bytes = (char *)malloc(length);
    if (!bytes) {
        rt_raise_out_of_memory();
        return nullptr;
    }
    if (commandLength)
        memcpy(bytes, command->bytes, commandLength);
    // The space is written even when one part is empty: "ls" with nil parameters gives "ls ".
    bytes[commandLength] = ' ';
    if (parametersLength)
        memcpy(bytes + commandLength + 1, parameters->bytes, parametersLength);
    joined = rt_new_string(bytes, (uint32_t)length);
    free(bytes);
    return joined;
}

void Shell_ExecuteWithParameters(RuntimeObject *self, RuntimeString *command,
                                 RuntimeString *parameters)
{
    RuntimeString *joined = nullptr;

    // Both forms log under the same probe name; the log tells them apart only by their argument
    // counts, 2 and 3.
    if (rt_probe("Shell.Execute", 1, 0, self, command, parameters) == RUNTIME_PROBE_RAISE)
        return;
    rt_lock_object(self);
    rt_lock_string(command);
    rt_lock_string(parameters);
    rt_stack_check();
    if (rt_current_exception())
        goto done;
    joined = shell_join(command, parameters);
    if (rt_current_exception())
        goto done;
    shell_run(self, joined);
done:
    // `joined` is still nil when the join was never reached or failed.
    rt_unlock_string(joined);
    rt_leave(self, command, parameters);
}
