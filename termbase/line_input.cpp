/*
 * Cuts terminal input into lines ended by "\n", "\r" or "\r\n", each held to a length limit.
 * readInputLine alternates between taking a line from the bytes held and reading another chunk,
 * until it meets a line, the deadline, a stop or the end of input. UnreadBytes carries what must
 * outlive a read: the bytes, how far they were searched, and whether the next chunk may begin
 * inside a line end or a line being dropped.
 */
#include "line_input.h"

#include <chrono>
#include <cmath>

#include "termbase.h"

namespace {

// Small enough that dropping a key from the front of a chunk costs little.
constexpr std::size_t kReadChunk = 1024;

bool stopOrBrokenOutput() { return termbaseStopAsked() || termbaseOutputFailed(); }

// Drops the front of the chunk that belongs to a line already cut short, up
// to and with its end.
void dropRestOfCutLine(UnreadBytes& unread, const char*& chunk, std::size_t& length) {
    std::string piece(chunk, length);
    std::size_t endLength = 0;
    std::size_t end = findLineEnd(piece, &endLength);
    if (end == std::string::npos) {
        length = 0;
        return;
    }
    unread.droppingLine = false;
    unread.lineEndMayGoOn = endLength == 1 && piece[end] == '\r' && end + 1 == length;
    chunk += end + endLength;
    length -= end + endLength;
}

}  // namespace

std::size_t findLineEnd(const std::string& bytes, std::size_t* endLength, std::size_t from) {
    std::size_t pos = bytes.find_first_of("\r\n", from);
    if (pos == std::string::npos) return pos;
    bool crlf = bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n';
    *endLength = crlf ? 2 : 1;
    return pos;
}

// A "\r" that ended the last chunk has already closed its line, so a "\n" opening this one is its
// other half; kept, it would read as an empty line.
void appendRead(UnreadBytes& unread, const char* chunk, std::size_t length) {
    if (unread.lineEndMayGoOn && length > 0 && chunk[0] == '\n') {
        ++chunk;
        --length;
    }
    unread.lineEndMayGoOn = false;
    if (unread.droppingLine) dropRestOfCutLine(unread, chunk, length);
    unread.bytes.append(chunk, length);
}

void consumeUnread(UnreadBytes& unread, std::size_t length) {
    unread.bytes.erase(0, length);
    unread.scannedForLineEnd = 0;
}

bool takeLine(UnreadBytes& unread, std::string* line) {
    std::size_t endLength = 0;
    std::size_t length = findLineEnd(unread.bytes, &endLength, unread.scannedForLineEnd);
    unread.lastLineCutShort = false;
    // With a limit of 4, "abcdefg\nxy" gives "abcd" and leaves "xy". With no line end yet, 4 bytes
    // still wait, as the next may be the end, while 5 are cut and the rest is dropped as it
    // arrives.
    if (length == std::string::npos || length > unread.lineLimit) {
        if (unread.bytes.size() <= unread.lineLimit) {
            unread.scannedForLineEnd = unread.bytes.size();
            return false;
        }
        line->assign(unread.bytes, 0, unread.lineLimit);
        unread.lastLineCutShort = true;
        if (length == std::string::npos) {
            unread.bytes.clear();
            unread.scannedForLineEnd = 0;
            unread.droppingLine = true;
            return true;
        }
    } else {
        line->assign(unread.bytes, 0, length);
    }
    // Worked out before the bytes are erased, as it looks at them by position.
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
    unread.lastLineCutShort = false;
    return true;
}

bool fillUnread(UnreadBytes& unread, int timeoutMs) {
    if (stopOrBrokenOutput()) unread.inputEnded = true;
    if (unread.inputEnded) return false;
    char chunk[kReadChunk];
    long got = termbaseReadInput(chunk, sizeof chunk, timeoutMs);
    // Neither ends the input: false with inputEnded unset sends readInputLine back to its deadline
    // and another try.
    if (got == kTermBaseTimeout || got == kTermBaseWoken) return false;
    if (got <= 0) {
        unread.inputEnded = true;
        return false;
    }
    appendRead(unread, chunk, static_cast<std::size_t>(got));
    return true;
}

LineRead readInputLine(UnreadBytes& unread, int timeoutMs, std::string* line) {
    using Clock = std::chrono::steady_clock;
    // Fixed once, so input arriving in pieces does not stretch the wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        if (takeLine(unread, line)) return unread.lastLineCutShort ? LineRead::CutShort : LineRead::Line;
        int waitMs = -1;
        if (timeoutMs >= 0) {
            double left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
            if (left <= 0.0) return LineRead::Timeout;
            // Rounded up, since 0.4 ms cut to 0 would leave no wait at all.
            waitMs = static_cast<int>(std::ceil(left));
        }
        if (fillUnread(unread, waitMs)) continue;
        if (termbaseStopAsked()) return LineRead::Stopped;
        if (!unread.inputEnded) continue;
        // Text without a line end counts as a line when the input ran out, but not when the output
        // failed.
        return !stopOrBrokenOutput() && takeLastLine(unread, line) ? LineRead::Line : LineRead::Ended;
    }
}
