/*
 * The plug-in interface: how the framework and a plug-in library meet.
 *
 * A plug-in is a shared library in the application's Frameworks folder that
 * exports one C symbol, PLUGIN_MAIN_SYMBOL, of type PluginMainFunction. The
 * framework loads the library at early start-up, calls that function once
 * with its table of host services, and gets back the plug-in's entry table:
 * records {name, entry point}, the names as the system writes them
 * ("Class.Method(argument as Type)"). The framework then resolves the
 * entries it needs by name; an entry that it needs and does not find fails
 * the load.
 *
 * Only records, function pointers and integers cross this boundary. A
 * plug-in links with neither the framework nor the C++ runtime: all it needs
 * of the framework, it reaches through the host services.
 *
 * Ownership follows runtime.h: arguments are borrowed, and a plug-in keeps
 * no reference of its own.
 */
#ifndef FRAMEWORK_PLUGIN_H
#define FRAMEWORK_PLUGIN_H

#include "framework/runtime.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The one symbol that a plug-in exports. */
#define PLUGIN_MAIN_SYMBOL "PluginMain"

/* Changed whenever a record below, or a record that a plug-in's entries
 * share with the framework, changes its layout or meaning. */
enum { PLUGIN_INTERFACE_VERSION = 1 };

/* What the framework offers a plug-in. Valid for the life of the process. */
typedef struct PluginHostServices {
    uint32_t interfaceVersion; /* PLUGIN_INTERFACE_VERSION of the framework */
    uint32_t size;             /* sizeof(PluginHostServices) of the framework */
    /* Leaves a new exception pending: of the class registered as `className`
     * (RuntimeException or a subclass of it), with `message`. A name that
     * is no such class raises a RuntimeException that says so. */
    void (*raiseException)(const char *className, const char *message);
    /* The bytes of a text, zero-terminated, and their count (without the
     * terminating zero) in *length. Nil gives "" and 0. Borrowed: valid while
     * the text lives. */
    const char *(*textBytes)(RuntimeString *text, uint32_t *length);
    /* The field area of an object (RUNTIME_FIELDS), nil for nil. */
    void *(*objectFields)(RuntimeObject *object);
} PluginHostServices;

/* One entry of a plug-in. `code` is cast to the entry's own type at the call. */
typedef struct PluginEntry {
    const char *name;
    RuntimeCode code;
} PluginEntry;

/* What PluginMain returns: static data of the plug-in. */
typedef struct PluginEntryTable {
    uint32_t interfaceVersion; /* PLUGIN_INTERFACE_VERSION the plug-in was built with */
    uint32_t count;
    const PluginEntry *entries; /* `count` records; nil only when `count` is 0 */
} PluginEntryTable;

/* PluginMain: keeps `host` for later calls and returns the entry table, or
 * nil when the plug-in cannot serve this host (too old an interface). */
typedef const PluginEntryTable *(*PluginMainFunction)(const PluginHostServices *host);

#ifdef __cplusplus
}
#endif

#endif
