/*
 * Reads trace files in chunks and cuts them into lines and sessions. readTraceLines runs forward
 * through a range, followTrace takes what a growing file has gained, pullLine hands out one
 * session's lines at the caller's pace, and searchLastHeader looks backwards for the newest
 * header. indexLine is given lines in file order and keeps the summary by which pullSession finds
 * a session. Positions live in the caller's structs as byte offsets and line numbers, so a call
 * goes on where the one before stopped.
 */
#include "trace_input.h"

#include <algorithm>
#include <vector>

namespace {

constexpr std::size_t kMarkLength = sizeof kTraceHeaderMark - 1;
// How much of a file's start is kept to notice that it was rewritten.
constexpr std::size_t kStartKept = 256;

// The time a call or note line begins with, read without parsing the rest
// of the line, so that summing up sessions costs little more than finding
// the line ends.
bool leadingTime(const std::string& line, std::int64_t* nanoseconds) {
    constexpr std::int64_t kNanosPerSecond = 1000000000;
    std::size_t at = line.size() > 0 && line[0] == '-' ? 1 : 0;
    std::int64_t seconds = 0;
    std::size_t digits = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
        if (seconds > (INT64_MAX / kNanosPerSecond) / 10) return false;
        seconds = seconds * 10 + (line[at] - '0');
    }
    // Dot, nine digits and space take 11 bytes from at: in 12.034500017 at is 2 and the space
    // after it has index 12. The size is tested before those bytes are read.
    if (digits == 0 || at + 11 > line.size() || line[at] != '.' || line[at + 10] != ' ') return false;
    std::int64_t nanos = 0;
    for (std::size_t digit = at + 1; digit < at + 10; ++digit) {
        if (line[digit] < '0' || line[digit] > '9') return false;
        nanos = nanos * 10 + (line[digit] - '0');
    }
    if (seconds > (INT64_MAX - nanos) / kNanosPerSecond) return false;
    *nanoseconds = (line[0] == '-' ? -1 : 1) * (seconds * kNanosPerSecond + nanos);
    return true;
}

// The time and the start's platform count of a session from its lines.
void describeLine(SessionSummary& session, TraceRecord& record, const std::string& line, std::string* error) {
    std::int64_t time = 0;
    if (!leadingTime(line, &time)) return;
    // The time of the latest line that has one, not the largest seen. It is set before the parse,
    // so notes and calls that do not parse count too.
    session.length = time;
    // A full parse is costly, so it ends after four calls, or sooner once a start call is found.
    // Notes and lines that do not parse leave looked as it is.
    if (session.looked >= 4 || !parseTraceLine(line, &record, error) || record.kind != TraceRecord::Call) return;
    ++session.looked;
    if (record.entryPoint == "start_ZOR3DOF2" && record.args.size() == 3) {
        session.platforms = record.args[1].kind == TraceValue::Text ? record.args[1].text : "?";
        session.looked = 4;
    } else if (record.entryPoint == "start_ZOR3DOF") {
        session.platforms = "1";
        session.looked = 4;
    }
}

void forgetRead(TraceFollower& follower) {
    follower.reader = LineReader();
    follower.start.clear();
    follower.restarted = true;
}

// Whether the open file still begins with what was read of it.
bool startUnchanged(TraceFollower& follower) {
    if (follower.start.empty()) return true;
    char bytes[kStartKept];
    // start holds at most kStartKept bytes, so they fit the buffer. A short or failed read counts
    // as a change.
    std::int64_t got = traceSourceRead(follower.file, 0, bytes, follower.start.size());
    return got == static_cast<std::int64_t>(follower.start.size()) &&
           follower.start.compare(0, follower.start.size(), bytes, follower.start.size()) == 0;
}

}  // namespace

bool keepSkippedLine(std::uint64_t* count, std::string* reason) {
    if (++*count > kProblemsKept) return false;
    if (reason->size() > kProblemTextLimit) reason->replace(kProblemTextLimit, std::string::npos, "...");
    return true;
}

bool readTraceLines(const TraceSource& file, LineReader& reader, std::int64_t until, const LineTaker& take,
                    std::string* error, const std::function<bool()>& stop) {
    std::vector<char> buffer(kTraceReadChunk);
    for (;;) {
        // Asked before each chunk. A stop returns true just as the end of the file does, so the
        // result alone does not tell them apart.
        if (stop && stop()) return true;
        std::size_t wanted = buffer.size();
        // A negative until means the end of the file. Otherwise the last read is shortened: at
        // offset 90 with until 100, ten bytes are asked for.
        if (until >= 0) {
            if (reader.offset >= until) return true;
            wanted = static_cast<std::size_t>(
                std::min<std::int64_t>(until - reader.offset, static_cast<std::int64_t>(wanted)));
        }
        std::int64_t got = traceSourceRead(file, reader.offset, buffer.data(), wanted);
        if (got < 0) {
            *error = "a read failed";
            return false;
        }
        if (got == 0) return true;
        feedLines(reader, buffer.data(), static_cast<std::size_t>(got), take);
    }
}

bool isHeaderLine(const std::string& line) { return line.compare(0, kMarkLength, kTraceHeaderMark) == 0; }

IndexStep indexLine(SessionIndex& index, const std::string& line, std::uint64_t number, std::int64_t offset) {
    // One more for the LF, which line does not hold: 10 bytes at offset 100 put the next line at
    // 111.
    std::int64_t next = offset + static_cast<std::int64_t>(line.size()) + 1;
    if (isHeaderLine(line)) {
        // A header that does not parse starts no session, and the lines after it go on counting
        // for the current one.
        if (!parseTraceLine(line, &index.record, &index.error)) return kIndexBadHeader;
        // The finished session moves to ended for the caller to pick up. current then holds older
        // data, so the fields below must all be set anew.
        std::swap(index.ended, index.current);
        SessionSummary& session = index.current;
        session.number = ++index.sessions;
        session.header = index.record;
        session.headerOffset = offset;
        session.end = next;
        session.headerLine = number;
        session.lines = 0;
        session.length = 0;
        session.platforms = "?";
        session.looked = 0;
        return kIndexNewSession;
    }
    if (index.sessions == 0) {
        ++index.linesBeforeFirstHeader;
        return kIndexLine;
    }
    SessionSummary& session = index.current;
    session.end = next;
    ++session.lines;
    describeLine(session, index.record, line, &index.error);
    return kIndexLine;
}

bool followTrace(TraceFollower& follower, std::size_t budget, const LineTaker& take) {
    follower.restarted = false;
    TraceSourceId now;
    bool named = traceSourceLook(follower.path.c_str(), &now);
    // A file deleted and written anew, or renamed over, is another file.
    if (follower.file.handle != -1 && named && now != follower.file.id) {
        closeFollower(follower);
        forgetRead(follower);
    }
    if (follower.file.handle == -1) {
        follower.problem.clear();
        SourceOpen opened = traceSourceOpen(follower.path.c_str(), &follower.file, &follower.problem);
        if (opened != kSourceOpened) return false;
        // Opening counts as a restart too: this call takes no lines, and reading begins with the
        // next one.
        forgetRead(follower);
        follower.size = traceSourceSize(follower.file);
        return true;
    }
    follower.size = traceSourceSize(follower.file);
    // A smaller size shows a file cut short. One that was rewritten and has already grown past the
    // offset is noticed by its first bytes.
    if (follower.size < follower.reader.offset || !startUnchanged(follower)) forgetRead(follower);
    // The caller forgets what it read before anything new is taken.
    if (follower.restarted) return true;
    std::vector<char> buffer(kTraceReadChunk);
    std::size_t read = 0;
    while (read < budget) {
        std::int64_t got = traceSourceRead(follower.file, follower.reader.offset, buffer.data(),
                                           std::min(buffer.size(), budget - read));
        // A failed read ends the call like the end of the file; the next call tries again from the
        // same offset.
        if (got <= 0) break;
        // Fills start up to the first kStartKept bytes: at offset 200, a read of 1000 bytes adds
        // 56. This must come before feedLines, which moves the offset on.
        if (follower.reader.offset < static_cast<std::int64_t>(kStartKept)) {
            std::size_t keep =
                std::min(kStartKept - static_cast<std::size_t>(follower.reader.offset), static_cast<std::size_t>(got));
            follower.start.append(buffer.data(), keep);
        }
        read += static_cast<std::size_t>(got);
        feedLines(follower.reader, buffer.data(), static_cast<std::size_t>(got), take);
    }
    follower.size = std::max(follower.size, follower.reader.offset);
    return true;
}

// Lets followTrace go on from offset as if linesBefore lines had been read. The file must be open,
// and offset must be where a line starts.
void followFrom(TraceFollower& follower, std::int64_t offset, std::uint64_t linesBefore) {
    follower.reader = LineReader();
    follower.reader.offset = follower.reader.lineStart = offset;
    follower.reader.number = linesBefore;
    // The start is kept from the file's first bytes, read here once.
    char bytes[kStartKept];
    std::int64_t got =
        traceSourceRead(follower.file, 0, bytes, static_cast<std::size_t>(std::min<std::int64_t>(offset, kStartKept)));
    follower.start.assign(bytes, got > 0 ? static_cast<std::size_t>(got) : 0);
}

void closeFollower(TraceFollower& follower) { traceSourceClose(&follower.file); }

// Tries the budget bytes below search.at as line starts, then leaves search.at at the lower edge
// for the next call. With size 1000 and budget 400, the first call tries 999 down to 600 and the
// second 599 down to 200. A budget of 0 would make no progress.
void searchLastHeader(const TraceSource& file, std::int64_t size, HeaderSearch& search, std::size_t budget) {
    if (search.done) return;
    if (search.at < 0) search.at = size;
    std::int64_t low = std::max<std::int64_t>(0, search.at - static_cast<std::int64_t>(budget));
    // One byte before, to see the line end ahead of a line's start, and the
    // mark's length after, for a mark cut by the previous step's edge.
    std::int64_t from = low > 0 ? low - 1 : 0;
    std::int64_t to = std::min(size, search.at + static_cast<std::int64_t>(kMarkLength));
    std::vector<char> bytes(static_cast<std::size_t>(std::max<std::int64_t>(0, to - from)));
    std::int64_t got = bytes.empty() ? 0 : traceSourceRead(file, from, bytes.data(), bytes.size());
    std::int64_t have = from + std::max<std::int64_t>(0, got);
    // Downwards, so the first match is the last header in the file. Only the mark is compared, not
    // whether the header parses.
    for (std::int64_t at = search.at - 1; at >= low; --at) {
        std::size_t here = static_cast<std::size_t>(at - from);
        if (at > 0 && bytes[here - 1] != '\n') continue;
        if (at + static_cast<std::int64_t>(kMarkLength) > have) continue;
        if (std::memcmp(bytes.data() + here, kTraceHeaderMark, kMarkLength) == 0) {
            search.found = at;
            search.done = true;
            return;
        }
    }
    search.at = low;
    search.done = low == 0 || got < 0;
}

void pullSession(LinePuller& puller, const TraceSource& file, const SessionSummary& session) {
    puller = LinePuller();
    // Only a pointer is kept, so file must outlive the puller.
    puller.file = &file;
    puller.buffer.resize(kTraceReadChunk);
    puller.reader.offset = puller.reader.lineStart = puller.readAt = session.headerOffset;
    puller.reader.number = session.headerLine - 1;
    puller.until = session.end;
    std::string header;
    std::size_t number = 0;
    // Takes the header and drops it, so the caller's first pull gives the line after it.
    pullLine(puller, &header, &number);
}

bool pullLine(LinePuller& puller, std::string* line, std::size_t* number) {
    for (;;) {
        if (puller.at == puller.have) {
            std::int64_t left = puller.until - puller.readAt;
            if (left <= 0) return false;
            std::size_t wanted =
                static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(puller.buffer.size())));
            std::int64_t got = traceSourceRead(*puller.file, puller.readAt, puller.buffer.data(), wanted);
            if (got <= 0) {
                // pullLine returns false at the session's end and after a read error; failed tells
                // them apart.
                puller.failed = got < 0;
                return false;
            }
            puller.readAt += got;
            puller.at = 0;
            puller.have = static_cast<std::size_t>(got);
        }
        const char* bytes = puller.buffer.data();
        const void* stop = std::memchr(bytes + puller.at, '\n', puller.have - puller.at);
        std::size_t end =
            stop != nullptr ? static_cast<std::size_t>(static_cast<const char*>(stop) - bytes) + 1 : puller.have;
        LineReader& reader = puller.reader;
        // With part of a line carried over, or inside an overlong one, the bytes must go through
        // feedLines below, which knows that state.
        if (stop != nullptr && reader.line.empty() && !reader.overlong && end - 1 - puller.at <= kReadLineLimit) {
            // A whole line in the buffer, nothing carried over: taken as feedLines would take it.
            line->assign(bytes + puller.at, end - 1 - puller.at);
            ++reader.number;
            reader.offset += static_cast<std::int64_t>(end - puller.at);
            reader.lineStart = reader.offset;
            puller.at = end;
            *number = static_cast<std::size_t>(reader.number);
            return true;
        }
        std::uint64_t before = puller.reader.number;
        bool taken = false;
        // The line is handed over by a swap: the reader clears what it
        // gets back and reads on into its memory.
        feedLines(puller.reader, bytes + puller.at, end - puller.at,
                  [&](const std::string&, std::uint64_t, std::int64_t) {
                      line->swap(puller.reader.line);
                      taken = true;
                  });
        puller.at = end;
        // An unchanged number means the line goes on in the next chunk. A changed one with nothing
        // taken means a line was counted but not handed over, and the loop moves on to the next.
        if (puller.reader.number == before || !taken) continue;
        *number = static_cast<std::size_t>(puller.reader.number);
        return true;
    }
}

SessionSpan spanOf(const SessionSummary& session) {
    SessionSpan span;
    span.header = session.header;
    span.lines = static_cast<std::size_t>(session.lines);
    span.length = session.length;
    span.platforms = session.platforms;
    return span;
}
