/*
 * The `java` that the benchmark puts first on PATH, so that every contender's
 * shell command does the same small work.
 *
 *   no variable set        exit 0 at once
 *   BENCH_JAVA_RECORD=F    append the working folder and the arguments to F
 *                          (one per line, then an empty line), exit 0
 *   BENCH_JAVA_HOLD=D      write its pid to D/started, wait until D/release
 *                          exists (at most 60 s), exit 0: the launcher is
 *                          then waiting for "the editor", and its memory
 *                          can be read
 */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int record(const char *path, int argc, char **argv)
{
    char cwd[4096];
    FILE *out = fopen(path, "a");
    int i;

    if (out == NULL) {
        fprintf(stderr, "java stub: cannot open %s: %s\n", path, strerror(errno));
        return 1;
    }
    if (getcwd(cwd, sizeof cwd) == NULL)
        strcpy(cwd, "?");
    fprintf(out, "cwd %s\n", cwd);
    for (i = 1; i < argc; i++)
        fprintf(out, "arg %s\n", argv[i]);
    fputc('\n', out);
    if (fclose(out) != 0) {
        fprintf(stderr, "java stub: cannot write %s: %s\n", path, strerror(errno));
        return 1;
    }
    return 0;
}

static int hold(const char *folder)
{
    char writing[4096];
    char started[4096];
    char release[4096];
    const struct timespec tick = {0, 5 * 1000 * 1000};
    FILE *out;
    int waited;

    if (snprintf(writing, sizeof writing, "%s/started.new", folder) >= (int)sizeof writing ||
        snprintf(started, sizeof started, "%s/started", folder) >= (int)sizeof started ||
        snprintf(release, sizeof release, "%s/release", folder) >= (int)sizeof release) {
        fprintf(stderr, "java stub: folder name too long\n");
        return 1;
    }
    /* Written aside and renamed, so that a reader never sees half of it. */
    out = fopen(writing, "w");
    if (out == NULL) {
        fprintf(stderr, "java stub: cannot create %s: %s\n", writing, strerror(errno));
        return 1;
    }
    fprintf(out, "%ld\n", (long)getpid());
    if (fclose(out) != 0 || rename(writing, started) != 0) {
        fprintf(stderr, "java stub: cannot write %s: %s\n", started, strerror(errno));
        return 1;
    }
    for (waited = 0; waited < 12000 && access(release, F_OK) != 0; waited++)
        nanosleep(&tick, NULL);
    return 0;
}

int main(int argc, char **argv)
{
    const char *path = getenv("BENCH_JAVA_RECORD");

    if (path != NULL && path[0] != '\0')
        return record(path, argc, argv);
    path = getenv("BENCH_JAVA_HOLD");
    if (path != NULL && path[0] != '\0')
        return hold(path);
    return 0;
}
