/*
 * The plug-in's one exported symbol: it keeps the framework's services and
 * hands back the entry table.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <type_traits>

#include "shell_plugin.h"

const PluginHostServices *shell_host;

static const PluginEntry shell_entries[] = {
    {SHELL_ENTRY_INIT, (RuntimeCode)shell_entry_init},
    {SHELL_ENTRY_EXECUTE, (RuntimeCode)shell_entry_execute},
    {SHELL_ENTRY_EXIT, (RuntimeCode)shell_entry_exit},
};

static const PluginEntryTable shell_entry_table = {
    PLUGIN_INTERFACE_VERSION,
    sizeof(shell_entries) / sizeof(shell_entries[0]),
    shell_entries,
};

// The message is made whole on the heap: it may name a long path. Without
// memory for it, the framework's own allocation of the exception fails too,
// and out of memory is what is raised.
void shell_not_available(const char *format, ...)
{
    char *message = nullptr;
    va_list arguments;

    va_start(arguments, format);
    if (vasprintf(&message, format, arguments) < 0)
        message = nullptr;
    va_end(arguments);
    shell_host->raiseException("ShellNotAvailableException", message ? message : format);
    free(message);
}

extern "C" __attribute__((visibility("default"))) const PluginEntryTable *
PluginMain(const PluginHostServices *host)
{
    // A framework of another interface lays out its records differently.
    if (!host || host->interfaceVersion != PLUGIN_INTERFACE_VERSION ||
        host->size < sizeof(PluginHostServices))
        return nullptr;
    shell_host = host;
    return &shell_entry_table;
}

static_assert(std::is_same_v<decltype(&PluginMain), PluginMainFunction>,
              "PluginMain has the type that the framework calls it with");
