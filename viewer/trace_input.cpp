/*
 * Splits trace bytes into numbered lines and sessions, either from a whole file in memory or from
 * a file that is still growing. indexSessions makes one pass to find each session's byte range,
 * then describeSession reads a few lines at both ends of it for platforms and length. The follower
 * keeps its offset, line number and unfinished line between calls, so each call reads only what is
 * new. In both ways a line counts only once its LF is there.
 */
#include "trace_input.h"

#include <cerrno>
#include <cstring>

namespace {

bool isHeaderLine(const char* text, std::size_t length) {
    // The length test comes first, so that the comparison stays within a short line.
    return length >= sizeof kTraceHeaderMark - 1 &&
           std::memcmp(text, kTraceHeaderMark, sizeof kTraceHeaderMark - 1) == 0;
}

// The time and the start's platform count of a session from its lines.
void describeSession(const std::string& bytes, SessionSpan& session) {
    session.platforms = "?";
    TraceRecord record;
    std::string error;
    std::string line;
    // One less than the first line's number, because nextLine counts up before it returns.
    LineCursor cursor = {&bytes, session.begin, session.end, session.firstLine - 1};
    // Looks at no more than four lines, and the first call among them decides, even when it is not
    // a start.
    for (int looked = 0; looked < 4 && nextLine(cursor, &line); ++looked) {
        if (!parseTraceLine(line, &record, &error) || record.kind != TraceRecord::Call) continue;
        if (record.entryPoint == "start_ZOR3DOF2" && record.args.size() == 3) {
            session.platforms = record.args[1].kind == TraceValue::Text ? record.args[1].text : "?";
        } else if (record.entryPoint == "start_ZOR3DOF") {
            session.platforms = "1";
        }
        break;
    }
    // The last line that parses gives the length: times only grow.
    std::size_t lineEnd = session.end;
    // Walks backwards, so a long session usually costs one parse. When no line parses, the length
    // stays 0.
    while (lineEnd > session.begin) {
        std::size_t contentEnd = lineEnd - 1;
        std::size_t lineStart = session.begin;
        // contentEnd is the line's own LF, so the search starts before it. With begin 10 and the
        // lines ab and cd, end is 16 and contentEnd 15; the LF at 12 is found and the line starts
        // at 13. An LF before begin belongs to the header and is not used.
        std::size_t feed = contentEnd > session.begin ? bytes.rfind('\n', contentEnd - 1) : std::string::npos;
        if (feed != std::string::npos && feed >= session.begin) lineStart = feed + 1;
        if (parseTraceLine(bytes.substr(lineStart, contentEnd - lineStart), &record, &error)) {
            session.length = record.nanoseconds;
            return;
        }
        lineEnd = lineStart;
    }
}

}  // namespace

bool readWholeFile(const char* path, std::string* bytes, std::string* error) {
    // Binary mode keeps bytes as they are, which the byte offsets of the index rely on.
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    bytes->clear();
    char buffer[1 << 16];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->append(buffer, count);
    // Asked before the close, as a read error and the end of the file both end the loop with 0.
    // After a failure *bytes holds what was read so far.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) *error = std::string("cannot read ") + path;
    return !failed;
}

bool nextLine(LineCursor& cursor, std::string* line) {
    if (cursor.at >= cursor.end) return false;
    const char* start = cursor.bytes->data() + cursor.at;
    const void* stop = std::memchr(start, '\n', cursor.end - cursor.at);
    // Without an LF before the end the cursor stays where it is.
    if (stop == nullptr) return false;
    std::size_t length = static_cast<std::size_t>(static_cast<const char*>(stop) - start);
    line->assign(start, length);
    ++cursor.number;
    cursor.at += length + 1;
    return true;
}

TraceIndex indexSessions(const std::string& bytes, std::vector<std::string>* problems) {
    TraceIndex index;
    std::size_t at = 0;
    std::size_t number = 0;
    std::string error;
    while (at < bytes.size()) {
        const void* stop = std::memchr(bytes.data() + at, '\n', bytes.size() - at);
        if (stop == nullptr) {
            index.partialLastLine = true;
            break;
        }
        std::size_t length = static_cast<std::size_t>(static_cast<const char*>(stop) - (bytes.data() + at));
        ++number;
        if (isHeaderLine(bytes.data() + at, length)) {
            SessionSpan session;
            if (parseTraceLine(bytes.substr(at, length), &session.header, &error)) {
                // An empty range until lines follow; each one then moves the end past its LF.
                session.begin = session.end = at + length + 1;
                session.firstLine = number + 1;
                index.sessions.push_back(session);
            } else {
                // The lines after a refused header go to the session before it, or to the count
                // before the first header.
                problems->push_back("line " + std::to_string(number) + ": " + error);
            }
        } else if (index.sessions.empty()) {
            ++index.linesBeforeFirstHeader;
        } else {
            index.sessions.back().end = at + length + 1;
            ++index.sessions.back().lines;
        }
        at += length + 1;
    }
    // Runs after the pass, since a session's end is final only then.
    for (SessionSpan& session : index.sessions) describeSession(bytes, session);
    return index;
}

bool followTrace(TraceFollower& follower, std::vector<std::string>* lines, std::size_t* firstNumber) {
    follower.restarted = false;
    if (follower.file == nullptr) {
        follower.file = std::fopen(follower.path.c_str(), "rb");
        if (follower.file == nullptr) return false;
    }
    std::fseek(follower.file, 0, SEEK_END);
    long long size = std::ftell(follower.file);
    // A file shorter than what was already read was cut or begun anew, so the kept line start and
    // the numbering no longer apply. It must be settled before *firstNumber is set.
    if (size < follower.offset) {
        follower.offset = 0;
        follower.pending.clear();
        follower.lineNumber = 0;
        follower.restarted = true;
    }
    std::fseek(follower.file, static_cast<long>(follower.offset), SEEK_SET);
    *firstNumber = follower.lineNumber + 1;
    char buffer[1 << 16];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, follower.file)) > 0) {
        // Counts the bytes of an unfinished line too, since they are kept in pending and not read
        // again.
        follower.offset += static_cast<long long>(count);
        std::size_t from = 0;
        for (std::size_t at = 0; at < count; ++at) {
            if (buffer[at] != '\n') continue;
            // Joins a line that came in pieces: ab at the end of one read and c with its LF in the
            // next give abc.
            follower.pending.append(buffer + from, at - from);
            lines->push_back(follower.pending);
            follower.pending.clear();
            ++follower.lineNumber;
            from = at + 1;
        }
        follower.pending.append(buffer + from, count - from);
    }
    // Clears the end-of-file mark, so that the stream can deliver what is appended later.
    std::clearerr(follower.file);
    return true;
}

// Offset, pending text and line number are kept, so a later followTrace opens the path again and
// goes on from there.
void closeFollower(TraceFollower& follower) {
    if (follower.file != nullptr) std::fclose(follower.file);
    follower.file = nullptr;
}
