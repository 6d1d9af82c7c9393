/*
 * The plug-in's entry table, read only where the plug-in lies: the table,
 * its entries and their names inside the plug-in's loaded segments, and each
 * entry that the framework keeps inside the plug-in's code.
 */
#include <string.h>

#include "framework/shell.h"
#include "plugin_entries.h"
#include "plugin_segments.h"

#define PLUGIN_MALFORMED SHELL_PLUGIN_FILE " at %s has a malformed entry table: "

/* The table's own record, then its version, then its entries: each read
 * only once what holds it has been found inside the plug-in. A table of
 * another version may have another layout, so nothing past the version is
 * read from it. */
static bool plugin_table_sound(const PluginEntryTable *table, const PluginSegments *segments,
                               const char *path)
{
    const PluginEntry *entries = nullptr;

    if ((uintptr_t)table % alignof(PluginEntryTable) != 0) {
        plugin_not_available(PLUGIN_MALFORMED "the table is not aligned (it is at %p)", path,
                             (const void *)table);
        return false;
    }
    if (!plugin_segments_hold(segments, table, sizeof(*table))) {
        plugin_not_available(PLUGIN_MALFORMED "the table does not lie inside the plug-in's "
                                              "loaded segments (it is at %p)",
                             path, (const void *)table);
        return false;
    }
    if (table->interfaceVersion != PLUGIN_INTERFACE_VERSION) {
        plugin_not_available(SHELL_PLUGIN_FILE " at %s was built for plug-in interface version "
                                               "%u, this framework has version %d",
                             path, table->interfaceVersion, PLUGIN_INTERFACE_VERSION);
        return false;
    }
    if (!table->count)
        return true;
    entries = table->entries;
    if (!entries) {
        plugin_not_available(PLUGIN_MALFORMED "%u entries at a nil address", path, table->count);
        return false;
    }
    if ((uintptr_t)entries % alignof(PluginEntry) != 0) {
        plugin_not_available(PLUGIN_MALFORMED "its entries are not aligned (they are at %p)",
                             path, (const void *)entries);
        return false;
    }
    // A count of 2^32 - 1 records of 16 bytes fits a size_t: no overflow.
    if (!plugin_segments_hold(segments, entries, (size_t)table->count * sizeof(*entries))) {
        plugin_not_available(PLUGIN_MALFORMED "its %u entries do not lie inside the plug-in's "
                                              "loaded segments (they are at %p)",
                             path, table->count, (const void *)entries);
        return false;
    }
    return true;
}

/* Looks at each entry's name once: that it ends inside the plug-in, and
 * which of the needed entries it names. The first entry of a name counts. */
static bool plugin_table_find(const PluginEntryTable *table, const PluginSegments *segments,
                              const char *path, RuntimeCode found[PLUGIN_ENTRY_COUNT])
{
    for (uint32_t i = 0; i < table->count; i++) {
        const PluginEntry *entry = &table->entries[i];
        size_t length = 0;
        // A nil name is an entry left empty: it names nothing.
        if (!entry->name)
            continue;
        if (!plugin_segments_text_length(segments, entry->name, &length)) {
            plugin_not_available(PLUGIN_MALFORMED "the name of its entry %u does not end inside "
                                                  "the plug-in's loaded segments (it starts at "
                                                  "%p)",
                                 path, i, (const void *)entry->name);
            return false;
        }
        for (int j = 0; j < PLUGIN_ENTRY_COUNT; j++) {
            if (!found[j] && length == plugin_entry_names[j].length &&
                strcmp(entry->name, plugin_entry_names[j].name) == 0)
                found[j] = entry->code;
        }
    }
    return true;
}

bool plugin_table_resolve(const PluginEntryTable *table, const PluginSegments *segments,
                          const char *path, RuntimeCode found[PLUGIN_ENTRY_COUNT])
{
    if (!plugin_table_sound(table, segments, path) ||
        !plugin_table_find(table, segments, path, found))
        return false;
    for (int i = 0; i < PLUGIN_ENTRY_COUNT; i++) {
        if (!found[i]) {
            plugin_not_available(SHELL_PLUGIN_FILE " at %s has no entry \"%s\"", path,
                                 plugin_entry_names[i].name);
            return false;
        }
        if (!plugin_segments_hold_code(segments, (const void *)found[i])) {
            plugin_not_available(SHELL_PLUGIN_FILE " at %s has an entry \"%s\" that is not code "
                                                   "of the plug-in: it does not lie in the file "
                                                   "bytes of the plug-in's executable segments "
                                                   "(it is at %p)",
                                 path, plugin_entry_names[i].name, (const void *)found[i]);
            return false;
        }
    }
    return true;
}
