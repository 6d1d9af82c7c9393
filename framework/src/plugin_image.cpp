/*
 * Where the plug-in's own addresses point, checked before dlopen follows
 * them. The dynamic linker takes each address of the program headers and the
 * dynamic table at its word: it reads the dynamic, symbol, string, hash and
 * relocation tables there, and calls the initialisers there, all inside
 * dlopen. A table cut short by a zero-filled tail, or one address moved by
 * damage, makes it read or jump outside the mapped file and fault. So each
 * table that it reads must lie in the file bytes of a loadable segment, and
 * each function that it calls in the file bytes of an executable segment.
 *
 * This runs on every start: the tables are read in a few reads of a few
 * hundred bytes each, and no symbol is looked at.
 */
#include <elf.h>

#include "plugin_entries.h"
#include "plugin_file.h"

/* The most loadable segments that a plug-in may have. A linker writes two to
 * five: read-only data, code, relocated and writable data. */
#define PLUGIN_MAX_LOADS 8

/* Entries read from the file at once, into a buffer on the stack. */
#define PLUGIN_DYNAMIC_CHUNK 32
#define PLUGIN_RELOCATION_CHUNK 16

/* The most entries that an initialiser or finaliser array may have: one per
 * translation unit with static constructors, and one of the C runtime. */
#define PLUGIN_MAX_ARRAY_ENTRIES 64
static_assert(PLUGIN_MAX_ARRAY_ENTRIES <= 64, "a bit of PluginFunctionArray::set for each entry");

/* The dynamic table's entries are kept by tag: the tags below
 * PLUGIN_DT_SMALL in the slot of their number, the few larger ones that the
 * checks read in the slots after those. */
#define PLUGIN_DT_SMALL 32
enum PluginDynamicSlot {
    PLUGIN_DT_GNU_HASH = PLUGIN_DT_SMALL,
    PLUGIN_DT_VERSYM,
    PLUGIN_DT_VERNEED,
    PLUGIN_DT_VERDEF,
    PLUGIN_DT_RELACOUNT,
    PLUGIN_DT_SLOTS,
    PLUGIN_DT_NONE = -1,
};
static_assert(PLUGIN_DT_SLOTS <= 64, "a bit of PluginImage::present for each slot");
static_assert(DT_FINI_ARRAYSZ < PLUGIN_DT_SMALL,
              "the tags that the checks read below PLUGIN_DT_SMALL");

/* A loadable segment, as the checks look it up. */
typedef struct PluginLoad {
    uint64_t start;
    uint64_t fileBytes;
    uint64_t memoryBytes;
    uint64_t offset; // of its first byte in the file
    uint32_t flags;
} PluginLoad;

typedef struct PluginImage {
    int fd;
    const char *path;
    PluginLoad loads[PLUGIN_MAX_LOADS];
    uint16_t loadCount;
    // The load that the last lookup found: most lookups fall in the
    // segment of the one before, since the tables come in the loads' order.
    uint16_t lastTable;
    // The dynamic table's entries, by slot; a value is read only where its
    // bit in `present` says that the table gives it.
    uint64_t value[PLUGIN_DT_SLOTS];
    uint64_t present;
} PluginImage;

#define PLUGIN_HAS(image, slot) (((image)->present >> (slot)) & 1u)
/* The value of a slot, 0 when the table does not give it. */
#define PLUGIN_VALUE(image, slot) (PLUGIN_HAS(image, slot) ? (image)->value[slot] : 0)

/* The load holds the `size` bytes (at least one) from `address` among its
 * `bytes` bytes. Compared by subtraction, so that no sum can overflow: an
 * address below the load's wraps round to more than its bytes. */
static inline bool plugin_load_holds(uint64_t start, uint64_t bytes, uint64_t address,
                                     uint64_t size)
{
    return address - start < bytes && size <= bytes - (address - start);
}

/* plugin_table_load when the last load found does not hold the bytes. */
static __attribute__((noinline)) const PluginLoad *
plugin_table_search(PluginImage *image, uint64_t address, uint64_t size)
{
    for (uint16_t i = 0; i < image->loadCount; i++) {
        const PluginLoad *load = &image->loads[i];
        if (plugin_load_holds(load->start, load->fileBytes, address, size)) {
            image->lastTable = i;
            return load;
        }
    }
    return nullptr;
}

/* The load that holds `size` bytes (at least one) from `address` in its file
 * bytes; nil when none does. */
static inline __attribute__((always_inline)) const PluginLoad *
plugin_table_load(PluginImage *image, uint64_t address, uint64_t size)
{
    const PluginLoad *load = &image->loads[image->lastTable];
    return plugin_load_holds(load->start, load->fileBytes, address, size)
               ? load
               : plugin_table_search(image, address, size);
}

/* The offset in the file of `address`, which a load holds in its file
 * bytes (checked by the caller). */
static inline off_t plugin_table_offset(PluginImage *image, uint64_t address)
{
    const PluginLoad *load = plugin_table_load(image, address, 1);
    return (off_t)(load->offset + (address - load->start));
}

/* Code at `address` lies in the file bytes of an executable load. */
static inline __attribute__((always_inline)) bool plugin_code_inside(PluginImage *image,
                                                                     uint64_t address)
{
    const PluginLoad *load = plugin_table_load(image, address, 1);
    return load && (load->flags & PF_X);
}

/* Takes the loadable segments of the program headers (whose layout
 * plugin_file_open_checked has checked) into `image`. */
static bool plugin_image_loads(PluginImage *image, const Elf64_Phdr *headers, uint16_t count)
{
    image->loadCount = 0;
    for (uint16_t i = 0; i < count; i++) {
        const Elf64_Phdr *segment = &headers[i];
        PluginLoad *load = &image->loads[image->loadCount];
        if (segment->p_type != PT_LOAD)
            continue;
        if (image->loadCount == PLUGIN_MAX_LOADS) {
            plugin_not_available(PLUGIN_REFUSED "malformed: it has more than %u loadable "
                                                "segments",
                                 image->path, PLUGIN_MAX_LOADS);
            return false;
        }
        load->start = segment->p_vaddr;
        load->fileBytes = segment->p_filesz;
        load->memoryBytes = segment->p_memsz;
        load->offset = segment->p_offset;
        load->flags = segment->p_flags;
        image->loadCount++;
    }
    if (image->loadCount == 0) {
        plugin_not_available(PLUGIN_REFUSED "malformed: it has no loadable segment", image->path);
        return false;
    }
    image->lastTable = 0;
    return true;
}

/* The segments that the linker reads or changes through their addresses
 * lie inside loadable segments: the dynamic table, the part made read-only
 * after relocation, the image of the thread-local data, the program headers
 * and the property notes. The last dynamic segment, the one that the linker
 * uses, in `dynamic`. */
static bool plugin_inner_segments_fit(PluginImage *image, const Elf64_Phdr *headers,
                                      uint16_t count, const Elf64_Phdr **dynamic)
{
    *dynamic = nullptr;
    for (uint16_t i = 0; i < count; i++) {
        const Elf64_Phdr *segment = &headers[i];
        const char *name = nullptr;
        uint64_t size = segment->p_memsz;
        bool inside = false;
        switch (segment->p_type) {
        case PT_DYNAMIC:
            name = "dynamic segment";
            size = segment->p_filesz;
            *dynamic = segment;
            break;
        case PT_TLS:
            name = "thread-local segment";
            size = segment->p_filesz;
            break;
        case PT_PHDR:
            name = "program-header segment";
            break;
        case PT_GNU_PROPERTY:
            name = "property segment";
            break;
        case PT_GNU_RELRO:
            name = "read-only-after-relocation segment";
            break;
        default:
            continue;
        }
        if (size == 0)
            continue;
        if (segment->p_type == PT_GNU_RELRO) {
            // Made read-only page by page, zero-filled part too.
            for (uint16_t k = 0; k < image->loadCount && !inside; k++)
                inside = plugin_load_holds(image->loads[k].start, image->loads[k].memoryBytes,
                                           segment->p_vaddr, size);
        } else {
            inside = plugin_table_load(image, segment->p_vaddr, size) != nullptr;
        }
        if (!inside) {
            plugin_not_available(PLUGIN_REFUSED "malformed: its %s (segment %u, %llu bytes at "
                                                "address %#llx) does not lie inside a loadable "
                                                "segment's %s",
                                 image->path, name, (unsigned)i, (unsigned long long)size,
                                 (unsigned long long)segment->p_vaddr,
                                 segment->p_type == PT_GNU_RELRO ? "memory" : "file bytes");
            return false;
        }
    }
    return true;
}

/* The slot of the entry with tag `tag` at or above PLUGIN_DT_SMALL,
 * PLUGIN_DT_NONE for the ones that the checks do not read. */
static inline PluginDynamicSlot plugin_dynamic_slot(uint64_t tag)
{
    switch (tag) {
    case DT_GNU_HASH: return PLUGIN_DT_GNU_HASH;
    case DT_VERSYM: return PLUGIN_DT_VERSYM;
    case DT_VERNEED: return PLUGIN_DT_VERNEED;
    case DT_VERDEF: return PLUGIN_DT_VERDEF;
    case DT_RELACOUNT: return PLUGIN_DT_RELACOUNT;
    default: return PLUGIN_DT_NONE;
    }
}

/* Reads the dynamic table of the segment `dynamic` up to its end (DT_NULL),
 * which must lie inside the segment, into `image`. */
static bool plugin_dynamic_read(PluginImage *image, const Elf64_Phdr *dynamic)
{
    Elf64_Dyn chunk[PLUGIN_DYNAMIC_CHUNK];
    uint64_t entries = 0;
    uint64_t present = 0;
    off_t offset = 0;

    if (!dynamic || dynamic->p_filesz == 0) {
        plugin_not_available(PLUGIN_REFUSED "malformed: it has no dynamic table", image->path);
        return false;
    }
    // Its bytes lie in a load's file bytes (plugin_inner_segments_fit).
    offset = plugin_table_offset(image, dynamic->p_vaddr);
    entries = dynamic->p_filesz / sizeof(Elf64_Dyn);
    image->present = 0;
    for (uint64_t done = 0; done < entries;) {
        const size_t size = (size_t)(entries - done < PLUGIN_DYNAMIC_CHUNK ? entries - done
                                                                           : PLUGIN_DYNAMIC_CHUNK);
        if (!plugin_file_read(image->fd, image->path, chunk, size * sizeof(Elf64_Dyn),
                              offset + (off_t)(done * sizeof(Elf64_Dyn))))
            return false;
        for (size_t i = 0; i < size; i++) {
            const uint64_t tag = (uint64_t)chunk[i].d_tag;
            uint64_t slot = tag;
            if (tag < PLUGIN_DT_SMALL) {
                if (tag == DT_NULL) {
                    image->present = present;
                    return true;
                }
            } else {
                const PluginDynamicSlot large = plugin_dynamic_slot(tag);
                if (large == PLUGIN_DT_NONE)
                    continue;
                slot = (uint64_t)large;
            }
            image->value[slot] = chunk[i].d_un.d_val;
            present |= 1ull << slot;
        }
        done += size;
    }
    plugin_not_available(PLUGIN_REFUSED "malformed: its dynamic table has no end inside its "
                                        "dynamic segment of %llu bytes",
                         image->path, (unsigned long long)dynamic->p_filesz);
    return false;
}

/* A table that the dynamic table names, and where its bytes must lie. */
#define PLUGIN_NO_SIZE DT_NULL
typedef struct PluginDynamicArea {
    uint8_t address; // slots of PluginImage
    uint8_t size;    // its size in bytes, or PLUGIN_NO_SIZE: `least` bytes
    uint8_t least;
    bool code; // in the file bytes of an executable segment
    const char *name;
} PluginDynamicArea;

/* In the order in which a linker lays the tables out, so that most lookups
 * find the segment of the table before: read-only data, code, relocated
 * data. */
static const PluginDynamicArea plugin_dynamic_areas[] = {
    {DT_SYMTAB, PLUGIN_NO_SIZE, sizeof(Elf64_Sym), false, "symbol table"},
    {DT_STRTAB, DT_STRSZ, 1, false, "string table"},
    {PLUGIN_DT_VERSYM, PLUGIN_NO_SIZE, sizeof(Elf64_Versym), false, "symbol version table"},
    {PLUGIN_DT_VERNEED, PLUGIN_NO_SIZE, sizeof(Elf64_Verneed), false, "table of needed versions"},
    {PLUGIN_DT_VERDEF, PLUGIN_NO_SIZE, sizeof(Elf64_Verdef), false, "table of defined versions"},
    {DT_RELA, DT_RELASZ, 0, false, "relocation table"},
    {DT_JMPREL, DT_PLTRELSZ, 0, false, "PLT relocation table"},
    {DT_INIT, PLUGIN_NO_SIZE, 1, true, "initialiser function"},
    {DT_FINI, PLUGIN_NO_SIZE, 1, true, "finaliser function"},
    {DT_INIT_ARRAY, DT_INIT_ARRAYSZ, 0, false, "initialiser array"},
    {DT_FINI_ARRAY, DT_FINI_ARRAYSZ, 0, false, "finaliser array"},
};

/* The dynamic table names what the linker cannot do without, with the entry
 * sizes of this machine, and each table that it names lies where
 * plugin_dynamic_areas says. */
static bool plugin_dynamic_areas_fit(PluginImage *image)
{
    const char *missing = nullptr;

    if (!PLUGIN_HAS(image, DT_STRTAB))
        missing = "string table";
    else if (!PLUGIN_HAS(image, DT_SYMTAB))
        missing = "symbol table";
    else if (!PLUGIN_HAS(image, PLUGIN_DT_GNU_HASH) && !PLUGIN_HAS(image, DT_HASH))
        missing = "hash table";
    if (missing) {
        plugin_not_available(PLUGIN_REFUSED "malformed: its dynamic table names no %s",
                             image->path, missing);
        return false;
    }
    // The linker asserts these, and ends the process when they do not hold.
    if ((PLUGIN_HAS(image, DT_SYMENT) &&
         image->value[DT_SYMENT] != sizeof(Elf64_Sym)) ||
        (PLUGIN_HAS(image, DT_RELA) &&
         PLUGIN_VALUE(image, DT_RELAENT) != sizeof(Elf64_Rela)) ||
        (PLUGIN_HAS(image, DT_JMPREL) && PLUGIN_VALUE(image, DT_PLTREL) != DT_RELA)) {
        plugin_not_available(PLUGIN_REFUSED "malformed: its dynamic table gives symbols or "
                                            "relocations of another size or kind than this "
                                            "machine's",
                             image->path);
        return false;
    }
    for (size_t i = 0; i < sizeof(plugin_dynamic_areas) / sizeof(plugin_dynamic_areas[0]); i++) {
        const PluginDynamicArea *area = &plugin_dynamic_areas[i];
        const uint64_t address = image->value[area->address];
        uint64_t size = area->least;
        if (!PLUGIN_HAS(image, area->address))
            continue;
        if (area->size != PLUGIN_NO_SIZE) {
            // The linker reads the size wherever it uses the table.
            if (!PLUGIN_HAS(image, area->size)) {
                plugin_not_available(PLUGIN_REFUSED "malformed: its dynamic table names a %s "
                                                    "without its size",
                                     image->path, area->name);
                return false;
            }
            size = image->value[area->size];
            if (size == 0)
                continue;
        }
        if (area->code && !plugin_code_inside(image, address)) {
            plugin_not_available(PLUGIN_REFUSED "malformed: its %s at address %#llx does not lie "
                                                "inside the file bytes of an executable loadable "
                                                "segment",
                                 image->path, area->name, (unsigned long long)address);
            return false;
        }
        if (!area->code && !plugin_table_load(image, address, size)) {
            plugin_not_available(PLUGIN_REFUSED "malformed: its %s (%llu bytes at address %#llx) "
                                                "does not lie inside the file bytes of a loadable "
                                                "segment",
                                 image->path, area->name, (unsigned long long)size,
                                 (unsigned long long)address);
            return false;
        }
    }
    return true;
}

/* The header of the hash table that the linker uses (the GNU one when there
 * are both) is sound, and the header, the bloom filter and the buckets lie
 * in the loaded file bytes: the linker reads them on every lookup of a
 * symbol, and divides by the number of buckets. */
static bool plugin_hash_fits(PluginImage *image)
{
    // GNU: buckets, first hashed symbol, bloom words, bloom shift. The
    // older one: buckets, chain entries.
    uint32_t words[4] = {};
    const bool gnu = PLUGIN_HAS(image, PLUGIN_DT_GNU_HASH);
    const uint64_t address = image->value[gnu ? PLUGIN_DT_GNU_HASH : DT_HASH];
    const uint64_t headerSize = gnu ? 4 * sizeof(uint32_t) : 2 * sizeof(uint32_t);
    uint64_t size = 0;

    if (!plugin_table_load(image, address, headerSize)) {
        plugin_not_available(PLUGIN_REFUSED "malformed: its hash table at address %#llx does not "
                                            "lie inside the file bytes of a loadable segment",
                             image->path, (unsigned long long)address);
        return false;
    }
    // The header's load is the last one found.
    if (!plugin_file_read(image->fd, image->path, words, headerSize,
                          (off_t)(image->loads[image->lastTable].offset +
                                  (address - image->loads[image->lastTable].start))))
        return false;
    if (words[0] == 0 || (gnu && (words[2] == 0 || (words[2] & (words[2] - 1)) != 0))) {
        plugin_not_available(PLUGIN_REFUSED "malformed: its hash table has %u buckets and %u "
                                            "bloom words: at least one bucket, and a power of "
                                            "two of bloom words",
                             image->path, words[0], gnu ? words[2] : 1u);
        return false;
    }
    size = gnu ? headerSize + (uint64_t)words[2] * sizeof(Elf64_Addr) +
                     (uint64_t)words[0] * sizeof(uint32_t)
               : headerSize + ((uint64_t)words[0] + words[1]) * sizeof(uint32_t);
    if (!plugin_table_load(image, address, size)) {
        plugin_not_available(PLUGIN_REFUSED "malformed: its hash table (%llu bytes at address "
                                            "%#llx) does not lie inside the file bytes of a "
                                            "loadable segment",
                             image->path, (unsigned long long)size, (unsigned long long)address);
        return false;
    }
    return true;
}

/* An array of functions that the linker calls: the initialisers, called
 * inside dlopen, or the finalisers, called at exit. */
typedef struct PluginFunctionArray {
    const char *name;
    uint64_t address;
    uint64_t entries;
    uint64_t set; // one bit per entry that a relative relocation sets
} PluginFunctionArray;

/* When relocation `relocation` touches the array `array`, it is a relative
 * relocation that sets an entry of it to code in the file bytes of an
 * executable segment. */
static bool plugin_array_entry_fits(PluginImage *image, const Elf64_Rela *relocation,
                                    bool relative, PluginFunctionArray *array)
{
    const uint64_t target = relocation->r_offset;
    const uint64_t entry = (target - array->address) / sizeof(Elf64_Addr);

    // Touches no byte of the array: starts at or after its start and past
    // its end, or a whole word or more before its start.
    if (target >= array->address ? entry >= array->entries
                                 : array->address - target >= sizeof(Elf64_Addr))
        return true;
    if (!relative || (target - array->address) % sizeof(Elf64_Addr) != 0) {
        plugin_not_available(PLUGIN_REFUSED "malformed: its %s at address %#llx is set by a "
                                            "relocation of type %u, not by a relative one",
                             image->path, array->name, (unsigned long long)target,
                             (unsigned)ELF64_R_TYPE(relocation->r_info));
        return false;
    }
    if (!plugin_code_inside(image, (uint64_t)relocation->r_addend)) {
        plugin_not_available(PLUGIN_REFUSED "malformed: entry %llu of its %s, address %#llx, "
                                            "does not lie inside the file bytes of an executable "
                                            "loadable segment",
                             image->path, (unsigned long long)entry, array->name,
                             (unsigned long long)relocation->r_addend);
        return false;
    }
    array->set |= 1ull << entry;
    return true;
}

/* Each entry of the initialiser and finaliser arrays is set to code in the
 * file bytes of an executable segment, as the linker will call it.
 *
 * In a position-independent plug-in the words of these arrays are not what
 * the linker calls: a relative relocation of the table DT_RELA sets each one
 * to the load address plus the relocation's addend, whatever the file holds
 * there. So the addend is what is checked, and an entry that no relative
 * relocation sets is refused: the linker would call the bare number in the
 * file, an address of no loaded code. The linker applies the first
 * DT_RELACOUNT relocations as relative ones whatever their type says, and
 * the others by their type. (Relative relocations packed in DT_RELR are not
 * read: a plug-in linked that way has its arrays refused here.) */
static bool plugin_relocations_fit(PluginImage *image)
{
    Elf64_Rela chunk[PLUGIN_RELOCATION_CHUNK];
    PluginFunctionArray arrays[2] = {
        {"initialiser array", PLUGIN_VALUE(image, DT_INIT_ARRAY),
         PLUGIN_HAS(image, DT_INIT_ARRAY) ? image->value[DT_INIT_ARRAYSZ] : 0, 0},
        {"finaliser array", PLUGIN_VALUE(image, DT_FINI_ARRAY),
         PLUGIN_HAS(image, DT_FINI_ARRAY) ? image->value[DT_FINI_ARRAYSZ] : 0, 0},
    };
    const uint64_t relocations =
        PLUGIN_HAS(image, DT_RELA) ? image->value[DT_RELASZ] / sizeof(Elf64_Rela) : 0;
    const uint64_t relativeCount = PLUGIN_VALUE(image, PLUGIN_DT_RELACOUNT);
    // The bytes from the first array's start to the last one's end: a
    // relocation outside them touches neither.
    uint64_t arraysStart = UINT64_MAX;
    uint64_t arraysEnd = 0;
    off_t offset = 0;

    for (PluginFunctionArray &array : arrays) {
        if (array.entries % sizeof(Elf64_Addr) != 0 ||
            array.entries / sizeof(Elf64_Addr) > PLUGIN_MAX_ARRAY_ENTRIES) {
            plugin_not_available(PLUGIN_REFUSED "malformed: its %s has %llu bytes, not a whole "
                                                "number of at most %u addresses",
                                 image->path, array.name, (unsigned long long)array.entries,
                                 PLUGIN_MAX_ARRAY_ENTRIES);
            return false;
        }
        if (array.entries) {
            arraysStart = array.address < arraysStart ? array.address : arraysStart;
            // Inside a load's file bytes (plugin_dynamic_areas_fit): no overflow.
            arraysEnd = array.address + array.entries > arraysEnd ? array.address + array.entries
                                                                  : arraysEnd;
        }
        array.entries /= sizeof(Elf64_Addr);
    }

    if (arraysEnd == 0)
        return true;
    if (relocations)
        offset = plugin_table_offset(image, image->value[DT_RELA]);
    for (uint64_t done = 0; done < relocations;) {
        const size_t size =
            (size_t)(relocations - done < PLUGIN_RELOCATION_CHUNK ? relocations - done
                                                                   : PLUGIN_RELOCATION_CHUNK);
        if (!plugin_file_read(image->fd, image->path, chunk, size * sizeof(Elf64_Rela),
                              offset + (off_t)(done * sizeof(Elf64_Rela))))
            return false;
        for (size_t i = 0; i < size; i++) {
            const Elf64_Rela *relocation = &chunk[i];
            bool relative = false;
            // Touches neither array: starts at or after the last one's end,
            // or a whole word or more before the first one's start.
            if (relocation->r_offset >= arraysEnd ||
                (relocation->r_offset < arraysStart &&
                 arraysStart - relocation->r_offset >= sizeof(Elf64_Addr)))
                continue;
            relative = done + i < relativeCount ||
                       ELF64_R_TYPE(relocation->r_info) == R_X86_64_RELATIVE;
            for (PluginFunctionArray &array : arrays) {
                if (!plugin_array_entry_fits(image, relocation, relative, &array))
                    return false;
            }
        }
        done += size;
    }
    for (const PluginFunctionArray &array : arrays) {
        // A shift by the word's whole width is undefined: a full array
        // sets every bit.
        const uint64_t all = array.entries == 64 ? ~0ull : (1ull << array.entries) - 1;
        if (array.set != all) {
            plugin_not_available(PLUGIN_REFUSED "malformed: entry %d of its %s is set by no "
                                                "relative relocation",
                                 image->path, __builtin_ctzll(~array.set & all), array.name);
            return false;
        }
    }
    return true;
}

bool plugin_image_fits(int fd, const char *path, const Elf64_Phdr *headers, uint16_t count)
{
    PluginImage image;
    const Elf64_Phdr *dynamic = nullptr;

    image.fd = fd;
    image.path = path;
    return plugin_image_loads(&image, headers, count) &&
           plugin_inner_segments_fit(&image, headers, count, &dynamic) &&
           plugin_dynamic_read(&image, dynamic) && plugin_dynamic_areas_fit(&image) &&
           plugin_hash_fits(&image) && plugin_relocations_fit(&image);
}
