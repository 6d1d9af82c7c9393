/*
 * The Shell component's exception classes, both derived from RuntimeException:
 * ShellNotAvailableException (no plug-in, no shell, or a mode or setting that
 * this platform lacks) and ShellNotRunningException (no command to talk to).
 */
#include <string.h>

#include "shell_internal.h"

static ClassTable *not_available_ctbl;
static ClassTable *not_running_ctbl;

/* A subclass of RuntimeException that adds nothing: it repeats the
 * superclass's operations, methods and interfaces. */
static void shell_build_exception_class(ClassTable **ctbl, const char *name)
{
    ClassTable *super = nullptr;
    ClassTable *cls = nullptr;

    if (*ctbl)
        return;
    super = rt_class_runtime_exception();
    cls = rt_new_class(super, super->methodCount, super->interfaceCount, super->eventCount, 0,
                       super->propertyCount, 0);
    *ctbl = cls;

    cls->name = name;
    cls->instanceSize = super->instanceSize;
    cls->kindFlags = CLASS_KIND_CLASS;
    cls->headerWord3 = 0;

    cls->vtable = rt_new_vtable(super->vtableCount);
    cls->vtableCount = super->vtableCount;
    if (super->vtableCount)
        memcpy(cls->vtable, super->vtable, super->vtableCount * sizeof(RuntimeCode));
    if (super->methodCount)
        memcpy(cls->methods, super->methods, super->methodCount * sizeof(MethodRecord));
    if (super->interfaceCount)
        memcpy(cls->interfaces, super->interfaces, super->interfaceCount * sizeof(InterfaceRecord));
}

void ShellNotAvailableException_ctblinit(void)
{
    shell_build_exception_class(&not_available_ctbl, "ShellNotAvailableException");
}

void ShellNotRunningException_ctblinit(void)
{
    shell_build_exception_class(&not_running_ctbl, "ShellNotRunningException");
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
