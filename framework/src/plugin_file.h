/*
 * What plugin_file_open_checked checks of the plug-in file beyond its header:
 * the layout of its segments (plugin_file.cpp) and where the addresses of
 * its program headers and dynamic table point (plugin_image.cpp). The
 * dynamic linker trusts both without a check, so a damaged field there
 * faults inside dlopen instead of failing.
 */
#ifndef FRAMEWORK_PLUGIN_FILE_H
#define FRAMEWORK_PLUGIN_FILE_H

#include <elf.h>
#include <stdint.h>
#include <sys/types.h>

#include "framework/shell.h"
#include "internal.h"

/* The start of every reason for refusing the file, before the file's path. */
#define PLUGIN_REFUSED SHELL_PLUGIN_FILE " could not be loaded: %s: "

/* True when the addresses in the program headers and the dynamic table of
 * the file open as `fd`, whose `count` program headers have passed
 * plugin_file_open_checked's checks of their layout, point where the dynamic
 * linker can follow them without faulting: the tables that it reads into the
 * loaded file bytes, the initialisers and finalisers that it calls into the
 * file bytes of executable segments. Otherwise false with
 * ShellNotAvailableException pending, naming the file and the reason. */
RT_HIDDEN bool plugin_image_fits(int fd, const char *path, const Elf64_Phdr *headers,
                                 uint16_t count);

/* Reads `size` bytes at `offset`: all of them, or false with the reason
 * pending (the caller has checked that they lie inside the file). */
RT_HIDDEN bool plugin_file_read(int fd, const char *path, void *into, size_t size, off_t offset);

#endif
