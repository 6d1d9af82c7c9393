/*
 * The framework's plug-in entry table: the entry points of the plug-ins that
 * the framework calls, empty until _InitPluginEntrypoints has loaded the
 * plug-ins and resolved their classes.
 */
#ifndef FRAMEWORK_PLUGIN_ENTRIES_H
#define FRAMEWORK_PLUGIN_ENTRIES_H

#include "framework/plugin.h"
#include "internal.h"

/* The entries that the framework needs, in the order of plugin_entry_names. */
enum PluginEntryIndex {
    PLUGIN_ENTRY_SHELL_INIT = 0,
    PLUGIN_ENTRY_SHELL_EXECUTE = 1,
    PLUGIN_ENTRY_SHELL_EXIT = 2,
    PLUGIN_ENTRY_COUNT = 3,
};

/* The names under which the plug-ins export them. */
extern RT_HIDDEN const char *const plugin_entry_names[PLUGIN_ENTRY_COUNT];

/* The entry point, or nil while the plug-in class that it serves is not
 * usable (not loaded, or its classes not resolved yet). */
RT_HIDDEN RuntimeCode plugin_entry(PluginEntryIndex index);

/* Loads "Shell.dylib" from the folder of the framework library (the
 * Frameworks folder beside the program) and resolves the entries by name.
 * Loading again once loaded does nothing. On failure: ShellNotAvailableException
 * pending (the out-of-memory exception when memory ran out), nothing kept. */
RT_HIDDEN void plugin_load_entries(void);
/* The loaded entry points, nil for each while not loaded. */
RT_HIDDEN RuntimeCode plugin_loaded_entry(PluginEntryIndex index);

/* True when the file at `path` is a shared library that the dynamic linker
 * can map whole on this machine: a regular file, an ELF shared object of this
 * program's class, byte order and machine, its program headers and loadable
 * segments inside the file. Otherwise false with ShellNotAvailableException
 * pending, naming the file and the reason. Never blocks on a FIFO. */
RT_HIDDEN bool plugin_file_loadable(const char *path);

/* Raises ShellNotAvailableException with a printf-style message. */
RT_HIDDEN void plugin_not_available(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* What the framework offers the plug-ins. */
extern RT_HIDDEN const PluginHostServices plugin_host_services;

#endif
