#include "shell_testing.h"

#include <errno.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace shell_testing {

Text::Text(const std::string &bytes)
    : text_(RuntimeNewString(bytes.data(), static_cast<uint32_t>(bytes.size())))
{
}

Taken TakeException()
{
    Taken taken;
    RuntimeObject *exception = RuntimeTakeCurrentException();
    if (!exception)
        return taken;
    taken.className = exception->cls->name;
    RuntimeString *message = RuntimeExceptionMessage(exception);
    taken.message.assign(message->bytes, message->length);
    taken.isRuntimeException = RuntimeObjectIsA(exception, RuntimeException_Lookup());
    RuntimeUnlockObject(exception);
    return taken;
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/shell-test-XXXXXX";
    const char *made = mkdtemp(pattern);
    if (!made)
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    else
        path_ = made;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ShellFields &Fields(RuntimeObject *shell)
{
    return *RUNTIME_FIELDS(shell, ShellFields);
}

void ShellTest::SetUp()
{
    RuntimeTest::SetUp();
    _InitPluginEntrypoints();
    Taken failure = TakeException();
    ASSERT_EQ(failure.className, "") << failure.message;
}

ObjectRef ShellTest::NewShell()
{
    ObjectRef shell(RuntimeNewObject(Shell_Lookup()));
    Taken failure = TakeException();
    EXPECT_EQ(failure.className, "") << failure.message;
    EXPECT_NE(shell, nullptr);
    return shell;
}

void ShellTest::Execute(RuntimeObject *shell, RuntimeString *command)
{
    reinterpret_cast<ShellExecuteFunction>(shell->cls->vtable[SHELL_SLOT_Execute])(shell, command);
}

int64_t ShellTest::ExitCodeOf(const std::string &command)
{
    ObjectRef shell = NewShell();
    if (!shell)
        return SHELL_NO_EXIT_CODE;
    Text text(command);
    Execute(shell.get(), text.get());
    Taken failure = TakeException();
    EXPECT_EQ(failure.className, "") << command << ": " << failure.message;
    return Fields(shell.get()).exitCode;
}

} // namespace shell_testing
