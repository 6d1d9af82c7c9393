/*
 * The child process of a synchronous Shell, run the way system() runs one:
 * the shell gets the command unchanged and the application's own standard
 * streams, and the application waits for it with SIGINT and SIGQUIT ignored,
 * so that an interrupt typed at the terminal reaches the command alone.
 */
#include <errno.h>
#include <pthread.h>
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

/* Several threads may wait for shells at once: the first to start ignores
 * the two signals, the last to end restores what the application had. */
static pthread_mutex_t shell_signal_lock = PTHREAD_MUTEX_INITIALIZER;
static unsigned shell_waiting;
static struct sigaction shell_saved_interrupt;
static struct sigaction shell_saved_quit;

static void shell_ignore_interrupts(void)
{
    struct sigaction ignore;

    memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    pthread_mutex_lock(&shell_signal_lock);
    if (shell_waiting++ == 0) {
        sigaction(SIGINT, &ignore, &shell_saved_interrupt);
        sigaction(SIGQUIT, &ignore, &shell_saved_quit);
    }
    pthread_mutex_unlock(&shell_signal_lock);
}

static void shell_restore_interrupts(void)
{
    pthread_mutex_lock(&shell_signal_lock);
    if (--shell_waiting == 0) {
        sigaction(SIGINT, &shell_saved_interrupt, nullptr);
        sigaction(SIGQUIT, &shell_saved_quit, nullptr);
    }
    pthread_mutex_unlock(&shell_signal_lock);
}

/* The child starts with every signal at its default action and with the
 * calling thread's signal mask, less the two signals that the parent ignores
 * while it waits. */
static int shell_child_attributes(posix_spawnattr_t *attributes)
{
    sigset_t defaults;
    sigset_t mask;
    int error = posix_spawnattr_init(attributes);

    if (error)
        return error;
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigdelset(&mask, SIGINT);
    sigdelset(&mask, SIGQUIT);
    if ((error = posix_spawnattr_setsigdefault(attributes, &defaults)) ||
        (error = posix_spawnattr_setsigmask(attributes, &mask)) ||
        (error = posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGDEF |
                                                          POSIX_SPAWN_SETSIGMASK)))
        posix_spawnattr_destroy(attributes);
    return error;
}

void shell_run_synchronous(ShellFields *fields, const char *shellPath, const char *command)
{
    posix_spawnattr_t attributes;
    const char *slash = strrchr(shellPath, '/');
    // The shell's name as its argv[0], as a shell started by name would see
    // it; "--" keeps a command that starts with "-" from being read as an option.
    char *const argv[] = {const_cast<char *>(slash ? slash + 1 : shellPath),
                          const_cast<char *>("-c"), const_cast<char *>("--"),
                          const_cast<char *>(command), nullptr};
    pid_t pid = 0;
    int status = 0;
    int error = shell_child_attributes(&attributes);

    if (error) {
        fields->errorCode = error;
        shell_not_available("The shell %s could not be prepared: %s", shellPath, strerror(error));
        return;
    }

    shell_ignore_interrupts();
    error = posix_spawn(&pid, shellPath, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error) {
        shell_restore_interrupts();
        fields->errorCode = error;
        shell_not_available("The shell %s could not be started: %s", shellPath, strerror(error));
        return;
    }
    __atomic_store_n(&fields->pid, (int64_t)pid, __ATOMIC_RELEASE);
    __atomic_store_n(&fields->isRunning, (uint8_t)1, __ATOMIC_RELEASE);

    // A signal handled while waiting interrupts waitpid; the command has not
    // ended then, so wait again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno == EINTR)
            continue;
        error = errno;
        break;
    }
    shell_restore_interrupts();

    __atomic_store_n(&fields->isRunning, (uint8_t)0, __ATOMIC_RELEASE);
    // Once reaped, the process id may belong to another process.
    __atomic_store_n(&fields->pid, (int64_t)0, __ATOMIC_RELEASE);
    if (error) {
        fields->errorCode = error;
        shell_not_available("Waiting for the shell %s (process %d) failed: %s", shellPath,
                            (int)pid, strerror(error));
        return;
    }
    fields->exitCode = shell_exit_code(status);
}
