/*
 * The Shell component's exception classes, both derived from RuntimeException:
 * ShellNotAvailableException (no plug-in, no shell, or a mode or setting that
 * this platform lacks) and ShellNotRunningException (no command to talk to).
 */
#include "shell_internal.h"

static ClassTable *not_available_ctbl;
static ClassTable *not_running_ctbl;

void ShellNotAvailableException_ctblinit(void)
{
    rt_build_exception_subclass(&not_available_ctbl, "ShellNotAvailableException");
}

void ShellNotRunningException_ctblinit(void)
{
    rt_build_exception_subclass(&not_running_ctbl, "ShellNotRunningException");
}

FRAMEWORK_INITIALIZER(not_available_ctblinit_entry, "ShellNotAvailableException.__ctblinit",
                      ShellNotAvailableException_ctblinit);
FRAMEWORK_INITIALIZER(not_running_ctblinit_entry, "ShellNotRunningException.__ctblinit",
                      ShellNotRunningException_ctblinit);

ClassTable *ShellNotAvailableException_Lookup(void)
{
    if (!not_available_ctbl)
        ShellNotAvailableException_ctblinit();
    return not_available_ctbl;
}

ClassTable *ShellNotRunningException_Lookup(void)
{
    if (!not_running_ctbl)
        ShellNotRunningException_ctblinit();
    return not_running_ctbl;
}
