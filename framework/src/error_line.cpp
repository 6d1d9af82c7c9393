// One line on standard error, whatever the texts in it hold. A program name,
// a folder name or an exception's message may carry a newline or another
// control byte; escaped, they cannot split the line, and the escaped backslash
// cannot pass for an escape.
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include "internal.h"

static const char hex_digits[] = "0123456789abcdef";

// How many bytes `byte` takes in the line.
static size_t escaped_size(unsigned char byte)
{
    if (byte == '\n' || byte == '\t' || byte == '\r' || byte == '\\')
        return 2;
    if (byte < 0x20 || byte == 0x7f)
        return 4;
    return 1;
}

// Writes `byte` as it stands in the line at `out`, which has room for four
// bytes; returns how many it wrote.
static size_t escape_byte(unsigned char byte, char *out)
{
    size_t size = escaped_size(byte);
    if (size == 1) {
        out[0] = (char)byte;
    } else if (size == 2) {
        out[0] = '\\';
        out[1] = byte == '\n' ? 'n' : byte == '\t' ? 't' : byte == '\r' ? 'r' : '\\';
    } else {
        out[0] = '\\';
        out[1] = 'x';
        out[2] = hex_digits[byte >> 4];
        out[3] = hex_digits[byte & 0xf];
    }
    return size;
}

// A write that standard error takes in parts, or that a handled signal
// interrupts, goes on; any other failure leaves nowhere to say so.
static void write_all(const char *bytes, size_t length)
{
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        length -= (size_t)written;
    }
}

// Without a heap buffer: a small stack buffer, written each time it fills.
// Small, because the line may be all that the process can still do when its
// stack is nearly used up; a short line still goes in one write.
enum : size_t { PIECE_BUFFER = 256 };

static void write_in_pieces(const RtLinePiece *pieces, uint32_t count)
{
    char buffer[PIECE_BUFFER];
    size_t used = 0;

    for (uint32_t i = 0; i < count; i++) {
        const unsigned char *bytes = (const unsigned char *)pieces[i].bytes;
        for (size_t k = 0; k < pieces[i].length; k++) {
            // An escape is never cut in two between writes, and room for
            // the newline is always left.
            if (sizeof buffer - used <= 4) {
                write_all(buffer, used);
                used = 0;
            }
            used += escape_byte(bytes[k], buffer + used);
        }
    }
    buffer[used++] = '\n';
    write_all(buffer, used);
}

void rt_write_error_line(const RtLinePiece *pieces, uint32_t count, uint8_t useHeap)
{
    char *line = nullptr;
    size_t size = 1; // the newline
    size_t used = 0;

    if (useHeap) {
        for (uint32_t i = 0; i < count; i++)
            for (size_t k = 0; k < pieces[i].length; k++)
                size += escaped_size((unsigned char)pieces[i].bytes[k]);
        line = (char *)malloc(size);
    }
    if (!line) {
        write_in_pieces(pieces, count);
        return;
    }
    for (uint32_t i = 0; i < count; i++)
        for (size_t k = 0; k < pieces[i].length; k++)
            used += escape_byte((unsigned char)pieces[i].bytes[k], line + used);
    line[used++] = '\n';
    write_all(line, used);
    free(line);
}
