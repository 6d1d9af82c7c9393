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

/* The names under which the plug-ins export them, and their lengths. */
typedef struct PluginEntryName {
    const char *name;
    size_t length;
} PluginEntryName;
extern RT_HIDDEN const PluginEntryName plugin_entry_names[PLUGIN_ENTRY_COUNT];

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

/* Opens the file at `path` and checks that it is a shared library that the
 * dynamic linker can map whole on this machine: a regular file, an ELF shared
 * object of this program's class, byte order and machine, its program headers
 * and loadable segments inside the file and laid out soundly, with a dynamic
 * table that the linker can follow (plugin_file.h). Gives the open descriptor
 * (O_CLOEXEC, the caller's to close), so that what is loaded is the file that
 * was checked, whatever is renamed onto `path` meanwhile. Otherwise -1 with
 * ShellNotAvailableException pending, naming the file and the reason, and
 * nothing left open. Never blocks on a FIFO. */
RT_HIDDEN int plugin_file_open_checked(const char *path);

/* Checks the table that the plug-in at `path` handed back, laid out in
 * `segments`, and finds in it the entries that the framework needs, in the
 * order of plugin_entry_names, into `found`. False with
 * ShellNotAvailableException pending, naming the file and the reason, when
 * the table, its entries or their names do not lie inside the plug-in, its
 * version is not this framework's, or an entry is missing or not code of the
 * plug-in. */
struct PluginSegments;
RT_HIDDEN bool plugin_table_resolve(const PluginEntryTable *table,
                                    const struct PluginSegments *segments, const char *path,
                                    RuntimeCode found[PLUGIN_ENTRY_COUNT]);

/* Raises ShellNotAvailableException with a printf-style message. */
RT_HIDDEN void plugin_not_available(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* What the framework offers the plug-ins. */
extern RT_HIDDEN const PluginHostServices plugin_host_services;

#endif
