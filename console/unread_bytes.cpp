/*
 * Buffers input between the raw reads and the key and line reads that use it up. fillUnread
 * appends a chunk, takeLine cuts a line from the front, and readStreamLine repeats the two until a
 * line or the end comes. The scan mark and the CR flag describe the buffered bytes, so they must
 * change with them.
 */
#include "unread_bytes.h"

#include "input_parse.h"
#include "termbase.h"

namespace {

constexpr std::size_t kReadChunk = 4096;

bool stopOrBrokenOutput() { return termbaseStopAsked() || termbaseOutputFailed(); }

}  // namespace

void appendRead(UnreadBytes& unread, const char* chunk, std::size_t length) {
    // With reads "ab\r" and "\ncd", takeLine has already given "ab"; dropping this LF prevents an
    // extra empty line.
    if (unread.lineEndMayGoOn && length > 0 && chunk[0] == '\n') {
        ++chunk;
        --length;
    }
    unread.lineEndMayGoOn = false;
    unread.bytes.append(chunk, length);
}

void consumeUnread(UnreadBytes& unread, std::size_t length) {
    unread.bytes.erase(0, length);
    // The erase shifts the remaining bytes, so the old mark no longer fits.
    unread.scannedForLineEnd = 0;
}

bool takeLine(UnreadBytes& unread, std::string* line) {
    std::size_t endLength = 0;
    std::size_t length = findLineEnd(unread.bytes, &endLength, unread.scannedForLineEnd);
    if (length == std::string::npos) {
        unread.scannedForLineEnd = unread.bytes.size();
        return false;
    }
    line->assign(unread.bytes, 0, length);
    // Worked out before consumeUnread erases the byte it examines.
    bool crAtEnd = endLength == 1 && unread.bytes[length] == '\r' && length + 1 == unread.bytes.size();
    consumeUnread(unread, length + endLength);
    unread.lineEndMayGoOn = crAtEnd;
    return true;
}

bool takeLastLine(UnreadBytes& unread, std::string* line) {
    if (unread.bytes.empty()) return false;
    line->swap(unread.bytes);
    unread.bytes.clear();
    unread.scannedForLineEnd = 0;
    return true;
}

bool fillUnread(UnreadBytes& unread, int timeoutMs) {
    if (stopOrBrokenOutput()) unread.inputEnded = true;
    if (unread.inputEnded) return false;
    char chunk[kReadChunk];
    long got = termbaseReadInput(chunk, sizeof chunk, timeoutMs);
    // Tested first so that a timeout leaves inputEnded unset and a later read can go on.
    if (got == kTermBaseTimeout) return false;
    if (got <= 0) {
        unread.inputEnded = true;
        return false;
    }
    appendRead(unread, chunk, static_cast<std::size_t>(got));
    return true;
}

bool readStreamLine(UnreadBytes& unread, std::string* line) {
    while (!takeLine(unread, line)) {
        // After a stop, an unfinished line is not handed out.
        if (!fillUnread(unread, -1)) return !stopOrBrokenOutput() && takeLastLine(unread, line);
    }
    return true;
}
