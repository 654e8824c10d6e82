// Reading a trace file: the whole of it at once for the plot, the check and
// the list, or what was appended since the last look for the live view. A
// last line without its LF is still being written and is not read.
#ifndef ZOR3DOF_VIEW_TRACE_INPUT_H
#define ZOR3DOF_VIEW_TRACE_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "trace_format.h"

// Reads the file; false with a message when it cannot.
bool readWholeFile(const char* path, std::string* bytes, std::string* error);

// One session: its header line and the lines up to the next header.
struct SessionSpan {
    std::size_t begin = 0;       // byte offset of the first line after the header
    std::size_t end = 0;         // byte offset past its last complete line
    std::size_t firstLine = 0;   // line number of the first line after the header
    TraceRecord header;
    std::size_t lines = 0;       // lines after the header
    std::int64_t length = 0;     // time of its last line that has one
    std::string platforms;       // the start's platform count text, or "?"
};

struct TraceIndex {
    std::vector<SessionSpan> sessions;
    std::size_t linesBeforeFirstHeader = 0;
    bool partialLastLine = false;
};

// Finds the sessions of the text; header lines that do not parse are
// reported in *problems as "line N: reason" and begin no session.
TraceIndex indexSessions(const std::string& bytes, std::vector<std::string>* problems);

// Steps through the complete lines of [at, end): false at the end.
struct LineCursor {
    const std::string* bytes;
    std::size_t at;
    std::size_t end;
    std::size_t number;  // of the line nextLine returned last
};
bool nextLine(LineCursor& cursor, std::string* line);

// Follows a file that grows. Open or not yet, it can be asked again.
struct TraceFollower {
    std::string path;
    FILE* file = nullptr;
    long long offset = 0;
    std::string pending;     // the start of a line still being written
    std::size_t lineNumber = 0;
    bool restarted = false;  // the file shrank and is read from its start again
};

// Appends the complete lines written since the last call (with the number
// of the first in *firstNumber). False when the file cannot be opened yet.
bool followTrace(TraceFollower& follower, std::vector<std::string>* lines, std::size_t* firstNumber);
void closeFollower(TraceFollower& follower);

#endif
