/*
 * Loading the shell plug-in: the file beside the framework library, its
 * PluginMain, and its entries resolved by name.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/shell.h"
#include "plugin_entries.h"
#include "plugin_segments.h"

#define PLUGIN_ENTRY_NAME(name) {name, sizeof(name) - 1}

const PluginEntryName plugin_entry_names[PLUGIN_ENTRY_COUNT] = {
    PLUGIN_ENTRY_NAME(SHELL_ENTRY_INIT),
    PLUGIN_ENTRY_NAME(SHELL_ENTRY_EXECUTE),
    PLUGIN_ENTRY_NAME(SHELL_ENTRY_EXIT),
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
    // The last slash, found by this loop rather than by strrchr: the
    // framework calls strrchr nowhere else, and the first call of a function
    // costs the dynamic linker a symbol lookup at every start.
    for (const char *at = library.path; at && *at; at++) {
        if (*at == '/')
            slash = at;
    }
    if (!slash) {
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

#define PLUGIN_DESCRIPTOR_FOLDER "/proc/self/fd/"
/* The folder's name, the digits of an int and the terminating zero. */
enum { PLUGIN_DESCRIPTOR_PATH_SIZE = sizeof(PLUGIN_DESCRIPTOR_FOLDER) + 10 };

/* Writes "/proc/self/fd/<fd>" into `into` and tells whether that path leads
 * to the file open as `fd`. Where /proc is not mounted it leads nowhere, and
 * where something else is mounted there it may lead to another file: only
 * the same device and inode number show that it is this one. (The path is
 * opened and its descriptor's status read, rather than given to stat, since
 * the loader calls open, fstat and close already: each function that the
 * framework calls for the first time costs the dynamic linker a symbol
 * lookup at every start.) */
static bool plugin_descriptor_path(int fd, char into[PLUGIN_DESCRIPTOR_PATH_SIZE])
{
    struct stat opened;
    struct stat named;
    bool same = false;
    int namedFd = -1;
    char digits[10];
    int count = 0;
    unsigned value = (unsigned)fd;
    char *at = into + sizeof(PLUGIN_DESCRIPTOR_FOLDER) - 1;

    memcpy(into, PLUGIN_DESCRIPTOR_FOLDER, sizeof(PLUGIN_DESCRIPTOR_FOLDER) - 1);
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        *at++ = digits[--count];
    *at = '\0';
    namedFd = open(into, O_PATH | O_CLOEXEC);
    if (namedFd < 0)
        return false;
    same = fstat(fd, &opened) == 0 && fstat(namedFd, &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
    close(namedFd);
    return same;
}

/* The dynamic linker's last error on the heap, with the plug-in named by
 * `path` wherever it names it by `loadedAs`, the name that dlopen got;
 * `fallback` when it has none. Nil with the out-of-memory exception
 * pending. */
static char *plugin_loader_error(const char *loadedAs, const char *path, const char *fallback)
{
    const char *said = dlerror();
    const size_t loadedLength = strlen(loadedAs);
    const size_t pathLength = strlen(path);
    const char *from = nullptr;
    const char *found = nullptr;
    size_t length = 0;
    char *text = nullptr;
    char *to = nullptr;

    if (!said)
        said = fallback;
    length = strlen(said);
    for (from = said; (found = strstr(from, loadedAs)); from = found + loadedLength)
        length += pathLength - loadedLength;
    text = (char *)malloc(length + 1);
    if (!text) {
        rt_raise_out_of_memory();
        return nullptr;
    }
    to = text;
    for (from = said; (found = strstr(from, loadedAs)); from = found + loadedLength) {
        memcpy(to, from, (size_t)(found - from));
        to += found - from;
        memcpy(to, path, pathLength);
        to += pathLength;
    }
    memcpy(to, from, strlen(from) + 1);
    return text;
}

void plugin_load_entries(void)
{
    char *path = nullptr;
    char *reason = nullptr;
    void *library = nullptr;
    void *symbol = nullptr;
    const char *loadedAs = nullptr;
    const PluginEntryTable *table = nullptr;
    PluginSegments segments = {};
    RuntimeCode found[PLUGIN_ENTRY_COUNT] = {};
    char descriptorPath[PLUGIN_DESCRIPTOR_PATH_SIZE];
    int fd = -1;

    if (plugin_library)
        return;
    path = plugin_file_path();
    if (!path)
        goto failure;
    fd = plugin_file_open_checked(path);
    if (fd < 0)
        goto failure;

    // dlopen takes a path, and opens the file once more. Through /proc it
    // opens the very file that was checked, whatever has been renamed onto
    // `path` since; without /proc only `path` is left.
    loadedAs = plugin_descriptor_path(fd, descriptorPath) ? descriptorPath : path;
    library = dlopen(loadedAs, RTLD_NOW | RTLD_LOCAL);
    // The library's mappings keep the file; the descriptor is done with.
    close(fd);
    fd = -1;
    if (!library) {
        reason = plugin_loader_error(loadedAs, path, path);
        if (reason)
            plugin_not_available(SHELL_PLUGIN_FILE " could not be loaded: %s", reason);
        goto failure;
    }
    if (!plugin_segments_find(loadedAs, path, &segments))
        goto failure;
    // dlsym clears the dynamic linker's last error as it starts (glibc 2.34
    // and later, whose dlopen this library links with): an error after it
    // is its own.
    symbol = dlsym(library, PLUGIN_MAIN_SYMBOL);
    if (!symbol) {
        reason = plugin_loader_error(loadedAs, path, "the symbol is nil");
        if (reason)
            plugin_not_available(SHELL_PLUGIN_FILE " at %s is not a plug-in: it has no "
                                                   PLUGIN_MAIN_SYMBOL " (%s)",
                                 path, reason);
        goto failure;
    }
    // dlsym also finds a symbol of the libraries that the plug-in needs, or
    // data of the plug-in's own under that name: neither may be called.
    if (!plugin_segments_hold_code(&segments, symbol)) {
        plugin_not_available(SHELL_PLUGIN_FILE " at %s is not a plug-in: its " PLUGIN_MAIN_SYMBOL
                                               " is not code of the plug-in: it does not lie in "
                                               "the file bytes of the plug-in's executable "
                                               "segments (it is at %p)",
                             path, symbol);
        goto failure;
    }

    table = ((PluginMainFunction)symbol)(&plugin_host_services);
    if (!table) {
        plugin_not_available(SHELL_PLUGIN_FILE " at %s refused this framework's plug-in interface "
                                               "(version %d)",
                             path, PLUGIN_INTERFACE_VERSION);
        goto failure;
    }
    if (!plugin_table_resolve(table, &segments, path, found))
        goto failure;

    memcpy(plugin_entries, found, sizeof(plugin_entries));
    plugin_library = library;
    free(path);
    return;

failure:
    // Nothing of a library that failed is kept, so closing it is safe.
    if (library)
        dlclose(library);
    if (fd >= 0)
        close(fd);
    free(reason);
    free(path);
}
