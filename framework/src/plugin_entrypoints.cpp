/*
 * The start-up call that makes the plug-ins usable: _InitPluginEntrypoints
 * loads them and fills the plug-in entry table, then marks the classes that
 * they serve usable.
 */
#include "framework/application.h"
#include "plugin_entries.h"
#include "shell_internal.h"

static bool plugin_classes_usable;

RuntimeCode plugin_entry(PluginEntryIndex index)
{
    return plugin_classes_usable ? plugin_loaded_entry(index) : nullptr;
}

/* Shell is the one plug-in class: usable once every entry it needs is loaded. */
static void plugin_resolve_classes(void)
{
    for (int i = 0; i < PLUGIN_ENTRY_COUNT; i++)
        if (!plugin_loaded_entry((PluginEntryIndex)i))
            return;
    shell_class_table();
    plugin_classes_usable = true;
}

void _InitPluginEntrypoints(void)
{
    if (rt_probe("_InitPluginEntrypoints", 1, 0) == RUNTIME_PROBE_RAISE)
        return;
    // It holds nothing: a failure of a step is left pending for the caller.
    rt_stack_check();
    if (rt_current_exception())
        return;
    plugin_load_entries();
    if (rt_current_exception())
        return;
    plugin_resolve_classes();
}
