/* A watch on the reads of a process's memory map, for the test of the
 * launcher's stack bounds; loaded into it with LD_PRELOAD, built only with
 * the tests and never installed.
 *
 * The map is read in two ways: by opening /proc/<self|pid|thread-self>/maps,
 * and by the C library's pthread_getattr_np for the main thread, whose stack
 * is found in the map (the library opens it itself, out of this library's
 * reach, so the call is watched instead). Each read appends one line to the
 * file that $MAPS_READS_LOG names. As the library starts, it takes that
 * variable and LD_PRELOAD out of the environment, so that the shell and the
 * `java` that the launcher starts are not watched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static char log_path[4096]; /* "" for none */

/* Written with system calls alone: the open below is this library's own. */
static void note(const char *what, const char *detail)
{
    char line[512];
    int length = 0;
    long fd = -1;

    if (!log_path[0])
        return;
    length = snprintf(line, sizeof line, "%s %s\n", what, detail);
    if (length < 0)
        return;
    if ((size_t)length >= sizeof line)
        length = (int)sizeof line - 1;
    fd = syscall(SYS_openat, AT_FDCWD, log_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (syscall(SYS_write, fd, line, (size_t)length) != length) {
        /* a short line still fails the test, which prints it */
    }
    syscall(SYS_close, fd);
}

/* The next definition of `name`, the C library's, into the function
 * pointer at `real` (ISO C has no cast from an object pointer to a
 * function pointer). */
static void find_next(const char *name, void *real, size_t size)
{
    void *found = dlsym(RTLD_NEXT, name);
    memcpy(real, &found, size);
}

/* "/proc/self/maps", "/proc/123/maps", "/proc/123/task/124/maps", ... */
static int is_map(const char *path)
{
    size_t length = path ? strlen(path) : 0;
    return length > 11 && strncmp(path, "/proc/", 6) == 0 &&
           strcmp(path + length - 5, "/maps") == 0;
}

int pthread_getattr_np(pthread_t thread, pthread_attr_t *attr)
{
    int (*real)(pthread_t, pthread_attr_t *) = NULL;
    Dl_info caller;
    const char *from = "?";

    find_next("pthread_getattr_np", &real, sizeof real);
    if (getpid() == gettid() && pthread_equal(thread, pthread_self())) {
        if (dladdr(__builtin_return_address(0), &caller) && caller.dli_fname)
            from = caller.dli_fname;
        note("pthread_getattr_np of the main thread, called from", from);
    }
    return real ? real(thread, attr) : -1;
}

/* In an open-like function: the mode argument that follows `flags` where
 * the call creates a file, into `mode`. */
#define CREATED_MODE(flags, mode)                                                  \
    do {                                                                           \
        if ((flags) & (O_CREAT | O_TMPFILE)) {                                     \
            va_list more;                                                          \
            va_start(more, flags);                                                 \
            (mode) = (mode_t)va_arg(more, int);                                    \
            va_end(more);                                                          \
        }                                                                          \
    } while (0)

#define WATCHED_OPEN(name)                                                         \
    int name(const char *path, int flags, ...)                                     \
    {                                                                              \
        int (*real)(const char *, int, ...) = NULL;                                \
        mode_t mode = 0;                                                           \
        find_next(#name, &real, sizeof real);                                      \
        CREATED_MODE(flags, mode);                                                 \
        if (is_map(path))                                                          \
            note(#name, path);                                                     \
        return real(path, flags, mode);                                            \
    }

#define WATCHED_OPENAT(name)                                                       \
    int name(int dir, const char *path, int flags, ...)                            \
    {                                                                              \
        int (*real)(int, const char *, int, ...) = NULL;                           \
        mode_t mode = 0;                                                           \
        find_next(#name, &real, sizeof real);                                      \
        CREATED_MODE(flags, mode);                                                 \
        if (is_map(path))                                                          \
            note(#name, path);                                                     \
        return real(dir, path, flags, mode);                                       \
    }

#define WATCHED_FOPEN(name)                                                        \
    FILE *name(const char *path, const char *how)                                  \
    {                                                                              \
        FILE *(*real)(const char *, const char *) = NULL;                          \
        find_next(#name, &real, sizeof real);                                      \
        if (is_map(path))                                                          \
            note(#name, path);                                                     \
        return real(path, how);                                                    \
    }

WATCHED_OPEN(open)
WATCHED_OPEN(open64)
WATCHED_OPENAT(openat)
WATCHED_OPENAT(openat64)
WATCHED_FOPEN(fopen)
WATCHED_FOPEN(fopen64)

__attribute__((constructor)) static void take_settings(void)
{
    const char *path = getenv("MAPS_READS_LOG");

    if (path && strlen(path) < sizeof log_path)
        strcpy(log_path, path);
    unsetenv("MAPS_READS_LOG");
    unsetenv("LD_PRELOAD");
}
