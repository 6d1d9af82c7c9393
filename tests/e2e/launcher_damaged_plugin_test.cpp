// A launcher whose Shell.dylib is missing or damaged: a half-finished copy,
// something else in its place, or a library that this machine cannot run.
// Each must end the launcher with status 1 and one line on standard error
// that names the file and the reason, start nothing, and never hang: a FIFO
// in the plug-in's place once blocked the launcher for ever, and a truncated
// copy killed it with a bus error and no word.
#include <gtest/gtest.h>

#include <elf.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "process.h"

namespace {

using e2e::TempDir;

// Time enough for any launcher that does not hang.
const int kTimeLimitSeconds = 30;

std::string BuiltPlugin() { return e2e::ReadFile(e2e::ShellPluginPath()); }

// Writes the built plug-in, cut to `size` bytes.
std::function<void(const std::string &)> Truncated(size_t size)
{
    return [size](const std::string &path) {
        const std::string bytes = BuiltPlugin();
        ASSERT_GT(bytes.size(), size);
        e2e::WriteFile(path, bytes.substr(0, size));
    };
}

// Writes the built plug-in with the `size` low bytes of `value` written over
// its bytes from `offset` on (this machine's byte order, the plug-in's).
std::function<void(const std::string &)> Patched(size_t offset, uint64_t value, size_t size = 1)
{
    return [offset, value, size](const std::string &path) {
        std::string bytes = BuiltPlugin();
        ASSERT_LE(offset + size, bytes.size());
        std::memcpy(&bytes[offset], &value, size);
        e2e::WriteFile(path, bytes);
    };
}

// The built plug-in's ELF header and program headers.
Elf64_Ehdr BuiltHeader()
{
    Elf64_Ehdr header;
    std::memcpy(&header, BuiltPlugin().data(), sizeof(header));
    return header;
}

std::vector<Elf64_Phdr> BuiltProgramHeaders()
{
    const std::string bytes = BuiltPlugin();
    const Elf64_Ehdr header = BuiltHeader();
    std::vector<Elf64_Phdr> headers(header.e_phnum);
    std::memcpy(headers.data(), bytes.data() + header.e_phoff, headers.size() * sizeof(Elf64_Phdr));
    return headers;
}

// The index of the built plug-in's last program header of type `type` whose
// flags have all of `with` and none of `without`.
size_t BuiltProgramHeaderIndex(uint32_t type, uint32_t with = 0, uint32_t without = 0)
{
    const std::vector<Elf64_Phdr> headers = BuiltProgramHeaders();
    for (size_t i = headers.size(); i-- > 0;) {
        if (headers[i].p_type == type && (headers[i].p_flags & with) == with &&
            !(headers[i].p_flags & without))
            return i;
    }
    ADD_FAILURE() << "the built plug-in has no program header of type " << type;
    return 0;
}

// The offset in the file of field `field` of program header `index`.
size_t ProgramHeaderField(size_t index, size_t field)
{
    return BuiltHeader().e_phoff + index * sizeof(Elf64_Phdr) + field;
}

// The offset in the file of the built plug-in's bytes at `address`, which a
// loadable segment holds in its file bytes.
size_t BuiltFileOffset(uint64_t address)
{
    for (const Elf64_Phdr &segment : BuiltProgramHeaders()) {
        if (segment.p_type == PT_LOAD && address - segment.p_vaddr < segment.p_filesz)
            return segment.p_offset + (address - segment.p_vaddr);
    }
    ADD_FAILURE() << "no loadable segment of the built plug-in holds address " << address;
    return 0;
}

// The offset in the file of the value of the built plug-in's dynamic entry
// with tag `tag`, and that value.
size_t BuiltDynamicValueOffset(int64_t tag, uint64_t *value = nullptr)
{
    const std::string bytes = BuiltPlugin();
    const Elf64_Phdr dynamic = BuiltProgramHeaders()[BuiltProgramHeaderIndex(PT_DYNAMIC)];
    for (size_t offset = dynamic.p_offset; offset + sizeof(Elf64_Dyn) <= bytes.size();
         offset += sizeof(Elf64_Dyn)) {
        Elf64_Dyn entry;
        std::memcpy(&entry, bytes.data() + offset, sizeof(entry));
        if (entry.d_tag == DT_NULL)
            break;
        if (entry.d_tag == tag) {
            if (value)
                *value = entry.d_un.d_val;
            return offset + offsetof(Elf64_Dyn, d_un);
        }
    }
    ADD_FAILURE() << "the built plug-in's dynamic table has no entry " << tag;
    return 0;
}

// The offset in the file of the addend of the built plug-in's relocation
// that sets the first entry of its initialiser array.
size_t BuiltFirstInitialiserAddendOffset()
{
    const std::string bytes = BuiltPlugin();
    uint64_t address = 0, size = 0, array = 0;
    BuiltDynamicValueOffset(DT_RELA, &address);
    BuiltDynamicValueOffset(DT_RELASZ, &size);
    BuiltDynamicValueOffset(DT_INIT_ARRAY, &array);
    const size_t start = BuiltFileOffset(address);
    for (size_t offset = start; offset < start + size; offset += sizeof(Elf64_Rela)) {
        Elf64_Rela relocation;
        std::memcpy(&relocation, bytes.data() + offset, sizeof(relocation));
        if (relocation.r_offset == array)
            return offset + offsetof(Elf64_Rela, r_addend);
    }
    ADD_FAILURE() << "no relocation of the built plug-in sets its first initialiser";
    return 0;
}

// An address in the built plug-in's read-only data: no code.
uint64_t BuiltReadOnlyDataAddress()
{
    return BuiltProgramHeaders()[BuiltProgramHeaderIndex(PT_LOAD, PF_R, PF_X | PF_W)].p_vaddr;
}

// Writes the built plug-in at its full size with zeros from byte `from` on.
std::function<void(const std::string &)> ZeroFilledFrom(std::function<size_t()> from)
{
    return [from](const std::string &path) {
        std::string bytes = BuiltPlugin();
        const size_t start = from();
        ASSERT_LT(start, bytes.size());
        std::memset(&bytes[start], 0, bytes.size() - start);
        e2e::WriteFile(path, bytes);
    };
}

TEST(LauncherWithDamagedShellPlugin, FailsWithOneLineNamingTheFileAndTheReasonAndStartsNothing)
{
    const struct {
        const char *what;
        std::function<void(const std::string &path)> install;
        std::string reason;
    } cases[] = {
        {"no plug-in", [](const std::string &) {},
         "cannot open shared object file: No such file or directory"},
        {"cut at 1,000 bytes", Truncated(1000), "truncated: "},
        {"cut at 4,096 bytes", Truncated(4096), "truncated: "},
        {"cut at 8,000 bytes", Truncated(8000), "truncated: "},
        {"cut at 12,288 bytes", Truncated(12288), "truncated: "},
        {"a FIFO",
         [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
         "not a regular file but a FIFO"},
        {"a folder",
         [](const std::string &path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); },
         "not a regular file but a folder"},
        {"a library of another machine", Patched(offsetof(Elf64_Ehdr, e_machine), EM_AARCH64),
         "built for another machine: ELF machine 183, this program is ELF machine 62 (x86-64)"},
        {"a library of another class", Patched(EI_CLASS, ELFCLASS32),
         "built for another word size: ELF class 1 (32-bit), this program is ELF class 2 "
         "(64-bit)"},
        {"a text file",
         [](const std::string &path) {
             e2e::WriteFile(path, "This file holds the shell plug-in of the launcher, which a "
                                  "copy that went wrong replaced with text.\n");
         },
         "not an ELF file"},
        {"an empty file", [](const std::string &path) { e2e::WriteFile(path, ""); },
         "file too short: 0 bytes, less than an ELF header"},
        {"a big-endian header", Patched(EI_DATA, ELFDATA2MSB),
         "built for another byte order: ELF data 2 (big-endian), this program is ELF data 1 "
         "(little-endian)"},
        {"an executable", Patched(offsetof(Elf64_Ehdr, e_type), ET_EXEC, 2),
         "not a shared library: ELF type 2, a plug-in is ELF type 3"},
        {"an object file", Patched(offsetof(Elf64_Ehdr, e_type), ET_REL, 2),
         "not a shared library: ELF type 1, a plug-in is ELF type 3"},
        // So huge that a sum with the headers' size would overflow.
        {"a huge program-header offset",
         Patched(offsetof(Elf64_Ehdr, e_phoff), 0xffffffffffffffc0, 8),
         "truncated: its " + std::to_string(BuiltHeader().e_phnum) +
             " program headers at byte 18446744073709551552 do not lie inside its " +
             std::to_string(BuiltPlugin().size()) + " bytes"},
        // A copy that set the file's size first and stopped at the dynamic
        // table: it ends at once.
        {"zeros from the dynamic table on",
         ZeroFilledFrom([] {
             return (size_t)BuiltProgramHeaders()[BuiltProgramHeaderIndex(PT_DYNAMIC)].p_offset;
         }),
         "malformed: its dynamic table names no string table"},
        {"the dynamic segment moved out of the loaded file",
         Patched(ProgramHeaderField(BuiltProgramHeaderIndex(PT_DYNAMIC),
                                    offsetof(Elf64_Phdr, p_vaddr)),
                 0x7f0000, 8),
         "malformed: its dynamic segment (segment " +
             std::to_string(BuiltProgramHeaderIndex(PT_DYNAMIC)) + ", "},
        // Its data, the texts of the entry table, would not be mapped.
        {"the read-only data's loadable segment with its type zeroed",
         Patched(ProgramHeaderField(BuiltProgramHeaderIndex(PT_LOAD, PF_R, PF_X | PF_W),
                                    offsetof(Elf64_Phdr, p_type)),
                 PT_NULL, 4),
         "malformed: its program header " +
             std::to_string(BuiltProgramHeaderIndex(PT_LOAD, PF_R, PF_X | PF_W)) +
             " has the type 0, which no linker writes"},
        // Its first byte, where the linker's initialiser starts, stays.
        // Code and constants are never zero-filled.
        {"the code segment cut to one byte of the file",
         Patched(ProgramHeaderField(BuiltProgramHeaderIndex(PT_LOAD, PF_X),
                                    offsetof(Elf64_Phdr, p_filesz)),
                 1, 8),
         "malformed: its loadable segment " +
             std::to_string(BuiltProgramHeaderIndex(PT_LOAD, PF_X)) + " has 1 bytes of the file in "},
        {"an initialiser function in the read-only data",
         Patched(BuiltDynamicValueOffset(DT_INIT), BuiltReadOnlyDataAddress(), 8),
         "malformed: its initialiser function at address "},
        // The loader calls what the relocation writes, not the file's word.
        {"an initialiser array entry relocated to the read-only data",
         Patched(BuiltFirstInitialiserAddendOffset(), BuiltReadOnlyDataAddress(), 8),
         "malformed: entry 0 of its initialiser array, address "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir app;
        TempDir record;
        e2e::CopyFile(e2e::LauncherPath(), app / "launcher");
        e2e::CopyFile(e2e::FrameworkLibraryPath(), app / "Frameworks/libframework.so");
        const std::string plugin = app / "Frameworks/Shell.dylib";
        ASSERT_NO_FATAL_FAILURE(c.install(plugin));
        e2e::ProcessOptions options;
        options.argv = {app / "launcher"};
        options.workingDir = app.path();
        options.stderrPath = app / "stderr";
        options.setEnv = {"PATH=" LAUNCHER_SOURCE_DIR "/tests/e2e/stub:/usr/bin:/bin",
                          "E2E_JAVA_RECORD=" + record.path()};

        const pid_t launcher = e2e::Start(options);
        ASSERT_GT(launcher, 0);
        const int status = e2e::Wait(launcher, kTimeLimitSeconds);

        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
        const std::string expected =
            "launcher: unhandled ShellNotAvailableException: Shell.dylib could not be loaded: " +
            plugin + ": " + c.reason;
        const std::vector<std::string> lines = e2e::ReadLines(options.stderrPath);
        EXPECT_EQ(lines.size(), 1u) << e2e::ReadFile(options.stderrPath);
        EXPECT_EQ(lines.empty() ? "" : lines[0].substr(0, expected.size()), expected)
            << e2e::ReadFile(options.stderrPath);
        EXPECT_FALSE(e2e::FileExists(record / "started")) << "java ran";
    }
}

} // namespace
