/*
 * The framework's `Shell` component: runs a command line in the system shell
 * through the shell plug-in "Shell.dylib".
 */
#ifndef FRAMEWORK_SHELL_H
#define FRAMEWORK_SHELL_H

#include "framework/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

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

typedef void (*ShellExecuteFunction)(RuntimeObject *self, RuntimeString *command);

/* Shell.__Lookup: Shell's class table, built on first use. */
FRAMEWORK_API ClassTable *Shell_Lookup(void);
FRAMEWORK_API ClassTable *ShellNotAvailableException_Lookup(void);
FRAMEWORK_API ClassTable *ShellNotRunningException_Lookup(void);

#ifdef __cplusplus
}
#endif

#endif
