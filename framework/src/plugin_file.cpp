/*
 * The plug-in file as the dynamic linker would map it, checked before dlopen
 * sees it. dlopen maps a library's loadable segments without comparing them
 * with the file's size: a half-copied file then faults with a bus error at
 * the first byte past its end, a FIFO blocks the open for ever, and a library
 * of another machine comes back as "No such file or directory". Nor does it
 * check that the segments are laid out as a linker lays them out: one damaged
 * address or size in the program headers maps one segment over another, or
 * leaves the dynamic table outside the file's bytes, and the linker faults.
 * A file that is not a shared object of this machine, wholly present and laid
 * out soundly, is refused here with the reason.
 */
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plugin_entries.h"
#include "plugin_file.h"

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

/* The most program headers that a plug-in may have. A linker writes seven
 * to twelve: the loadable segments, the dynamic table, notes, the stack's
 * rights, the part made read-only after relocation, the unwinding table. */
#define PLUGIN_MAX_PROGRAM_HEADERS 16u

/* A type of program header that a linker writes in a shared object: those
 * of the ELF standard but PT_NULL (an unused entry), and the ranges of the
 * system's and the processor's own types. */
#define PLUGIN_KNOWN_SEGMENT_TYPE(type)                                                        \
    (((type) >= PT_LOAD && (type) <= PT_TLS) || ((type) >= PT_LOOS && (type) <= PT_HIPROC))

/* The smallest page of x86-64: the unit in which the dynamic linker maps
 * segments, and so the least alignment that a loadable segment may ask for. */
#define PLUGIN_PAGE_SIZE 4096u

/* The most memory that a loadable segment may ask for beyond its file bytes.
 * That part is the plug-in's zero-initialised data: some bytes for the shell
 * plug-in, a few MiB for a plug-in with large static buffers. A size beyond
 * this bound is a damaged field, and the linker would reserve and zero-fill
 * all of it before anything could notice. */
#define PLUGIN_MAX_ZERO_FILL (64ull << 20)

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

bool plugin_file_read(int fd, const char *path, void *into, size_t size, off_t offset)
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
    // Byte by byte, not with memcmp: its first call from this library would
    // cost a symbol lookup on every start.
    if (header->e_ident[EI_MAG0] != ELFMAG0 || header->e_ident[EI_MAG1] != ELFMAG1 ||
        header->e_ident[EI_MAG2] != ELFMAG2 || header->e_ident[EI_MAG3] != ELFMAG3) {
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
    if (header->e_phnum > PLUGIN_MAX_PROGRAM_HEADERS) {
        plugin_not_available(PLUGIN_REFUSED "malformed: %u program headers, more than the %u "
                                            "that a plug-in may have",
                             path, header->e_phnum, PLUGIN_MAX_PROGRAM_HEADERS);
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

/* The loadable segment `segment` (number `index`) lies inside the file of
 * `fileSize` bytes, is readable, and is aligned and sized as a linker writes
 * it. */
static bool plugin_load_fits(const Elf64_Phdr *segment, uint16_t index, const char *path,
                             uint64_t fileSize)
{
    if (segment->p_offset > fileSize || segment->p_filesz > fileSize - segment->p_offset) {
        plugin_not_available(PLUGIN_REFUSED "truncated: its loadable segment %u takes bytes "
                                            "%llu to %llu, the file has %llu",
                             path, (unsigned)index, (unsigned long long)segment->p_offset,
                             (unsigned long long)segment->p_offset +
                                 (unsigned long long)segment->p_filesz,
                             (unsigned long long)fileSize);
        return false;
    }
    if (!(segment->p_flags & PF_R)) {
        plugin_not_available(PLUGIN_REFUSED "malformed: its loadable segment %u is not readable",
                             path, (unsigned)index);
        return false;
    }
    // The linker maps a segment in whole pages: its address and its offset in
    // the file must fall at the same place within a page, and within its
    // alignment.
    if (segment->p_align < PLUGIN_PAGE_SIZE || (segment->p_align & (segment->p_align - 1)) != 0) {
        plugin_not_available(PLUGIN_REFUSED "malformed: its loadable segment %u is aligned to "
                                            "%llu bytes, not to a power of two of at least %u",
                             path, (unsigned)index, (unsigned long long)segment->p_align,
                             PLUGIN_PAGE_SIZE);
        return false;
    }
    if (((segment->p_vaddr - segment->p_offset) & (segment->p_align - 1)) != 0) {
        plugin_not_available(PLUGIN_REFUSED "malformed: its loadable segment %u lies at address "
                                            "%#llx and at byte %llu of the file, which disagree "
                                            "modulo its alignment of %llu bytes",
                             path, (unsigned)index, (unsigned long long)segment->p_vaddr,
                             (unsigned long long)segment->p_offset,
                             (unsigned long long)segment->p_align);
        return false;
    }
    // Only writable data has a zero-filled part: a read-only segment with
    // more memory than file bytes would hand out zeros for code or constants.
    if (segment->p_filesz > segment->p_memsz ||
        (segment->p_memsz != segment->p_filesz && !(segment->p_flags & PF_W)) ||
        segment->p_memsz - segment->p_filesz > PLUGIN_MAX_ZERO_FILL ||
        segment->p_memsz > UINT64_MAX - segment->p_vaddr) {
        plugin_not_available(PLUGIN_REFUSED "malformed: its loadable segment %u has %llu bytes "
                                            "of the file in %llu bytes of memory at address %#llx",
                             path, (unsigned)index, (unsigned long long)segment->p_filesz,
                             (unsigned long long)segment->p_memsz,
                             (unsigned long long)segment->p_vaddr);
        return false;
    }
    return true;
}

/* Every loadable segment fits (plugin_load_fits), and each lies after the
 * one before it, in memory and in the file, without sharing a byte with it:
 * as a linker lays them out. Two segments in one place would be mapped one
 * over the other, and the segment that a damaged offset moves onto bytes of
 * another would run those bytes as its own. */
static bool plugin_segments_fit(const Elf64_Phdr *headers, uint16_t count, const char *path,
                                uint64_t fileSize)
{
    uint64_t memoryEnd = 0;
    uint64_t fileEnd = 0;
    uint16_t before = count;

    for (uint16_t i = 0; i < count; i++) {
        const Elf64_Phdr *segment = &headers[i];
        if (segment->p_type != PT_LOAD) {
            // The linker skips a program header of a type that it does not
            // know, so damage to a loadable segment's type leaves that
            // segment unmapped, and the code that reads it faults.
            if (!PLUGIN_KNOWN_SEGMENT_TYPE(segment->p_type)) {
                plugin_not_available(PLUGIN_REFUSED "malformed: its program header %u has the "
                                                    "type %#x, which no linker writes",
                                     path, (unsigned)i, segment->p_type);
                return false;
            }
            continue;
        }
        if (!plugin_load_fits(segment, i, path, fileSize))
            return false;
        if (before < count &&
            (segment->p_vaddr < memoryEnd || (segment->p_filesz && segment->p_offset < fileEnd))) {
            plugin_not_available(PLUGIN_REFUSED "malformed: its loadable segment %u (address "
                                                "%#llx, byte %llu of the file) does not lie after "
                                                "segment %u",
                                 path, (unsigned)i, (unsigned long long)segment->p_vaddr,
                                 (unsigned long long)segment->p_offset, (unsigned)before);
            return false;
        }
        memoryEnd = segment->p_vaddr + segment->p_memsz;
        if (segment->p_filesz)
            fileEnd = segment->p_offset + segment->p_filesz;
        before = i;
    }
    return true;
}

int plugin_file_open_checked(const char *path)
{
    // The header and, where a linker puts them, the program headers right
    // after it: read at once, on the stack.
    struct {
        Elf64_Ehdr header;
        Elf64_Phdr headers[PLUGIN_MAX_PROGRAM_HEADERS];
    } start;
    const Elf64_Ehdr &header = start.header;
    Elf64_Phdr *headers = start.headers;
    struct stat status;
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
    if (!plugin_file_read(fd, path, &start,
                          (uint64_t)status.st_size < sizeof(start) ? (size_t)status.st_size
                                                                   : sizeof(start),
                          0) ||
        !plugin_header_fits(&header, path, (uint64_t)status.st_size))
        goto done;
    if (header.e_phoff != sizeof(header) &&
        !plugin_file_read(fd, path, headers, header.e_phnum * sizeof(Elf64_Phdr),
                          (off_t)header.e_phoff))
        goto done;
    if (!plugin_segments_fit(headers, header.e_phnum, path, (uint64_t)status.st_size) ||
        !plugin_image_fits(fd, path, headers, header.e_phnum))
        goto done;
    loadable = true;

done:
    if (loadable)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}
