// A trace file opened for reading by offset, with 64-bit offsets on every
// system. Only a regular file is a trace: a folder, a FIFO or a device is
// refused at once with its reason (a FIFO is never waited on). One file
// per system implements it.
#ifndef ZOR3DOF_TRACE_SOURCE_H
#define ZOR3DOF_TRACE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>

// What a path names: the same two numbers mean the same file, even after
// a rename; a file deleted and written anew gets others.
struct TraceSourceId {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
};
inline bool operator==(const TraceSourceId& a, const TraceSourceId& b) {
    return a.device == b.device && a.file == b.file;
}
inline bool operator!=(const TraceSourceId& a, const TraceSourceId& b) { return !(a == b); }

struct TraceSource {
    std::intptr_t handle = -1;  // a descriptor or a HANDLE; -1 when closed
    TraceSourceId id;
};

enum SourceOpen { kSourceOpened, kSourceMissing, kSourceUnusable };

// Opens the file the path names now, through symbolic links. kSourceMissing
// when there is no such file (or folder) yet, kSourceUnusable with the reason
// ("cannot read PATH: ...") for anything else that cannot be read.
SourceOpen traceSourceOpen(const char* path, TraceSource* file, std::string* error);

// The identity of what the path names now; false when it names no regular file.
bool traceSourceLook(const char* path, TraceSourceId* id);

// The open file's size now; -1 when it cannot tell.
std::int64_t traceSourceSize(const TraceSource& file);

// Reads up to count bytes at the offset: the number read, 0 at the end,
// -1 when reading fails.
std::int64_t traceSourceRead(const TraceSource& file, std::int64_t offset, char* bytes, std::size_t count);

void traceSourceClose(TraceSource* file);

#endif
