/*
 * The shell plug-in's own parts: its entries, and the child process that
 * runs a command.
 */
#ifndef SHELL_PLUGIN_H
#define SHELL_PLUGIN_H

#include <stdint.h>

#include "framework/plugin.h"
#include "framework/shell.h"

/* The framework's services, set by PluginMain. */
extern const PluginHostServices *shell_host;

/* Raises ShellNotAvailableException with a printf-style message. */
void shell_not_available(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* The entries. */
void shell_entry_init(RuntimeObject *self);
void shell_entry_execute(RuntimeObject *self, RuntimeString *command);
void shell_entry_exit(RuntimeObject *self);

/* Runs `command` with `shellPath` -c and waits for it: PID and IsRunning
 * while it runs, then ExitCode; ErrorCode and ShellNotAvailableException
 * when the shell cannot be started or waited for. */
void shell_run_synchronous(ShellFields *fields, const char *shellPath, const char *command);

/* ExitCode from a wait status: the exit status, or 128 + the signal number
 * for a command killed by a signal. */
int64_t shell_exit_code(int status);

#endif
