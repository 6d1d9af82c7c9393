// The two ends of the process that no caller could handle, each with one
// line on standard error: memory that the outside world would not give
// (status 1, as for every failure of the launcher), and a broken invariant,
// a bug that aborts where it can be examined.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "internal.h"

// "<program>: fatal: <message>", with no heap: the process may be out of
// memory, or its heap may be what is broken. The messages are the
// framework's own short texts; one longer than the buffer is cut short.
static void write_fatal_line(const char *format, va_list args)
{
    char message[192];
    const char *program = program_invocation_short_name ? program_invocation_short_name : "";
    int length = vsnprintf(message, sizeof message, format, args);

    if (length < 0)
        length = 0;
    if ((size_t)length >= sizeof message)
        length = (int)sizeof message - 1;
    const RtLinePiece pieces[] = {
        {program, strlen(program)},
        {": fatal: ", 9},
        {message, (size_t)length},
    };
    rt_write_error_line(pieces, sizeof pieces / sizeof pieces[0], 0);
}

// _exit, not exit: nothing runs on the way out. exit would run the atexit
// handlers and the libraries' destructors (a program's or a plug-in's code,
// in a process that has just run out of memory) and flush standard output,
// which can block on a full pipe or end in SIGPIPE. The line has gone
// straight to the descriptor, so no buffer holds any of it.
void rt_fatal(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    write_fatal_line(format, args);
    va_end(args);
    _exit(1);
}

void rt_invariant_broken(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    write_fatal_line(format, args);
    va_end(args);
    abort();
}
