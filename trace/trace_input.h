// Reading a trace as a stream of lines, whatever its size: a bounded line
// (a longer one is skipped to its end and counted, never kept), sessions
// summed up as they go by, and a follower for a file that grows, shrinks
// or is replaced while it is watched. Memory stays bounded by the line
// limit and a few read buffers, not by the file.
#ifndef ZOR3DOF_TRACE_INPUT_H
#define ZOR3DOF_TRACE_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "trace_format.h"
#include "trace_source.h"

// The longest line kept; a driver text of 1 MiB, escaped, still fits.
constexpr std::size_t kReadLineLimit = std::size_t{4} << 20;
constexpr std::size_t kTraceReadChunk = std::size_t{1} << 16;

// Of the lines a reader skips, the first kProblemsKept are shown, each
// reason cut to its first KiB, and the rest only counted, so that a file
// of bad lines neither floods the terminal nor costs more memory than a
// good one.
constexpr std::size_t kProblemsKept = 10;
constexpr std::size_t kProblemTextLimit = 1024;
// Counts one skipped line in *count; true, with *reason cut, when the line
// is among those shown.
bool keepSkippedLine(std::uint64_t* count, std::string* reason);

// Cuts bytes into lines. State the caller owns: it carries a line split
// across two feeds.
struct LineReader {
    std::string line;             // the start of the line being read
    bool overlong = false;        // the line being read passed the limit: its rest is skipped
    std::uint64_t number = 0;     // lines ended so far, skipped ones included
    std::uint64_t longLines = 0;  // lines skipped for their length
    std::uint64_t lastLongLine = 0;
    std::int64_t offset = 0;     // bytes fed so far
    std::int64_t lineStart = 0;  // offset of the line being read
};

// Whether a line was begun and not ended: more bytes are expected.
inline bool lineUnfinished(const LineReader& reader) { return reader.offset > reader.lineStart; }

// Feeds bytes: take(line, number, offset) for every complete line within
// the limit, without its LF.
template <typename Take>
void feedLines(LineReader& reader, const char* bytes, std::size_t count, Take&& take) {
    std::size_t from = 0;
    while (from < count) {
        const void* stop = std::memchr(bytes + from, '\n', count - from);
        std::size_t end = stop != nullptr ? static_cast<std::size_t>(static_cast<const char*>(stop) - bytes) : count;
        if (!reader.overlong && reader.line.size() + (end - from) > kReadLineLimit) {
            reader.overlong = true;
            reader.line.clear();
        }
        if (!reader.overlong) reader.line.append(bytes + from, end - from);
        if (stop == nullptr) {
            reader.offset += static_cast<std::int64_t>(count - from);
            return;
        }
        ++reader.number;
        if (reader.overlong) {
            ++reader.longLines;
            reader.lastLongLine = reader.number;
            reader.overlong = false;
        } else {
            take(reader.line, reader.number, reader.lineStart);
        }
        reader.line.clear();
        reader.offset += static_cast<std::int64_t>(end + 1 - from);
        reader.lineStart = reader.offset;
        from = end + 1;
    }
}

using LineTaker = std::function<void(const std::string& line, std::uint64_t number, std::int64_t offset)>;

// Reads the open file from the reader's offset to its end (or to `until`
// when it is not -1) and feeds what it reads. False with the reason when a
// read fails; `stop`, looked at between reads, ends it early.
bool readTraceLines(const TraceSource& file, LineReader& reader, std::int64_t until, const LineTaker& take,
                    std::string* error, const std::function<bool()>& stop = nullptr);

// One session as it is read: its header and what its lines say.
struct SessionSummary {
    std::uint64_t number = 0;  // from 1
    TraceRecord header;
    std::int64_t headerOffset = 0;  // where its header line begins
    std::int64_t end = 0;           // past its last complete line
    std::uint64_t headerLine = 0;   // the header's line number
    std::uint64_t lines = 0;        // lines after the header
    std::int64_t length = 0;        // time of its last line that has one
    std::string platforms = "?";    // the start's platform count text
    int looked = 0;                 // lines looked at for the platform count
};

// Sums up sessions line by line. Only the session being read and the one
// before it are kept, so any number of sessions costs the same.
struct SessionIndex {
    std::uint64_t sessions = 0;
    SessionSummary current;  // valid once sessions > 0
    SessionSummary ended;    // the session a new header has just ended
    std::uint64_t linesBeforeFirstHeader = 0;
    TraceRecord record;  // reused for each line
    std::string error;
};

enum IndexStep {
    kIndexLine,        // a line of the current session, or before the first
    kIndexNewSession,  // a header: `ended` holds the session before it, if any
    kIndexBadHeader,   // a header line that does not parse: error says why
};

IndexStep indexLine(SessionIndex& index, const std::string& line, std::uint64_t number, std::int64_t offset);

// True when the line starts with the session header mark.
bool isHeaderLine(const std::string& line);

// Follows a file that grows. Open or not yet, it can be asked again.
struct TraceFollower {
    std::string path;
    TraceSource file;
    LineReader reader;       // its offset is how far the file has been read
    std::string start;       // the file's first bytes as read, to notice a rewrite
    std::int64_t size = 0;   // the size at the last look
    bool restarted = false;  // the file was replaced, shrank or was rewritten: read from its start
    std::string problem;     // why the path cannot be read, empty when it can or is missing
};

// Reads at most `budget` bytes of what came since the last call and passes
// each complete line to take. A file just opened, a path that now names
// another file, a file that shrank or whose start changed: nothing is read
// and `restarted` is set, for the caller to forget what it read; the next
// call reads from the start (or from where followFrom says). False when
// there is no file to read (yet), with `problem` set when there is one
// that is not a trace file.
bool followTrace(TraceFollower& follower, std::size_t budget, const LineTaker& take);

// Bytes known to be there and not read yet.
inline bool followerBehind(const TraceFollower& follower) { return follower.size > follower.reader.offset; }

// Goes on reading from the offset, with the lines before it taken as read.
void followFrom(TraceFollower& follower, std::int64_t offset, std::uint64_t linesBefore);

void closeFollower(TraceFollower& follower);

// A step-wise look backwards for the last session header of a file, so
// that a view shows a long file's end without reading all of it first.
struct HeaderSearch {
    std::int64_t at = -1;     // searched back down to here; -1: not begun
    std::int64_t found = -1;  // where the header line begins
    bool done = false;        // found, or the file's start was reached
};

// Reads at most about `budget` bytes further back.
void searchLastHeader(const TraceSource& file, std::int64_t size, HeaderSearch& search, std::size_t budget);

// The lines of a span of an open file one at a time, for a reader that
// asks for the next line (the plot), in the same bounded way as feedLines.
struct LinePuller {
    const TraceSource* file = nullptr;
    LineReader reader;
    std::int64_t until = 0;   // where the span ends
    std::int64_t readAt = 0;  // where the next read from the file begins
    std::vector<char> buffer;
    std::size_t at = 0;
    std::size_t have = 0;
    bool failed = false;  // a read failed
};

// A puller over one session's lines after its header.
void pullSession(LinePuller& puller, const TraceSource& file, const SessionSummary& session);

// The next line and its number; false at the span's end. A line skipped for
// its length is passed over (the reader counts it, and the reading of the
// whole file has reported it already).
bool pullLine(LinePuller& puller, std::string* line, std::size_t* number);

// What the plot knows of its session before reading it.
struct SessionSpan {
    TraceRecord header;
    std::size_t lines = 0;    // lines after the header
    std::int64_t length = 0;  // time of its last line that has one
    std::string platforms;    // the start's platform count text, or "?"
};
SessionSpan spanOf(const SessionSummary& session);

// A session's lines after its header, one at a time: false at its end.
using SessionLines = std::function<bool(std::string* line, std::size_t* number)>;

#endif
