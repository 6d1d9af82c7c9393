/*
 * Loading the shell plug-in: the file beside the framework library, its
 * PluginMain, and its entries resolved by name.
 */
#include <dlfcn.h>
#include <link.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "framework/shell.h"
#include "plugin_entries.h"

const char *const plugin_entry_names[PLUGIN_ENTRY_COUNT] = {
    SHELL_ENTRY_INIT,
    SHELL_ENTRY_EXECUTE,
    SHELL_ENTRY_EXIT,
};

/* The library stays loaded for the life of the process once its entries are
 * resolved: a Shell may outlive the runtime's finalisers, and its finaliser
 * still calls "Shell.__exit". The system unmaps it at exit. */
static void *plugin_library;
static RuntimeCode plugin_entries[PLUGIN_ENTRY_COUNT];

RuntimeCode plugin_loaded_entry(PluginEntryIndex index)
{
    return plugin_entries[index];
}

void plugin_not_available(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    rt_raise_vformat(ShellNotAvailableException_Lookup(), format, arguments);
    va_end(arguments);
}

/* Finds the loaded object whose segments hold `address`: its path, as the
 * dynamic linker loaded it. */
typedef struct LoadedObjectLookup {
    uintptr_t address;
    const char *path;
} LoadedObjectLookup;

static int plugin_find_loaded_object(struct dl_phdr_info *object, size_t size, void *data)
{
    LoadedObjectLookup *lookup = (LoadedObjectLookup *)data;

    (void)size;
    for (ElfW(Half) i = 0; i < object->dlpi_phnum; i++) {
        const ElfW(Phdr) *segment = &object->dlpi_phdr[i];
        const uintptr_t start = object->dlpi_addr + segment->p_vaddr;
        if (segment->p_type == PT_LOAD && lookup->address - start < segment->p_memsz) {
            lookup->path = object->dlpi_name;
            return 1;
        }
    }
    return 0;
}

/* "<folder of the framework library>/Shell.dylib", on the heap; nil with the
 * reason pending. The dynamic linker gives the path under which it loaded the
 * framework library, in the Frameworks folder beside the program, however the
 * program was started: by a link, through the dynamic loader, or where /proc
 * is not mounted. (dladdr would give the same path, but looks for the
 * nearest symbol too, at some thousands of instructions.) */
static char *plugin_file_path(void)
{
    LoadedObjectLookup library = {(uintptr_t)&plugin_file_path, nullptr};
    const char *slash = nullptr;
    char *path = nullptr;
    size_t folderLength = 0;

    dl_iterate_phdr(plugin_find_loaded_object, &library);
    if (!library.path || !(slash = strrchr(library.path, '/'))) {
        plugin_not_available(SHELL_PLUGIN_FILE " could not be loaded: the folder of the "
                                               "framework library is unknown");
        return nullptr;
    }
    folderLength = (size_t)(slash - library.path) + 1;
    path = (char *)malloc(folderLength + sizeof(SHELL_PLUGIN_FILE));
    if (!path) {
        rt_raise_out_of_memory();
        return nullptr;
    }
    memcpy(path, library.path, folderLength);
    memcpy(path + folderLength, SHELL_PLUGIN_FILE, sizeof(SHELL_PLUGIN_FILE));
    return path;
}

/* The entry named `name` in the plug-in's table, or nil. */
static RuntimeCode plugin_find_entry(const PluginEntryTable *table, const char *name)
{
    for (uint32_t i = 0; i < table->count; i++) {
        const PluginEntry *entry = &table->entries[i];
        if (entry->name && strcmp(entry->name, name) == 0)
            return entry->code;
    }
    return nullptr;
}

void plugin_load_entries(void)
{
    char *path = nullptr;
    void *library = nullptr;
    void *symbol = nullptr;
    const char *reason = nullptr;
    const PluginEntryTable *table = nullptr;
    RuntimeCode found[PLUGIN_ENTRY_COUNT] = {};

    if (plugin_library)
        return;
    path = plugin_file_path();
    if (!path || !plugin_file_loadable(path))
        goto failure;

    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        reason = dlerror();
        plugin_not_available(SHELL_PLUGIN_FILE " could not be loaded: %s", reason ? reason : path);
        goto failure;
    }
    dlerror();
    symbol = dlsym(library, PLUGIN_MAIN_SYMBOL);
    if (!symbol) {
        reason = dlerror();
        plugin_not_available(SHELL_PLUGIN_FILE " at %s is not a plug-in: it has no "
                                               PLUGIN_MAIN_SYMBOL " (%s)",
                             path, reason ? reason : "the symbol is nil");
        goto failure;
    }

    table = ((PluginMainFunction)symbol)(&plugin_host_services);
    if (!table) {
        plugin_not_available(SHELL_PLUGIN_FILE " at %s refused this framework's plug-in interface "
                                               "(version %d)",
                             path, PLUGIN_INTERFACE_VERSION);
        goto failure;
    }
    if (table->interfaceVersion != PLUGIN_INTERFACE_VERSION) {
        plugin_not_available(SHELL_PLUGIN_FILE " at %s was built for plug-in interface version %u, "
                                               "this framework has version %d",
                             path, table->interfaceVersion, PLUGIN_INTERFACE_VERSION);
        goto failure;
    }
    if (table->count && !table->entries) {
        plugin_not_available(SHELL_PLUGIN_FILE " at %s has a malformed entry table: %u entries "
                                               "at a nil address",
                             path, table->count);
        goto failure;
    }
    for (int i = 0; i < PLUGIN_ENTRY_COUNT; i++) {
        found[i] = plugin_find_entry(table, plugin_entry_names[i]);
        if (!found[i]) {
            plugin_not_available(SHELL_PLUGIN_FILE " at %s has no entry \"%s\"", path,
                                 plugin_entry_names[i]);
            goto failure;
        }
    }

    memcpy(plugin_entries, found, sizeof(plugin_entries));
    plugin_library = library;
    free(path);
    return;

failure:
    // Nothing of a library that failed is kept, so closing it is safe.
    if (library)
        dlclose(library);
    free(path);
}
