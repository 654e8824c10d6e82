// A trace file as its writers hold it, with one implementation per system
// (trace_file_posix.cpp, trace_file_windows.cpp): appended to only, one
// write per line, and an exclusive lock that another process can see, so
// that two writers never share one trace.
#ifndef ZOR3DOF_TRACE_FILE_H
#define ZOR3DOF_TRACE_FILE_H

#include <cstddef>
#include <string>

#include "trace_format.h"

struct TraceFile;

enum TraceOpenOutcome {
    kTraceOpened,     // open and locked by this process
    kTraceBusy,       // another writer holds its lock: not opened
    kTraceNotATrace,  // a file with text that does not begin with a trace header: not opened
    kTraceFailed,     // not opened; *reason says why
};

// Opens the file (UTF-8 path) for appending, creating it when missing, and
// takes its lock without waiting. A file that is not empty must begin with
// kTraceHeaderMark: lines are never appended to some other file a path
// names by mistake. When endLine is set, a last line that a
// writer left without its LF gets one, so that the next line starts a line
// of its own. A file whose system takes no locks is opened unlocked.
TraceOpenOutcome traceFileOpen(const std::string& path, bool endLine, TraceFile** file, std::string* reason);

// Appends the bytes in one write, so that no other writer's bytes land
// among them; false when the file did not take them all.
bool traceFileWrite(TraceFile* file, const char* bytes, std::size_t size);

// Closes the file and releases its lock; nullptr does nothing.
void traceFileClose(TraceFile* file);

// Ends the line with its LF and writes it in one write of its own, so that
// a reader never sees part of a line and no other writer's bytes land in
// it; a line longer than kTraceLineLimit is cut to it. False when the file
// did not take it.
inline bool traceWriteLine(TraceFile* file, std::string& line) {
    if (line.size() >= kTraceLineLimit) line.resize(kTraceLineLimit - 1);
    line += '\n';
    return traceFileWrite(file, line.data(), line.size());
}

// This process's id, for a file name that says which process wrote it.
unsigned long traceProcessId();

#endif
