/*
 * Where a loaded plug-in lies in memory: its loadable segments, as the
 * dynamic linker mapped them. The framework reads the plug-in's entry table
 * and calls its code only where they lie inside the plug-in, so that a count
 * or a pointer that the plug-in got wrong is refused instead of read or
 * called.
 */
#ifndef FRAMEWORK_PLUGIN_SEGMENTS_H
#define FRAMEWORK_PLUGIN_SEGMENTS_H

#include <link.h>
#include <stddef.h>

#include "internal.h"

/* The program headers of a loaded object and its load bias: valid while the
 * object stays loaded. */
typedef struct PluginSegments {
    ElfW(Addr) bias;
    const ElfW(Phdr) *headers;
    ElfW(Half) count;
} PluginSegments;

/* Finds the segments of the object that dlopen loaded, or found loaded,
 * under the name `loadedAs`: the dynamic linker keeps one object under a
 * name, so that name leads to the object of the handle that dlopen gave.
 * False with ShellNotAvailableException pending, naming `path`, when the
 * dynamic linker does not list it under that name. */
RT_HIDDEN bool plugin_segments_find(const char *loadedAs, const char *path,
                                    PluginSegments *segments);

/* True when the `size` bytes at `address` lie inside one readable loadable
 * segment. */
RT_HIDDEN bool plugin_segments_hold(const PluginSegments *segments, const void *address,
                                    size_t size);

/* True when the text at `text`, its terminating zero included, lies inside
 * one readable loadable segment; its length (without the zero) in *length.
 * Reads nothing outside the segment. */
RT_HIDDEN bool plugin_segments_text_length(const PluginSegments *segments, const char *text,
                                           size_t *length);

/* True when `address` lies inside the file bytes of an executable loadable
 * segment: code that the plug-in's file holds, not its zero-filled memory. */
RT_HIDDEN bool plugin_segments_hold_code(const PluginSegments *segments, const void *address);

#endif
