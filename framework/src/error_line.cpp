// One line on standard error, whatever the texts in it hold. A program name,
// a folder name or an exception's message may carry a newline, another
// control byte or bytes that are no UTF-8 at all; escaped, they cannot split
// the line or drive the terminal, and the escaped backslash cannot pass for
// an escape.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "internal.h"

static const char hex_digits[] = "0123456789abcdef";

// The well-formed UTF-8 sequences, by their first byte: how many bytes the
// sequence has and the range of its second byte; every later byte is
// 0x80-0xBF. The ranges leave out overlong forms, the surrogates and code
// points above U+10FFFF. A first byte outside every row (0x80-0xC1,
// 0xF5-0xFF) begins no sequence.
typedef struct LeadByte {
    unsigned char first;
    unsigned char last;
    uint8_t length;
    unsigned char low;
    unsigned char high;
} LeadByte;

static const LeadByte lead_bytes[] = {
    {0xc2, 0xdf, 2, 0x80, 0xbf},
    {0xe0, 0xe0, 3, 0xa0, 0xbf},
    {0xe1, 0xec, 3, 0x80, 0xbf},
    {0xed, 0xed, 3, 0x80, 0x9f},
    {0xee, 0xef, 3, 0x80, 0xbf},
    {0xf0, 0xf0, 4, 0x90, 0xbf},
    {0xf1, 0xf3, 4, 0x80, 0xbf},
    {0xf4, 0xf4, 4, 0x80, 0x8f},
};

// How a unit of the texts shows in the line.
enum : uint8_t {
    SHOWN_ASCII, // one byte below 0x80: as it is, or escaped when a control
    SHOWN_AS_IS, // a printable character of two to four bytes
    SHOWN_IN_HEX, // each byte as \xNN
};

// The most that one unit takes in the line: a C1 control, two bytes of four.
enum : size_t { UNIT_MOST_SHOWN = 8 };

typedef struct LineUnit {
    unsigned char bytes[4];
    uint8_t length;
    uint8_t shown;
} LineUnit;

// The pieces read as one stream of bytes: the terminal sees them joined, so
// a character is judged as it stands there, even when it begins in one piece
// and ends in the next.
typedef struct LineReader {
    const RtLinePiece *pieces;
    uint32_t count;
    uint32_t piece;
    size_t offset;
} LineReader;

// The byte `ahead` places after the reader's position, or -1 past the end.
static int peek_byte(const LineReader *reader, size_t ahead)
{
    uint32_t piece = reader->piece;
    size_t offset = reader->offset + ahead;

    while (piece < reader->count && offset >= reader->pieces[piece].length) {
        offset -= reader->pieces[piece].length;
        piece++;
    }
    if (piece == reader->count)
        return -1;
    return (unsigned char)reader->pieces[piece].bytes[offset];
}

static void skip_bytes(LineReader *reader, size_t count)
{
    reader->offset += count;
    while (reader->piece < reader->count &&
           reader->offset >= reader->pieces[reader->piece].length) {
        reader->offset -= reader->pieces[reader->piece].length;
        reader->piece++;
    }
}

static void start_reading(LineReader *reader, const RtLinePiece *pieces, uint32_t count)
{
    reader->pieces = pieces;
    reader->count = count;
    reader->piece = 0;
    reader->offset = 0;
    skip_bytes(reader, 0);
}

static const LeadByte *find_lead(unsigned char byte)
{
    for (size_t i = 0; i < sizeof lead_bytes / sizeof lead_bytes[0]; i++)
        if (byte >= lead_bytes[i].first && byte <= lead_bytes[i].last)
            return &lead_bytes[i];
    return nullptr;
}

// Takes the next unit of the texts into `unit`; 0 at their end. A byte that
// begins no well-formed sequence is a unit of its own, shown in hex, and the
// bytes after it are read afresh: every byte of a broken sequence shows as
// \xNN, and a whole character after it stays as it is.
static uint8_t read_unit(LineReader *reader, LineUnit *unit)
{
    const LeadByte *lead = nullptr;
    int byte = peek_byte(reader, 0);

    if (byte < 0)
        return 0;
    unit->bytes[0] = (unsigned char)byte;
    unit->length = 1;
    unit->shown = byte < 0x80 ? SHOWN_ASCII : SHOWN_IN_HEX;
    lead = byte < 0x80 ? nullptr : find_lead((unsigned char)byte);
    if (lead) {
        uint8_t k = 1;
        for (; k < lead->length; k++) {
            int next = peek_byte(reader, k);
            int low = k == 1 ? lead->low : 0x80;
            int high = k == 1 ? lead->high : 0xbf;
            if (next < low || next > high)
                break;
            unit->bytes[k] = (unsigned char)next;
        }
        if (k == lead->length) {
            unit->length = lead->length;
            // U+0080-U+009F, the C1 controls, are well formed, yet some
            // terminals act on them as on ESC sequences.
            unit->shown = byte == 0xc2 && unit->bytes[1] < 0xa0 ? SHOWN_IN_HEX : SHOWN_AS_IS;
        }
    }
    skip_bytes(reader, unit->length);
    return 1;
}

// How many bytes `unit` takes in the line.
static size_t shown_size(const LineUnit *unit)
{
    unsigned char byte = unit->bytes[0];

    if (unit->shown == SHOWN_AS_IS)
        return unit->length;
    if (unit->shown == SHOWN_IN_HEX)
        return 4 * (size_t)unit->length;
    if (byte == '\n' || byte == '\t' || byte == '\r' || byte == '\\')
        return 2;
    if (byte < 0x20 || byte == 0x7f)
        return 4;
    return 1;
}

static void show_hex(unsigned char byte, char *out)
{
    out[0] = '\\';
    out[1] = 'x';
    out[2] = hex_digits[byte >> 4];
    out[3] = hex_digits[byte & 0xf];
}

// Writes `unit` as it stands in the line at `out`, which has room for
// shown_size(unit) bytes; returns how many it wrote.
static size_t show_unit(const LineUnit *unit, char *out)
{
    size_t size = shown_size(unit);
    unsigned char byte = unit->bytes[0];

    if (unit->shown == SHOWN_AS_IS) {
        for (uint8_t k = 0; k < unit->length; k++)
            out[k] = (char)unit->bytes[k];
    } else if (unit->shown == SHOWN_IN_HEX || size == 4) {
        // Every byte in hex: a C1 control, a byte that is no UTF-8, or an
        // ASCII control without an escape letter of its own.
        for (uint8_t k = 0; k < unit->length; k++)
            show_hex(unit->bytes[k], out + 4 * k);
    } else if (size == 2) {
        out[0] = '\\';
        out[1] = byte == '\n' ? 'n' : byte == '\t' ? 't' : byte == '\r' ? 'r' : '\\';
    } else {
        out[0] = (char)byte;
    }
    return size;
}

// Where the line is gathered before it is written: a heap buffer that holds
// all of it, or a small stack buffer written each time it fills. Once a write
// fails, nothing more is written.
typedef struct LineOutput {
    char *buffer;
    size_t capacity;
    size_t used;
    uint8_t failed;
    uint8_t brokenPipe;
} LineOutput;

// A write that standard error takes in parts, or that a handled signal
// interrupts, goes on; any other failure leaves nowhere to say so.
static void flush_output(LineOutput *output)
{
    const char *bytes = output->buffer;
    size_t length = output->used;

    output->used = 0;
    while (!output->failed && length > 0) {
        ssize_t written = write(STDERR_FILENO, bytes, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            output->failed = 1;
            output->brokenPipe = written < 0 && errno == EPIPE;
            return;
        }
        bytes += written;
        length -= (size_t)written;
    }
}

// Standard error may be a pipe that nobody reads any more. Its write then
// fails with EPIPE and raises SIGPIPE, which by default ends the process by
// the signal instead of with the status the caller is about to give. So
// SIGPIPE is blocked while the line is written, and one that a write raised
// is taken off before the caller's mask comes back. The disposition is never
// touched: the caller's handler, SIG_IGN or SIG_DFL holds throughout, and a
// SIGPIPE that was already pending (blocked by the caller) stays pending.
typedef struct PipeSignalHold {
    sigset_t callerMask;
    uint8_t held;
    uint8_t wasPending;
} PipeSignalHold;

static void hold_pipe_signal(PipeSignalHold *hold)
{
    sigset_t pipeOnly;
    sigset_t pending;

    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    hold->held = sigprocmask(SIG_BLOCK, &pipeOnly, &hold->callerMask) == 0;
    hold->wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

static void release_pipe_signal(const PipeSignalHold *hold, uint8_t brokenPipe)
{
    static const struct timespec no_wait = {0, 0};
    sigset_t pipeOnly;

    if (!hold->held)
        return;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    if (brokenPipe && !hold->wasPending)
        while (sigtimedwait(&pipeOnly, nullptr, &no_wait) < 0 && errno == EINTR)
            continue;
    sigprocmask(SIG_SETMASK, &hold->callerMask, nullptr);
}

// Without a heap buffer the line goes from the stack, in writes of at most
// this many bytes. Small, because the line may be all that the process can
// still do when its stack is nearly used up; a short line still goes in one
// write.
enum : size_t { PIECE_BUFFER = 256 };

void rt_write_error_line(const RtLinePiece *pieces, uint32_t count, uint8_t useHeap)
{
    char piece[PIECE_BUFFER];
    char *line = nullptr;
    LineOutput output = {piece, sizeof piece, 0, 0, 0};
    LineReader reader;
    LineUnit unit;
    PipeSignalHold hold;
    size_t size = 1; // the newline
    int callerErrno = errno;

    static_assert((size_t)PIECE_BUFFER > (size_t)UNIT_MOST_SHOWN, "a unit fits in an empty piece");
    if (useHeap) {
        start_reading(&reader, pieces, count);
        while (read_unit(&reader, &unit))
            size += shown_size(&unit);
        line = (char *)malloc(size);
    }
    if (line) {
        output.buffer = line;
        output.capacity = size;
    }

    hold_pipe_signal(&hold);
    start_reading(&reader, pieces, count);
    while (!output.failed && read_unit(&reader, &unit)) {
        // A unit is never cut in two between writes. The heap buffer holds
        // the whole line, so it is never written before the end.
        if (output.capacity - output.used < shown_size(&unit))
            flush_output(&output);
        output.used += show_unit(&unit, output.buffer + output.used);
    }
    if (output.used == output.capacity)
        flush_output(&output);
    output.buffer[output.used++] = '\n';
    flush_output(&output);
    release_pipe_signal(&hold, output.brokenPipe);

    free(line);
    errno = callerErrno;
}
