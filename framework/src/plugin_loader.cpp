/*
 * Loading the shell plug-in: the file beside the running executable, its
 * PluginMain, and its entries resolved by name.
 */
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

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

/* "<folder of the executable>/Frameworks/Shell.dylib" into `path`; false
 * with the reason in `message` when the executable cannot be found. */
static bool plugin_file_path(char *path, size_t size, char *message, size_t messageSize)
{
    static const char kTail[] = "/Frameworks/" SHELL_PLUGIN_FILE;
    ssize_t length = readlink("/proc/self/exe", path, size);
    char *slash = nullptr;

    if (length < 0) {
        snprintf(message, messageSize,
                 SHELL_PLUGIN_FILE " could not be loaded: the application's folder is unknown "
                                   "(/proc/self/exe: %s)",
                 strerror(errno));
        return false;
    }
    path[length < (ssize_t)size ? length : (ssize_t)size - 1] = '\0';
    slash = strrchr(path, '/');
    if (length >= (ssize_t)size || !slash ||
        (size_t)(slash - path) + sizeof(kTail) > size) {
        snprintf(message, messageSize,
                 SHELL_PLUGIN_FILE " could not be loaded: the application's folder is not "
                                   "an absolute path of at most %zu bytes",
                 size - sizeof(kTail));
        return false;
    }
    memcpy(slash, kTail, sizeof(kTail));
    return true;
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
    char path[PATH_MAX];
    char message[PATH_MAX + 256];
    void *library = nullptr;
    void *symbol = nullptr;
    const char *reason = nullptr;
    const PluginEntryTable *table = nullptr;
    RuntimeCode found[PLUGIN_ENTRY_COUNT] = {};

    if (plugin_library)
        return;
    if (!plugin_file_path(path, sizeof(path), message, sizeof(message)))
        goto failure;

    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        reason = dlerror();
        snprintf(message, sizeof(message), SHELL_PLUGIN_FILE " could not be loaded: %s",
                 reason ? reason : path);
        goto failure;
    }
    dlerror();
    symbol = dlsym(library, PLUGIN_MAIN_SYMBOL);
    if (!symbol) {
        reason = dlerror();
        snprintf(message, sizeof(message),
                 SHELL_PLUGIN_FILE " at %s is not a plug-in: it has no " PLUGIN_MAIN_SYMBOL
                                   " (%s)",
                 path, reason ? reason : "the symbol is nil");
        goto failure;
    }

    table = ((PluginMainFunction)symbol)(&plugin_host_services);
    if (!table) {
        snprintf(message, sizeof(message),
                 SHELL_PLUGIN_FILE " at %s refused this framework's plug-in interface "
                                   "(version %d)",
                 path, PLUGIN_INTERFACE_VERSION);
        goto failure;
    }
    if (table->interfaceVersion != PLUGIN_INTERFACE_VERSION) {
        snprintf(message, sizeof(message),
                 SHELL_PLUGIN_FILE " at %s was built for plug-in interface version %u, "
                                   "this framework has version %d",
                 path, table->interfaceVersion, PLUGIN_INTERFACE_VERSION);
        goto failure;
    }
    for (int i = 0; i < PLUGIN_ENTRY_COUNT; i++) {
        found[i] = plugin_find_entry(table, plugin_entry_names[i]);
        if (!found[i]) {
            snprintf(message, sizeof(message), SHELL_PLUGIN_FILE " at %s has no entry \"%s\"",
                     path, plugin_entry_names[i]);
            goto failure;
        }
    }

    memcpy(plugin_entries, found, sizeof(plugin_entries));
    plugin_library = library;
    return;

failure:
    // Nothing of a library that failed is kept, so closing it is safe.
    if (library)
        dlclose(library);
    rt_raise_new(ShellNotAvailableException_Lookup(), message);
}
