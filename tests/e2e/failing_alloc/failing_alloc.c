/* Allocation that fails on purpose, for the out-of-memory test of the
 * launcher as a process; loaded into it with LD_PRELOAD, built only with the
 * tests and never installed.
 *
 * malloc, calloc and realloc fail (nil, errno ENOMEM) from the call numbered
 * $FAILING_ALLOC_AFTER on, counted from 0 over the whole process, the dynamic
 * loader's own calls included; with the variable unset none fails. With
 * $FAILING_ALLOC_COUNT naming a file, a process that exits normally writes
 * there how many calls it made. As the library starts, it takes both
 * variables and LD_PRELOAD out of the environment, so that the shell and the
 * `java` that the launcher starts allocate as usual. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char **environ;

/* The C library's own allocator, which these wrappers stand in front of. */
extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *block, size_t size);

static int settings_read;
static int failing;                 /* a limit was given */
static unsigned long fail_from;     /* the first call that fails */
static unsigned long calls;         /* calls so far */
static char count_path[4096];       /* "" for none */

/* Read on the first call, which may come before this library's constructor;
 * getenv and the parsing here allocate nothing. */
static void read_settings(void)
{
    const char *after = getenv("FAILING_ALLOC_AFTER");
    const char *path = getenv("FAILING_ALLOC_COUNT");

    settings_read = 1;
    if (after && *after) {
        failing = 1;
        for (; *after >= '0' && *after <= '9'; after++)
            fail_from = fail_from * 10 + (unsigned long)(*after - '0');
    }
    if (path && strlen(path) < sizeof count_path)
        strcpy(count_path, path);
}

/* Counts the call; true when it must fail. */
static int must_fail(void)
{
    unsigned long call;

    /* The dynamic loader may allocate for the libraries that it loads before
     * the C library has its environment: such calls are counted, and the
     * settings are read at the first call that can see them. */
    if (!settings_read && environ)
        read_settings();
    call = calls++;
    if (failing && call >= fail_from) {
        errno = ENOMEM;
        return 1;
    }
    return 0;
}

void *malloc(size_t size)
{
    return must_fail() ? NULL : __libc_malloc(size);
}

void *calloc(size_t count, size_t size)
{
    return must_fail() ? NULL : __libc_calloc(count, size);
}

void *realloc(void *block, size_t size)
{
    return must_fail() ? NULL : __libc_realloc(block, size);
}

__attribute__((constructor)) static void take_settings(void)
{
    if (!settings_read && environ)
        read_settings();
    unsetenv("FAILING_ALLOC_AFTER");
    unsetenv("FAILING_ALLOC_COUNT");
    unsetenv("LD_PRELOAD");
}

__attribute__((destructor)) static void write_count(void)
{
    char text[32];
    int length = 0;
    int fd = -1;

    if (!count_path[0])
        return;
    length = snprintf(text, sizeof text, "%lu\n", calls);
    fd = open(count_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    if (write(fd, text, (size_t)length) != length) {
        /* the test finds the count missing or short and says so */
    }
    close(fd);
}
