/*
 * The plug-in file as the dynamic linker would map it, checked before dlopen
 * sees it. dlopen maps a library's loadable segments without comparing them
 * with the file's size: a half-copied file then faults with a bus error at
 * the first byte past its end, a FIFO blocks the open for ever, and a library
 * of another machine comes back as "No such file or directory". A file that
 * is not a shared object of this machine, wholly present, is refused here
 * with the reason.
 */
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/shell.h"
#include "plugin_entries.h"

#if !defined(__x86_64__)
#error "plugin_file.cpp knows the ELF machine of x86-64 only"
#endif

/* What this program is, as an ELF header says it. */
#define PLUGIN_ELF_CLASS ELFCLASS64
#define PLUGIN_ELF_CLASS_NAME "64-bit"
#define PLUGIN_ELF_DATA ELFDATA2LSB
#define PLUGIN_ELF_DATA_NAME "little-endian"
#define PLUGIN_ELF_MACHINE EM_X86_64
#define PLUGIN_ELF_MACHINE_NAME "x86-64"

#define PLUGIN_REFUSED SHELL_PLUGIN_FILE " could not be loaded: %s: "

static const char *plugin_file_kind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "of an unknown kind";
}

/* Reads `size` bytes at `offset`: all of them, or false with the reason
 * pending (the caller has checked that they lie inside the file). */
static bool plugin_file_read(int fd, const char *path, void *into, size_t size, off_t offset)
{
    size_t done = 0;
    ssize_t got = 0;

    while (done < size) {
        got = pread(fd, (char *)into + done, size - done, offset + (off_t)done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            plugin_not_available(PLUGIN_REFUSED "cannot read it: %s", path,
                                 got < 0 ? strerror(errno) : "it ended early");
            return false;
        }
        done += (size_t)got;
    }
    return true;
}

/* The header names a shared object of this program's class, byte order and
 * machine, with program headers of the size this program knows, inside the
 * file of `fileSize` bytes. */
static bool plugin_header_fits(const Elf64_Ehdr *header, const char *path, uint64_t fileSize)
{
    if (memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) {
        plugin_not_available(PLUGIN_REFUSED "not an ELF file", path);
        return false;
    }
    if (header->e_ident[EI_CLASS] != PLUGIN_ELF_CLASS) {
        plugin_not_available(PLUGIN_REFUSED
                             "built for another word size: ELF class %u (%s), this program is "
                             "ELF class %u (" PLUGIN_ELF_CLASS_NAME ")",
                             path, header->e_ident[EI_CLASS],
                             header->e_ident[EI_CLASS] == ELFCLASS32 ? "32-bit" : "unknown",
                             PLUGIN_ELF_CLASS);
        return false;
    }
    if (header->e_ident[EI_DATA] != PLUGIN_ELF_DATA) {
        plugin_not_available(PLUGIN_REFUSED
                             "built for another byte order: ELF data %u (%s), this program is "
                             "ELF data %u (" PLUGIN_ELF_DATA_NAME ")",
                             path, header->e_ident[EI_DATA],
                             header->e_ident[EI_DATA] == ELFDATA2MSB ? "big-endian" : "unknown",
                             PLUGIN_ELF_DATA);
        return false;
    }
    if (header->e_type != ET_DYN) {
        plugin_not_available(PLUGIN_REFUSED "not a shared library: ELF type %u, a plug-in is "
                                            "ELF type %u",
                             path, header->e_type, ET_DYN);
        return false;
    }
    if (header->e_machine != PLUGIN_ELF_MACHINE) {
        plugin_not_available(PLUGIN_REFUSED
                             "built for another machine: ELF machine %u, this program is ELF "
                             "machine %u (" PLUGIN_ELF_MACHINE_NAME ")",
                             path, header->e_machine, PLUGIN_ELF_MACHINE);
        return false;
    }
    if (header->e_phentsize != sizeof(Elf64_Phdr)) {
        plugin_not_available(PLUGIN_REFUSED "malformed: program headers of %u bytes, not %zu",
                             path, header->e_phentsize, sizeof(Elf64_Phdr));
        return false;
    }
    // Compared by subtraction, so that a huge offset cannot overflow a sum.
    if (header->e_phoff > fileSize ||
        (uint64_t)header->e_phnum * sizeof(Elf64_Phdr) > fileSize - header->e_phoff) {
        plugin_not_available(PLUGIN_REFUSED "truncated: its %u program headers at byte %llu do "
                                            "not lie inside its %llu bytes",
                             path, header->e_phnum, (unsigned long long)header->e_phoff,
                             (unsigned long long)fileSize);
        return false;
    }
    return true;
}

/* Every loadable segment lies inside the file of `fileSize` bytes. */
static bool plugin_segments_fit(const Elf64_Phdr *headers, uint16_t count, const char *path,
                                uint64_t fileSize)
{
    for (uint16_t i = 0; i < count; i++) {
        const Elf64_Phdr *segment = &headers[i];
        if (segment->p_type != PT_LOAD)
            continue;
        if (segment->p_offset > fileSize || segment->p_filesz > fileSize - segment->p_offset) {
            plugin_not_available(PLUGIN_REFUSED "truncated: its loadable segment %u takes bytes "
                                                "%llu to %llu, the file has %llu",
                                 path, (unsigned)i, (unsigned long long)segment->p_offset,
                                 (unsigned long long)segment->p_offset +
                                     (unsigned long long)segment->p_filesz,
                                 (unsigned long long)fileSize);
            return false;
        }
    }
    return true;
}

int plugin_file_open_checked(const char *path)
{
    Elf64_Ehdr header;
    struct stat status;
    Elf64_Phdr *headers = nullptr;
    bool loadable = false;
    // Not blocking: opening a FIFO for reading would wait for a writer.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);

    if (fd < 0) {
        plugin_not_available(PLUGIN_REFUSED "cannot open shared object file: %s", path,
                             strerror(errno));
        goto done;
    }
    if (fstat(fd, &status) != 0) {
        plugin_not_available(PLUGIN_REFUSED "cannot read its status: %s", path, strerror(errno));
        goto done;
    }
    if (!S_ISREG(status.st_mode)) {
        plugin_not_available(PLUGIN_REFUSED "not a regular file but %s", path,
                             plugin_file_kind(status.st_mode));
        goto done;
    }
    if ((uint64_t)status.st_size < sizeof(header)) {
        plugin_not_available(PLUGIN_REFUSED "file too short: %lld bytes, less than an ELF header",
                             path, (long long)status.st_size);
        goto done;
    }
    if (!plugin_file_read(fd, path, &header, sizeof(header), 0) ||
        !plugin_header_fits(&header, path, (uint64_t)status.st_size))
        goto done;

    // One byte more, so that a file without program headers does not look
    // like a failed allocation.
    headers = (Elf64_Phdr *)malloc(header.e_phnum * sizeof(Elf64_Phdr) + 1);
    if (!headers) {
        rt_raise_out_of_memory();
        goto done;
    }
    if (!plugin_file_read(fd, path, headers, header.e_phnum * sizeof(Elf64_Phdr),
                          (off_t)header.e_phoff) ||
        !plugin_segments_fit(headers, header.e_phnum, path, (uint64_t)status.st_size))
        goto done;
    loadable = true;

done:
    free(headers);
    if (loadable)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}
