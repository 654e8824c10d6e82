// The bytes read from the input but not yet used by the console's reads:
// keys typed ahead, lines not yet asked for. Each system's terminal file
// keeps one, so that a line end split across two reads, a long line and a
// stream's lines are handled alike everywhere.
#ifndef ZOR3DOF_UNREAD_BYTES_H
#define ZOR3DOF_UNREAD_BYTES_H

#include <cstddef>
#include <string>

struct UnreadBytes {
    std::string bytes;
    // How much of the bytes is known to hold no line end, so that a long
    // line is looked through once, not once a read.
    std::size_t scannedForLineEnd;
    // The last line ended in a CR that was the last byte read: a LF that
    // comes next belongs to that line end.
    bool lineEndMayGoOn;
    // Standard input has ended, or a stop came: nothing more is read.
    bool inputEnded;
};

// Adds what one read gave.
void appendRead(UnreadBytes& unread, const char* chunk, std::size_t length);

// Drops the first bytes.
void consumeUnread(UnreadBytes& unread, std::size_t length);

// Takes the first line, without its end ("\n", "\r" or "\r\n"). Returns
// false while no line end is there yet.
bool takeLine(UnreadBytes& unread, std::string* line);

// Takes all that is left as the last line, when the input ended without
// its line end. Returns false when nothing is left.
bool takeLastLine(UnreadBytes& unread, std::string* line);

// Reads what standard input has into the unread bytes, waiting at most
// timeoutMs (-1: no limit). False on a timeout, and at the end of input or
// on a stop, which it also records in inputEnded.
bool fillUnread(UnreadBytes& unread, int timeoutMs);

// The next line of input that is not a terminal, read as it comes: false
// when input ends (or a stop comes) before one. A last line without its end
// still counts.
bool readStreamLine(UnreadBytes& unread, std::string* line);

#endif
