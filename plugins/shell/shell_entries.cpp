/*
 * The entries that the framework calls for each Shell: its defaults, its
 * Execute, and its end.
 */
#include <string.h>

#include "shell_plugin.h"

static ShellFields *fields_of(RuntimeObject *self)
{
    return (ShellFields *)shell_host->objectFields(self);
}

void shell_entry_init(RuntimeObject *self)
{
    ShellFields *fields = fields_of(self);

    fields->executeMode = SHELL_DEFAULT_MODE;
    fields->mode = SHELL_DEFAULT_MODE;
    fields->timeOut = SHELL_DEFAULT_TIMEOUT;
    fields->canonical = 0;
    fields->exitCode = SHELL_NO_EXIT_CODE;
    fields->errorCode = 0;
    fields->pid = 0;
    fields->isRunning = 0;
}

static const char *mode_name(int64_t mode)
{
    switch (mode) {
    case SHELL_MODE_ASYNCHRONOUS:
        return "asynchronous";
    case SHELL_MODE_INTERACTIVE:
        return "interactive";
    default:
        return "unknown";
    }
}

/* True when the settings ask for nothing but what synchronous mode does;
 * otherwise raises and says which setting. */
static bool shell_settings_supported(const ShellFields *fields)
{
    uint32_t length = 0;

    if (fields->executeMode != SHELL_MODE_SYNCHRONOUS || fields->mode != SHELL_MODE_SYNCHRONOUS) {
        const int64_t mode =
            fields->executeMode != SHELL_MODE_SYNCHRONOUS ? fields->executeMode : fields->mode;
        shell_not_available("Shell mode %lld (%s) is not supported on this platform: only "
                            "synchronous mode (0) is",
                            (long long)mode, mode_name(mode));
        return false;
    }
    if (fields->timeOut >= 0) {
        shell_not_available("A time-out of %lld ms is not supported in synchronous mode: "
                            "TimeOut must be -1",
                            (long long)fields->timeOut);
        return false;
    }
    shell_host->textBytes(fields->arguments, &length);
    if (length) {
        shell_not_available("Shell arguments are not supported in synchronous mode: put them "
                            "into the command");
        return false;
    }
    return true;
}

/* The bytes of a text for the shell's argument list, or nil when it holds a
 * zero byte, which an argument cannot carry. */
static const char *shell_argument(RuntimeString *text, const char *what)
{
    uint32_t length = 0;
    const char *bytes = shell_host->textBytes(text, &length);
    const char *zero = (const char *)memchr(bytes, 0, length);

    if (zero) {
        shell_not_available("The %s holds a zero byte at offset %u: the shell cannot take it",
                            what, (unsigned)(zero - bytes));
        return nullptr;
    }
    return bytes;
}

void shell_entry_execute(RuntimeObject *self, RuntimeString *command)
{
    ShellFields *fields = fields_of(self);
    const char *commandLine = nullptr;
    const char *shellPath = "/bin/sh";
    uint32_t backendLength = 0;

    fields->exitCode = SHELL_NO_EXIT_CODE;
    fields->errorCode = 0;
    if (!shell_settings_supported(fields))
        return;
    commandLine = shell_argument(command, "command");
    if (!commandLine)
        return;
    shell_host->textBytes(fields->backend, &backendLength);
    if (backendLength) {
        shellPath = shell_argument(fields->backend, "shell path (Backend)");
        if (!shellPath)
            return;
    }
    shell_run_synchronous(fields, shellPath, commandLine);
}

/* A synchronous shell leaves no process and no resource behind when Execute
 * returns, so there is nothing to let go of. */
void shell_entry_exit(RuntimeObject *self)
{
    (void)self;
}
