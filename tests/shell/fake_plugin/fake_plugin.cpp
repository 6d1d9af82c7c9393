// A stand-in for Shell.dylib, built for the loader's tests only, once for
// each kind of fault that a plug-in's entry table or PluginMain can have.
// The build gives the kind as FAKE_<KIND> (see tests/CMakeLists.txt). A table
// that must point outside the plug-in, or to the edge of its segments, is
// made at run time in PluginMain.
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "framework/plugin.h"
#include "framework/shell.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void fake_entry() {}

// Writable, so that no linker puts it into an executable segment.
[[maybe_unused]] char fake_data[16] = "not code";

// The loadable segment of this plug-in that holds `address`: its end.
struct SegmentSearch {
    uintptr_t address;
    uintptr_t end;
};

int FindSegment(struct dl_phdr_info *object, size_t, void *data)
{
    SegmentSearch *search = static_cast<SegmentSearch *>(data);
    for (ElfW(Half) i = 0; i < object->dlpi_phnum; i++) {
        const ElfW(Phdr) &segment = object->dlpi_phdr[i];
        const uintptr_t start = object->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && search->address - start < segment.p_memsz) {
            search->end = start + segment.p_memsz;
            return 1;
        }
    }
    return 0;
}

[[maybe_unused]] uintptr_t SegmentEnd(const void *address)
{
    SegmentSearch search = {reinterpret_cast<uintptr_t>(address), 0};
    dl_iterate_phdr(FindSegment, &search);
    return search.end;
}

// The three entries that the framework needs, sound, and a fourth place.
[[maybe_unused]] PluginEntry entries[4] = {
    {SHELL_ENTRY_INIT, fake_entry},
    {SHELL_ENTRY_EXECUTE, fake_entry},
    {SHELL_ENTRY_EXIT, fake_entry},
    {nullptr, nullptr},
};
[[maybe_unused]] PluginEntryTable table = {PLUGIN_INTERFACE_VERSION, 3, entries};

#if defined(FAKE_NAME_RUNS_OUT)
// Zero-filled, the last bytes of the writable segment (checked at run time).
char tail[64];
#endif

} // namespace

#if defined(FAKE_UNDEFINED_SYMBOL)
// Defined nowhere: the dynamic linker refuses to load the plug-in.
extern "C" void fake_plugin_missing_function();
#endif

#if defined(FAKE_MAIN_IS_DATA)
// A PluginMain that is data, not code: calling it would fault.
extern "C" {
__attribute__((visibility("default"))) unsigned char PluginMain[16] = {0xc3};
}
#else
FAKE_EXPORT const PluginEntryTable *PluginMain(const PluginHostServices *host)
{
    (void)host;
#if defined(FAKE_NIL_ENTRIES)
    table.entries = nullptr;
#elif defined(FAKE_OVERSTATED_COUNT)
    // Two entries, and a count that sends a search far past them.
    entries[2] = {nullptr, nullptr};
    table.count = 1000000;
#elif defined(FAKE_PREFIX_NAME)
    entries[1].name = "Shell.Exec";
#elif defined(FAKE_WRONG_VERSION)
    table.interfaceVersion = PLUGIN_INTERFACE_VERSION + 1;
#elif defined(FAKE_TABLE_ON_HEAP)
    PluginEntryTable *copy = static_cast<PluginEntryTable *>(malloc(sizeof(table)));
    if (!copy)
        return nullptr;
    *copy = table;
    return copy;
#elif defined(FAKE_ENTRIES_PAST_THE_END)
    table.entries =
        reinterpret_cast<const PluginEntry *>((SegmentEnd(&table) + 15) & ~uintptr_t(15));
#elif defined(FAKE_ENTRIES_MISALIGNED)
    table.entries = reinterpret_cast<const PluginEntry *>(reinterpret_cast<char *>(entries) + 1);
#elif defined(FAKE_NAME_IN_FRAMEWORK)
    // The host services are the framework's: bytes that are not the plug-in's.
    entries[0].name = reinterpret_cast<const char *>(host);
#elif defined(FAKE_NAME_ON_HEAP)
    entries[2].name = strdup(SHELL_ENTRY_EXIT);
#elif defined(FAKE_NAME_RUNS_OUT)
    // A fourth name in the segment's last 8 bytes, without a terminating zero.
    const uintptr_t tailStart = reinterpret_cast<uintptr_t>(tail);
    const uintptr_t end = SegmentEnd(tail);
    if (end < tailStart + 8 || end > tailStart + sizeof(tail))
        return nullptr; // the linker put something after `tail`: the test fails
    memset(reinterpret_cast<char *>(end - 8), 'x', 8);
    entries[3].name = reinterpret_cast<const char *>(end - 8);
    table.count = 4;
#elif defined(FAKE_CODE_IN_DATA)
    entries[0].code = reinterpret_cast<RuntimeCode>(fake_data);
#elif defined(FAKE_CODE_IN_FRAMEWORK)
    entries[1].code = reinterpret_cast<RuntimeCode>(host->raiseException);
#elif defined(FAKE_UNDEFINED_SYMBOL)
    fake_plugin_missing_function();
#else
#error "FAKE_<KIND> names no kind of fake plug-in"
#endif
    return &table;
}
#endif
