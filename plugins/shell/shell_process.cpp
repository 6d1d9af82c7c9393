/*
 * The child process of a synchronous Shell, run the way system() runs one:
 * the shell gets the command unchanged, the application's own standard
 * streams and the signal settings that system() would give it, and the
 * application waits for it as system() waits. The runtime is single-threaded:
 * there is one wait at a time, and the caller's settings are saved before it
 * and put back after it.
 */
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include "shell_plugin.h"

extern char **environ;

int64_t shell_exit_code(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return SHELL_NO_EXIT_CODE;
}

/* The caller's signal settings, as they were before the wait. */
typedef struct ShellCallerSignals {
    struct sigaction interrupt;
    struct sigaction quit;
    struct sigaction child;
    sigset_t mask;
    bool childChanged; /* SIGCHLD was set to its default for the wait */
} ShellCallerSignals;

/* As system() waits: SIGINT and SIGQUIT ignored, so that an interrupt typed
 * at the terminal reaches the command alone, and SIGCHLD blocked, so that a
 * handler of the caller does not reap the shell first. A caller that ignores
 * SIGCHLD (SIG_IGN or SA_NOCLDWAIT) would have the ended shell reaped by the
 * system and its status lost: SIGCHLD is at its default until the wait is
 * over. */
static void shell_signals_for_wait(ShellCallerSignals *caller)
{
    struct sigaction action;
    sigset_t child;

    memset(&action, 0, sizeof(action));
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &caller->interrupt);
    sigaction(SIGQUIT, &action, &caller->quit);

    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &child, &caller->mask);

    action.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, nullptr, &caller->child);
    caller->childChanged =
        caller->child.sa_handler == SIG_IGN || (caller->child.sa_flags & SA_NOCLDWAIT);
    if (caller->childChanged)
        sigaction(SIGCHLD, &action, nullptr);
}

/* Puts back what the caller had, the mask last: a SIGCHLD that arrived during
 * the wait is delivered, or dropped by a restored SIG_IGN, only then. */
static void shell_signals_restore(const ShellCallerSignals *caller)
{
    if (caller->childChanged)
        sigaction(SIGCHLD, &caller->child, nullptr);
    sigaction(SIGINT, &caller->interrupt, nullptr);
    sigaction(SIGQUIT, &caller->quit, nullptr);
    pthread_sigmask(SIG_SETMASK, &caller->mask, nullptr);
}

/* The child starts as system() starts it: with the caller's mask as it was
 * before the wait, SIGINT and SIGQUIT back at their default unless the caller
 * ignored them already, and every other disposition inherited (the exec
 * resets handlers to the default, and keeps what is ignored: an editor started
 * under nohup keeps SIGHUP ignored). SIGCHLD is at its default during the
 * wait, so the command starts with it at its default too. */
static int shell_child_attributes(posix_spawnattr_t *attributes, const ShellCallerSignals *caller)
{
    sigset_t defaults;
    int error = posix_spawnattr_init(attributes);

    if (error)
        return error;
    sigemptyset(&defaults);
    if (caller->interrupt.sa_handler != SIG_IGN)
        sigaddset(&defaults, SIGINT);
    if (caller->quit.sa_handler != SIG_IGN)
        sigaddset(&defaults, SIGQUIT);
    if ((error = posix_spawnattr_setsigdefault(attributes, &defaults)) ||
        (error = posix_spawnattr_setsigmask(attributes, &caller->mask)) ||
        (error = posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGDEF |
                                                          POSIX_SPAWN_SETSIGMASK)))
        posix_spawnattr_destroy(attributes);
    return error;
}

// The last part of `path`, after its last slash. Found by this loop rather
// than by strrchr: the framework loads the plug-in with every symbol bound at
// once, and each C library function that it imports costs the dynamic linker
// a lookup at every start.
static const char *shell_file_name(const char *path)
{
    const char *name = path;
    for (const char *at = path; *at; at++) {
        if (*at == '/')
            name = at + 1;
    }
    return name;
}

void shell_run_synchronous(ShellFields *fields, const char *shellPath, const char *command)
{
    ShellCallerSignals caller;
    posix_spawnattr_t attributes;
    const char *name = shell_file_name(shellPath);
    // The shell's name as its argv[0], as a shell started by name would see
    // it; "--" keeps a command that starts with "-" from being read as an option.
    char *const argv[] = {const_cast<char *>(name),
                          const_cast<char *>("-c"), const_cast<char *>("--"),
                          const_cast<char *>(command), nullptr};
    pid_t pid = 0;
    int status = 0;
    int error = 0;

    shell_signals_for_wait(&caller);
    error = shell_child_attributes(&attributes, &caller);
    if (error) {
        shell_signals_restore(&caller);
        fields->errorCode = error;
        shell_not_available("The shell %s could not be prepared: %s", shellPath, strerror(error));
        return;
    }
    error = posix_spawn(&pid, shellPath, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error) {
        shell_signals_restore(&caller);
        fields->errorCode = error;
        shell_not_available("The shell %s could not be started: %s", shellPath, strerror(error));
        return;
    }
    fields->pid = pid;
    fields->isRunning = 1;

    // A signal handled while waiting interrupts waitpid; the command has not
    // ended then, so wait again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno == EINTR)
            continue;
        error = errno;
        break;
    }
    shell_signals_restore(&caller);

    fields->isRunning = 0;
    // Once reaped, the process id may belong to another process.
    fields->pid = 0;
    if (error) {
        fields->errorCode = error;
        shell_not_available("Waiting for the shell %s (process %d) failed: %s", shellPath,
                            (int)pid, strerror(error));
        return;
    }
    fields->exitCode = shell_exit_code(status);
}
