// The report of an unhandled exception, "<program>: unhandled <Class>:
// <message>": one line on standard error whatever its texts hold, with
// control bytes, bytes that are no UTF-8 and the backslash escaped and the
// message whole.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/runtime.h"
#include "support/runtime_fixture.h"
#include "support/sanitizers.h"

namespace {

using ReportTest = testing_support::RuntimeTest;

// A subclass of RuntimeException under `name`, made once per name.
ClassTable *ExceptionClassNamed(const char *name)
{
    ClassTable *cls = RuntimeLookupClass(name);
    if (cls)
        return cls;
    ClassTable *super = RuntimeException_Lookup();
    cls = RuntimeNewClass(super, 0, 0, 0, 0, super->propertyCount, 0);
    cls->name = name;
    cls->kindFlags = CLASS_KIND_CLASS;
    cls->instanceSize = super->instanceSize;
    return cls;
}

// An exception of `cls` whose message is `message`, any byte included.
RuntimeObject *NewException(ClassTable *cls, const std::string &message)
{
    RuntimeObject *exception = RuntimeNewException(cls, "");
    RuntimeExceptionFields *fields = RUNTIME_FIELDS(exception, RuntimeExceptionFields);
    RuntimeString *text = RuntimeNewString(message.data(), (uint32_t)message.size());
    RuntimeUnlockString(fields->message);
    fields->message = text;
    return exception;
}

// What the runtime writes when nothing handles `exception`, with the
// program named `program` meanwhile.
std::string Report(const std::string &program, RuntimeObject *exception)
{
    char *own_name = program_invocation_short_name;
    std::string name = program;
    program_invocation_short_name = name.data();
    testing::internal::CaptureStderr();
    _UnhandledException(exception);
    std::string written = testing::internal::GetCapturedStderr();
    program_invocation_short_name = own_name;
    return written;
}

struct ReportCase {
    const char *what;
    std::string program;
    const char *className;
    std::string message;
    std::string line; // as written, without its newline
};

TEST_F(ReportTest, ControlBytesAndTheBackslashAreEscapedAndNothingIsCut)
{
    const std::string longText(70000, 'x');
    const ReportCase cases[] = {
        {"plain", "launcher", "RuntimeException", "boom",
         "launcher: unhandled RuntimeException: boom"},
        {"newline", "launcher", "RuntimeException", "one\ntwo",
         "launcher: unhandled RuntimeException: one\\ntwo"},
        {"tab and carriage return", "launcher", "RuntimeException", "a\tb\r\n",
         "launcher: unhandled RuntimeException: a\\tb\\r\\n"},
        {"other control bytes, NUL among them", "launcher", "RuntimeException",
         std::string("\x00\x01\x1b[31m\x1f", 8),
         "launcher: unhandled RuntimeException: \\x00\\x01\\x1b[31m\\x1f"},
        {"DEL", "launcher", "RuntimeException", "del\x7f",
         "launcher: unhandled RuntimeException: del\\x7f"},
        {"a backslash cannot pass for an escape", "launcher", "RuntimeException",
         "C:\\new\\x41", "launcher: unhandled RuntimeException: C:\\\\new\\\\x41"},
        {"UTF-8 stays; C1 controls and bytes that are no UTF-8 show in hex", "launcher",
         "RuntimeException", "Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93 \xc2\x9b" "2J \x9b \x80\xff",
         "launcher: unhandled RuntimeException: Gr\xc3\xb6\xc3\x9f" "e \xe2\x9c\x93 "
         "\\xc2\\x9b" "2J \\x9b \\x80\\xff"},
        {"empty message", "launcher", "RuntimeException", "",
         "launcher: unhandled RuntimeException: "},
        {"a long message stays whole", "launcher", "RuntimeException",
         longText + "\n" + longText + "end",
         "launcher: unhandled RuntimeException: " + longText + "\\n" + longText + "end"},
        {"program name", "my\nlauncher\\", "RuntimeException", "boom",
         "my\\nlauncher\\\\: unhandled RuntimeException: boom"},
        {"class name", "launcher", "Odd\tException\n", "boom",
         "launcher: unhandled Odd\\tException\\n: boom"},
    };
    for (const ReportCase &c : cases) {
        SCOPED_TRACE(c.what);
        RuntimeObject *exception = NewException(ExceptionClassNamed(c.className), c.message);
        const std::string written = Report(c.program, exception);
        RuntimeUnlockObject(exception);
        EXPECT_EQ(written, c.line + "\n");
        EXPECT_EQ(RuntimeGetCurrentException(), nullptr);
    }
}

#ifndef UNDER_ADDRESS_SANITIZER
// The address space this process has mapped, in bytes.
rlim_t MappedBytes()
{
    unsigned long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return 0;
    if (std::fscanf(statm, "%lu", &pages) != 1)
        pages = 0;
    std::fclose(statm);
    return (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE);
}

// In a child process: a message whose line is three times its size, reported
// while the address space is capped just above what is mapped, so that the
// line cannot be had in one buffer. Exits 0 when the line came out whole
// and right, 2 when the cap did not keep the memory away, 1 otherwise.
[[noreturn]] void ReportWithoutMemoryForTheLine()
{
    // Control bytes take four bytes each in the line and a C1 control eight;
    // the others land each escape at every offset of the parts that the line
    // is written in. The pattern ends on a whole character, so the line is
    // the pattern's own form, repeated.
    const std::string pattern = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) +
                                "\\\nx\t\xc2\x9b\xc3\xb6\x9b";
    const std::string patternShown =
        "\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\\\\\nx\\t\\xc2\\x9b\xc3\xb6\\x9b";
    std::string message;
    std::string shown;
    while (message.size() < (4u << 20)) {
        message += pattern;
        shown += patternShown;
    }
    const std::string expected =
        std::string(program_invocation_short_name) + ": unhandled RuntimeException: " + shown + "\n";
    RuntimeObject *exception = NewException(RuntimeException_Lookup(), message);
    shown.clear();
    shown.shrink_to_fit();

    char path[] = "/tmp/report-test-XXXXXX";
    const int file = mkstemp(path);
    const int saved_stderr = dup(STDERR_FILENO);
    if (file < 0 || saved_stderr < 0)
        _exit(1);
    unlink(path);

    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    const rlim_t own_cap = limit.rlim_cur;
    limit.rlim_cur = MappedBytes() + (2u << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(1);
    void *line = std::malloc(expected.size());
    if (line)
        _exit(2);
    dup2(file, STDERR_FILENO);
    _UnhandledException(exception);
    dup2(saved_stderr, STDERR_FILENO);
    limit.rlim_cur = own_cap;
    setrlimit(RLIMIT_AS, &limit);

    std::string written(expected.size() + 1, '\0');
    const ssize_t length = pread(file, written.data(), written.size(), 0);
    _exit(length == (ssize_t)expected.size() &&
                  written.compare(0, expected.size(), expected) == 0
              ? 0
              : 1);
}
#endif

// Where the line cannot have a buffer of its own, it is written in parts
// from the stack: still whole, still escaped, still one line.
TEST_F(ReportTest, WithoutMemoryForTheLineItIsWrittenInPartsAndStaysTheSame)
{
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator does not return nil";
#else
    EXPECT_EXIT(ReportWithoutMemoryForTheLine(), testing::ExitedWithCode(0), "");
#endif
}

} // namespace
