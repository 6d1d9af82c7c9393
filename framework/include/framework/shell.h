/*
 * The framework's `Shell` component: runs a command line in the system shell
 * through the shell plug-in "Shell.dylib".
 *
 * A `Shell` is a plain object of the class "Shell" (no superclass). Creating
 * one needs the plug-in: its instance initialiser hands the new object to the
 * plug-in's entry "Shell.__init", and raises ShellNotAvailableException when
 * the plug-in entries have not been resolved (_InitPluginEntrypoints).
 *
 * Only the synchronous mode is available on this platform: `Execute` hands
 * the command unchanged to `/bin/sh -c`, with the application's own standard
 * streams, and returns when the shell has ended. Nothing is captured, so
 * `Result` and `ReadAll` stay empty and the events never fire.
 */
#ifndef FRAMEWORK_SHELL_H
#define FRAMEWORK_SHELL_H

#include "framework/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The shell plug-in's file in the Frameworks folder, and the names of the
 * entries that it exports (see plugin.h). */
#define SHELL_PLUGIN_FILE "Shell.dylib"
#define SHELL_ENTRY_INIT "Shell.__init"
#define SHELL_ENTRY_EXECUTE "Shell.Execute(command as String)"
#define SHELL_ENTRY_EXIT "Shell.__exit"

/* Slots of Shell's virtual table. */
enum ShellSlot {
    SHELL_SLOT_Execute = 0,               /* (self, command) */
    SHELL_SLOT_ExecuteWithParameters = 1, /* (self, command, parameters) */
    SHELL_SLOT_ReadAll = 2,               /* (self) -> text */
    SHELL_SLOT_Write = 3,                 /* (self, text) */
    SHELL_SLOT_WriteLine = 4,             /* (self, text) */
    SHELL_SLOT_Close = 5,                 /* (self) */
    SHELL_SLOT_Poll = 6,                  /* (self) */
    SHELL_VIRTUAL_COUNT = 7,
};

/* Indexes of Shell's events. */
enum ShellEvent {
    SHELL_EVENT_DataAvailable = 0,
    SHELL_EVENT_Completed = 1,
    SHELL_EVENT_COUNT = 2,
};

/* The values of `ExecuteMode` and of the older `Mode`. */
enum ShellMode {
    SHELL_MODE_SYNCHRONOUS = 0,  /* Execute waits for the command to end */
    SHELL_MODE_ASYNCHRONOUS = 1, /* not available on this platform */
    SHELL_MODE_INTERACTIVE = 2,  /* not available on this platform */
};

/* Defaults of a new Shell, written by the plug-in's "Shell.__init". */
#define SHELL_DEFAULT_MODE SHELL_MODE_SYNCHRONOUS
#define SHELL_DEFAULT_TIMEOUT (-1) /* no time limit */
#define SHELL_NO_EXIT_CODE (-1)    /* ExitCode before a command has ended */

/*
 * The field area of a Shell object (RUNTIME_FIELDS(shell, ShellFields)).
 * The framework and the plug-in share this record; its layout is part of the
 * plug-in interface. Each text field holds one reference of the object's own
 * (nil for none), released when the object is destroyed.
 */
typedef struct ShellFields {
    /* settings */
    int64_t executeMode;     /* ShellMode; synchronous */
    int64_t mode;            /* the older name of executeMode; kept equal to it */
    int64_t timeOut;         /* milliseconds, -1: no limit (the only value synchronous mode takes) */
    RuntimeString *arguments; /* nil: none (the only value synchronous mode takes) */
    RuntimeString *backend;  /* the shell program's path; nil: "/bin/sh" */
    uint8_t canonical;       /* line-buffered input of an interactive shell; False */
    /* results */
    uint8_t isRunning;       /* True while a command runs */
    RuntimeString *result;   /* the captured output; nil (synchronous mode captures nothing) */
    int64_t exitCode;        /* the last command's status, 128 + signal number for a
                                command killed by a signal; SHELL_NO_EXIT_CODE before one */
    int64_t errorCode;       /* errno of the last failure to start or wait for the shell; 0 */
    int64_t pid;             /* the running shell's process id; 0 when none runs */
} ShellFields;

typedef void (*ShellExecuteFunction)(RuntimeObject *self, RuntimeString *command);
typedef void (*ShellExecuteWithParametersFunction)(RuntimeObject *self, RuntimeString *command,
                                                   RuntimeString *parameters);
typedef RuntimeString *(*ShellReadAllFunction)(RuntimeObject *self);
typedef void (*ShellWriteFunction)(RuntimeObject *self, RuntimeString *text);
typedef void (*ShellCloseFunction)(RuntimeObject *self);

/* The types of the plug-in's entries. */
/* "Shell.__init": writes a new Shell's defaults into its zeroed fields. */
typedef void (*ShellPluginInit)(RuntimeObject *self);
/* "Shell.Execute(command as String)": runs the command; the results go into
 * the fields, a failure is left pending. Both arguments are borrowed: the
 * framework holds references on them for the call. */
typedef void (*ShellPluginExecute)(RuntimeObject *self, RuntimeString *command);
/* "Shell.__exit": the object is being destroyed. */
typedef void (*ShellPluginExit)(RuntimeObject *self);

/* Shell.__Lookup: Shell's class table, built on first use. */
FRAMEWORK_API ClassTable *Shell_Lookup(void);
FRAMEWORK_API ClassTable *ShellNotAvailableException_Lookup(void);
FRAMEWORK_API ClassTable *ShellNotRunningException_Lookup(void);
/* Shell.__ctblinit and the exception classes' builders, entries of the
 * framework's initialiser table. */
FRAMEWORK_API void Shell_ctblinit(void);
FRAMEWORK_API void ShellNotAvailableException_ctblinit(void);
FRAMEWORK_API void ShellNotRunningException_ctblinit(void);

/*
 * The virtual operations, in slot order. Each takes the object first and its
 * own references on its object and text arguments, and reports failures as a
 * pending exception.
 */
/* Runs `command` in the shell and returns when the shell has ended; the
 * results are in the fields. A shell that cannot be started, or a setting
 * that synchronous mode does not take, raises ShellNotAvailableException. */
FRAMEWORK_API void Shell_Execute(RuntimeObject *self, RuntimeString *command);
/* Execute with `command` + " " + `parameters`. */
FRAMEWORK_API void Shell_ExecuteWithParameters(RuntimeObject *self, RuntimeString *command,
                                               RuntimeString *parameters);
/* The captured output (`Result`), "" when there is none. */
FRAMEWORK_API RuntimeString *Shell_ReadAll(RuntimeObject *self);
/* Writing to the command's input: a shell with no running command raises
 * ShellNotRunningException; a running synchronous command reads the
 * application's own input, so writing to it raises ShellNotAvailableException. */
FRAMEWORK_API void Shell_Write(RuntimeObject *self, RuntimeString *text);
FRAMEWORK_API void Shell_WriteLine(RuntimeObject *self, RuntimeString *text);
/* Nothing to close or poll on a synchronous shell, whose command has ended
 * when Execute returns: both do nothing. */
FRAMEWORK_API void Shell_Close(RuntimeObject *self);
FRAMEWORK_API void Shell_Poll(RuntimeObject *self);

#ifdef __cplusplus
}
#endif

#endif
