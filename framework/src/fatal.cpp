// Faults that no caller could handle end the process with one clear line.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

void rt_fatal(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    write_fatal_line(format, args);
    va_end(args);
    abort();
}
