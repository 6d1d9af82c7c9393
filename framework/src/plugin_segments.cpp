/*
 * The loaded plug-in's segments, from the dynamic linker's list of loaded
 * objects, and the bounds checks on them.
 */
#include <string.h>

#include "framework/shell.h"
#include "plugin_entries.h"
#include "plugin_segments.h"

/* The name that the object was loaded under, and its segments once found. */
typedef struct PluginObjectLookup {
    const char *name;
    PluginSegments *segments;
} PluginObjectLookup;

static int plugin_match_object(struct dl_phdr_info *object, size_t size, void *data)
{
    const PluginObjectLookup *lookup = (const PluginObjectLookup *)data;

    (void)size;
    if (!object->dlpi_name || strcmp(object->dlpi_name, lookup->name) != 0)
        return 0;
    lookup->segments->bias = object->dlpi_addr;
    lookup->segments->headers = object->dlpi_phdr;
    lookup->segments->count = object->dlpi_phnum;
    return 1;
}

bool plugin_segments_find(const char *loadedAs, const char *path, PluginSegments *segments)
{
    PluginObjectLookup lookup = {loadedAs, segments};

    *segments = {};
    dl_iterate_phdr(plugin_match_object, &lookup);
    if (!segments->headers) {
        plugin_not_available(SHELL_PLUGIN_FILE " could not be loaded: %s: the dynamic linker "
                                               "does not list its loaded segments",
                             path);
        return false;
    }
    return true;
}

/* The bytes of the loadable segment that holds `address` and has every flag
 * of `flags`, from `address` to the segment's end (its memory, or only its
 * file bytes when `fileBytesOnly`); 0 when no such segment holds it. */
static size_t plugin_segment_rest(const PluginSegments *segments, const void *address,
                                  ElfW(Word) flags, bool fileBytesOnly)
{
    const uintptr_t at = (uintptr_t)address;

    for (ElfW(Half) i = 0; i < segments->count; i++) {
        const ElfW(Phdr) *segment = &segments->headers[i];
        const uintptr_t start = segments->bias + segment->p_vaddr;
        const uintptr_t size = fileBytesOnly ? segment->p_filesz : segment->p_memsz;
        // By subtraction, so that an address below the start wraps to a
        // large offset and no sum can overflow.
        if (segment->p_type == PT_LOAD && (segment->p_flags & flags) == flags &&
            at - start < size)
            return (size_t)(size - (at - start));
    }
    return 0;
}

bool plugin_segments_hold(const PluginSegments *segments, const void *address, size_t size)
{
    const size_t rest = plugin_segment_rest(segments, address, PF_R, false);
    return rest && size <= rest;
}

bool plugin_segments_text_length(const PluginSegments *segments, const char *text,
                                 size_t *length)
{
    const size_t rest = plugin_segment_rest(segments, text, PF_R, false);

    // The names are a few dozen bytes: a plain loop is cheaper than the
    // dynamic linker's binding of memchr on its first call.
    for (size_t i = 0; i < rest; i++) {
        if (!text[i]) {
            *length = i;
            return true;
        }
    }
    return false;
}

bool plugin_segments_hold_code(const PluginSegments *segments, const void *address)
{
    return plugin_segment_rest(segments, address, PF_X, true) != 0;
}
