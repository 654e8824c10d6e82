// Lines (and keys) read from standard input as it comes: the bytes read but
// not yet used wait here, so that a line end split across two reads, a long
// line and the lines of a stream are handled alike by every program that
// reads them (the console's typed numbers, the plan runner's operator).
// Lines end at "\n", "\r" or "\r\n"; each reader bounds how long a line it keeps.
#ifndef ZOR3DOF_TERMBASE_LINE_INPUT_H
#define ZOR3DOF_TERMBASE_LINE_INPUT_H

#include <cstddef>
#include <string>

// The longest line a reader keeps unless it says otherwise.
constexpr std::size_t kLineLimit = std::size_t{64} << 10;

struct UnreadBytes {
    // The longest line kept: a longer one is taken cut to this many bytes
    // and the rest of it is dropped as it comes, so that input without line
    // ends cannot fill the memory.
    std::size_t lineLimit = kLineLimit;
    std::string bytes;
    // How much of the bytes is known to hold no line end, so that a long
    // line is looked through once, not once a read.
    std::size_t scannedForLineEnd = 0;
    // The last line ended in a CR that was the last byte read: a LF that
    // comes next belongs to that line end.
    bool lineEndMayGoOn = false;
    // The last line taken was cut to the limit; until its end comes, what is
    // read is dropped.
    bool lastLineCutShort = false;
    bool droppingLine = false;
    // Standard input has ended, or a stop came: nothing more is read.
    bool inputEnded = false;
};

enum class LineRead {
    Line,
    CutShort,  // the line was longer than a reader keeps: its end is missing
    Timeout,
    Stopped,  // a stop was asked for first
    Ended,    // input ended first
};

// Length of the first line of the bytes, without its end ("\n", "\r" or
// "\r\n"), and the length of that end in *endLength. Returns npos when no
// line end is there yet. The search starts at from: a caller that has
// already looked at the bytes before it need not look again.
std::size_t findLineEnd(const std::string& bytes, std::size_t* endLength, std::size_t from = 0);

// Adds what one read gave.
void appendRead(UnreadBytes& unread, const char* chunk, std::size_t length);

// Drops the first bytes.
void consumeUnread(UnreadBytes& unread, std::size_t length);

// Takes the first line, without its end. Returns false while no line end is
// there yet, unless the bytes have grown past the limit: the line is then
// taken cut to it, and lastLineCutShort says so.
bool takeLine(UnreadBytes& unread, std::string* line);

// Takes all that is left as the last line, when the input ended without
// its line end. Returns false when nothing is left.
bool takeLastLine(UnreadBytes& unread, std::string* line);

// Reads what standard input has into the unread bytes, waiting at most
// timeoutMs (-1: no limit). False on a timeout or a wake (termbaseWake), and
// at the end of input, on a stop or once standard output has failed, which
// it also records in inputEnded.
bool fillUnread(UnreadBytes& unread, int timeoutMs);

// The next line of standard input, read as it comes (without a terminal's
// line editing), waiting at most timeoutMs for it (-1: no limit): Line or
// CutShort, Timeout, Stopped, or Ended (a last line without its end still
// counts first).
LineRead readInputLine(UnreadBytes& unread, int timeoutMs, std::string* line);

#endif
