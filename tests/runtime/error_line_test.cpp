// The line writer on its own, built into this program from the framework's
// source (inside the library it is hidden): every text shows in one line
// that no terminal acts on, the same from the heap and from the stack, in
// writes that never overrun the stack piece; and a standard error that
// nobody reads neither kills the process nor changes its signal settings.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "internal.h"

namespace {

const size_t kPiece = 256; // the most that one write from the stack holds

// Each write of one call of the writer, as it came: standard error is a
// socket of packets, which keeps the writes apart.
std::vector<std::string> Writes(const std::vector<std::string> &texts, uint8_t useHeap)
{
    std::vector<RtLinePiece> pieces;
    std::vector<std::string> writes;
    int pair[2];
    char packet[1 << 16];

    for (const std::string &text : texts)
        pieces.push_back({text.data(), text.size()});
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        ADD_FAILURE() << "socketpair: " << errno;
        return writes;
    }
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(pair[1], STDERR_FILENO);
    rt_write_error_line(pieces.data(), (uint32_t)pieces.size(), useHeap);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(pair[1]);
    for (;;) {
        const ssize_t length = recv(pair[0], packet, sizeof packet, MSG_TRUNC);
        if (length <= 0)
            break;
        EXPECT_LE((size_t)length, sizeof packet);
        writes.emplace_back(packet, (size_t)length);
    }
    close(pair[0]);
    return writes;
}

std::string Joined(const std::vector<std::string> &writes)
{
    std::string line;
    for (const std::string &write : writes)
        line += write;
    return line;
}

// The line of `texts` from the heap (one write) and from the stack (writes
// of at most one piece), which must be the same.
std::string Shown(const std::vector<std::string> &texts)
{
    const std::vector<std::string> fromHeap = Writes(texts, 1);
    const std::vector<std::string> fromStack = Writes(texts, 0);
    EXPECT_EQ(fromHeap.size(), 1u);
    for (const std::string &write : fromStack)
        EXPECT_LE(write.size(), kPiece);
    EXPECT_EQ(Joined(fromStack), Joined(fromHeap));
    return Joined(fromHeap);
}

std::string Hex(unsigned char byte)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

struct LineCase {
    const char *what;
    std::vector<std::string> texts;
    std::string shown; // without the newline
};

TEST(ErrorLine, ShowsTextAsItIsAndEverythingATerminalWouldActOnInHex)
{
    const LineCase cases[] = {
        {"ASCII", {"plain text 0-9 ~"}, "plain text 0-9 ~"},
        {"C0 controls, DEL and the backslash",
         {std::string("\n\t\r\\\x00\x1b[2J\x1f\x7f", 11)},
         "\\n\\t\\r\\\\\\x00\\x1b[2J\\x1f\\x7f"},
        {"2 bytes", {"\xc3\x9c" "bersicht"}, "\xc3\x9c" "bersicht"},
        {"3 bytes", {"\xe2\x9c\x93 \xe2\x82\xac"}, "\xe2\x9c\x93 \xe2\x82\xac"},
        {"4 bytes", {"\xf0\x9f\x98\x80"}, "\xf0\x9f\x98\x80"},
        {"the first and last of each length", {"\xc2\xa0\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"
                                               "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
         "\xc2\xa0\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"around the surrogates", {"\xed\x9f\xbf\xee\x80\x80"}, "\xed\x9f\xbf\xee\x80\x80"},
        {"overlong 2 bytes", {"\xc0\xaf\xc1\xbf"}, "\\xc0\\xaf\\xc1\\xbf"},
        {"overlong 3 bytes", {"\xe0\x80\xaf\xe0\x9f\xbf"}, "\\xe0\\x80\\xaf\\xe0\\x9f\\xbf"},
        {"overlong 4 bytes", {"\xf0\x80\x80\xaf\xf0\x8f\xbf\xbf"},
         "\\xf0\\x80\\x80\\xaf\\xf0\\x8f\\xbf\\xbf"},
        {"surrogates", {"\xed\xa0\x80\xed\xbf\xbf"}, "\\xed\\xa0\\x80\\xed\\xbf\\xbf"},
        {"above U+10FFFF", {"\xf4\x90\x80\x80\xf5\x80\x80\x80"},
         "\\xf4\\x90\\x80\\x80\\xf5\\x80\\x80\\x80"},
        {"stray continuation bytes", {"a\x80\xbf" "b"}, "a\\x80\\xbfb"},
        {"cut sequences before text", {"\xe2\x9c" "A\xf0\x9f\x98" "B\xc3"},
         "\\xe2\\x9cA\\xf0\\x9f\\x98B\\xc3"},
        {"a cut sequence before a whole character", {"\xe2\xc3\xb6\x80\xc3\xb6"},
         "\\xe2\xc3\xb6\\x80\xc3\xb6"},
        {"CSI from a C1 control and from ESC", {"\xc2\x9b" "2J\x1b[2J"}, "\\xc2\\x9b2J\\x1b[2J"},
        {"a character across pieces", {"G\xc3", "", "\xb6", "\xf0\x9f", "\x98", "\x80!"},
         "G\xc3\xb6\xf0\x9f\x98\x80!"},
        {"a C1 control across pieces", {"a\xc2", "\x9b" "b"}, "a\\xc2\\x9bb"},
        {"a cut sequence across pieces", {"\xe2\x9c", "A", "\xed", "\xa0\x80"},
         "\\xe2\\x9cA\\xed\\xa0\\x80"},
        {"no text", {}, ""},
        {"empty pieces", {"", ""}, ""},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Shown(c.texts), c.shown + "\n");
    }
}

TEST(ErrorLine, EveryC1ControlAndEveryLoneHighByteShowsInHex)
{
    for (unsigned byte = 0x80; byte <= 0x9f; byte++) {
        SCOPED_TRACE(Hex((unsigned char)byte));
        const std::string c1 = std::string("<\xc2") + (char)byte + ">";
        EXPECT_EQ(Shown({c1}), "<\\xc2" + Hex((unsigned char)byte) + ">\n");
    }
    for (unsigned byte = 0x80; byte <= 0xff; byte++) {
        SCOPED_TRACE(Hex((unsigned char)byte));
        EXPECT_EQ(Shown({std::string("<") + (char)byte + ">"}), "<" + Hex((unsigned char)byte) + ">\n");
    }
}

// The terminal sees the pieces joined: however a text is cut into pieces,
// its line is the same.
TEST(ErrorLine, ALineDoesNotDependOnWhereItsTextIsCutIntoPieces)
{
    const std::string text = "\xc3\x9c" "b\xc2\x9b" "x\xe2\x9c\x93\xf0\x9f\x98\x80\xe2\x9c"
                             "A\xed\xa0\x80\n\\";
    const std::string whole = Shown({text});
    for (size_t cut = 0; cut <= text.size(); cut++) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(Shown({text.substr(0, cut), text.substr(cut)}), whole);
    }
}

// A text made of units, each with the form it takes in the line.
struct Unit {
    std::string text;
    std::string shown;
};

// From the stack, each write is as full as whole units allow: a unit's form
// is never cut between writes, no write is longer than the piece, and the
// next unit did not fit where a write ends.
void ExpectFullPieces(const std::vector<Unit> &units)
{
    std::string text;
    std::string shown;
    std::vector<size_t> ends; // where each unit's form ends in the line
    for (const Unit &unit : units) {
        text += unit.text;
        shown += unit.shown;
        ends.push_back(shown.size());
    }
    shown += "\n";
    ends.push_back(shown.size());

    const std::vector<std::string> writes = Writes({text}, 0);
    ASSERT_EQ(Joined(writes), shown);
    size_t at = 0;
    for (size_t i = 0; i + 1 < writes.size(); i++) {
        at += writes[i].size();
        EXPECT_LE(writes[i].size(), kPiece) << "write " << i;
        size_t next = 0;
        while (ends[next] < at)
            next++;
        ASSERT_EQ(ends[next], at) << "write " << i << " ends inside a unit";
        EXPECT_GT(writes[i].size() + (ends[next + 1] - at), kPiece)
            << "write " << i << " had room for the next unit";
    }
    EXPECT_LE(writes.back().size(), kPiece);
}

TEST(ErrorLine, FromTheStackAnEscapeCanEndExactlyAtTheEndOfAPieceAndNeverBeyond)
{
    // 252 bytes and a four-byte escape fill the piece; the rest follows.
    {
        const std::vector<std::string> writes = Writes({std::string(252, 'a') + "\x01z"}, 0);
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0], std::string(252, 'a') + "\\x01");
        EXPECT_EQ(writes[1], "z\n");
    }
    // A C1 control fills the piece at the end of the text: the newline goes alone.
    {
        const std::vector<std::string> writes = Writes({std::string(248, 'a') + "\xc2\x9b"}, 0);
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0], std::string(248, 'a') + "\\xc2\\x9b");
        EXPECT_EQ(writes[1], "\n");
    }
    // Each kind of unit at each offset near the end of a piece, and again
    // across the next piece.
    const Unit kinds[] = {
        {"a", "a"},
        {"\n", "\\n"},
        {"\x01", "\\x01"},
        {"\x9b", "\\x9b"},
        {"\xc2\x9b", "\\xc2\\x9b"},
        {"\xc3\xb6", "\xc3\xb6"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const Unit &kind : kinds) {
        for (size_t fill = kPiece - 10; fill <= kPiece; fill++) {
            SCOPED_TRACE(kind.shown + " after " + std::to_string(fill));
            std::vector<Unit> units(fill, Unit{"a", "a"});
            for (int k = 0; k < 40; k++)
                units.push_back(kind);
            ExpectFullPieces(units);
        }
    }
}

// How a child's signal settings stood; the writer must leave them so.
struct SignalState {
    sigset_t mask;
    bool pipePending;
    struct sigaction action;
};

SignalState CurrentSignalState()
{
    SignalState state{};
    sigset_t pending;
    sigprocmask(SIG_BLOCK, nullptr, &state.mask);
    sigpending(&pending);
    state.pipePending = sigismember(&pending, SIGPIPE) == 1;
    sigaction(SIGPIPE, nullptr, &state.action);
    return state;
}

volatile sig_atomic_t pipe_signals = 0;

void CountPipeSignal(int)
{
    pipe_signals = pipe_signals + 1;
}

// In a child: SIGPIPE set to `handler` (and, with `pending`, blocked and
// raised first), then a line written both ways to a pipe that nobody reads.
// Exits 0 when the child lived and the writer left errno, the signal mask,
// the pending SIGPIPE and its disposition as they were and ran no handler;
// another status names what changed.
[[noreturn]] void WriteToAClosedPipe(void (*handler)(int), bool pending)
{
    struct sigaction action{};
    sigset_t pipeOnly;
    int ends[2];
    const RtLinePiece piece = {"a report that nobody reads", 26};

    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    if (pending) {
        sigprocmask(SIG_BLOCK, &pipeOnly, nullptr);
        raise(SIGPIPE);
    }
    if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], STDERR_FILENO) < 0)
        _exit(20);
    const SignalState before = CurrentSignalState();

    for (uint8_t useHeap = 0; useHeap <= 1; useHeap++) {
        errno = EDOM;
        rt_write_error_line(&piece, 1, useHeap);
        if (errno != EDOM)
            _exit(10);
        const SignalState after = CurrentSignalState();
        for (int signal = 1; signal < NSIG; signal++)
            if (sigismember(&after.mask, signal) != sigismember(&before.mask, signal))
                _exit(11);
        if (after.pipePending != before.pipePending)
            _exit(12);
        if (after.action.sa_handler != before.action.sa_handler ||
            after.action.sa_flags != before.action.sa_flags)
            _exit(13);
        if (pipe_signals != 0)
            _exit(14);
    }
    _exit(0);
}

TEST(ErrorLine, AStandardErrorThatNobodyReadsNeitherKillsNorChangesTheSignalSettings)
{
    const struct {
        const char *what;
        void (*handler)(int);
    } dispositions[] = {
        {"SIG_DFL", SIG_DFL},
        {"SIG_IGN", SIG_IGN},
        {"a handler", CountPipeSignal},
    };
    for (const auto &disposition : dispositions) {
        for (const bool pending : {false, true}) {
            SCOPED_TRACE(std::string(disposition.what) + (pending ? ", pending" : ""));
            EXPECT_EXIT(WriteToAClosedPipe(disposition.handler, pending),
                        testing::ExitedWithCode(0), "");
        }
    }
}

} // namespace
