/*
 * Opens, identifies, measures and reads a trace through POSIX calls, accepting regular files only.
 * Opening fills the handle and the identity; size and reads then go through that handle, while
 * traceFileLook asks the path afresh. Reads carry their own offset, so no position is shared
 * between calls.
 */
#include "trace_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// traceFileRead casts its offset to off_t, and a narrower type would cut offsets in large files.
static_assert(sizeof(off_t) == 8, "trace offsets are 64-bit (_FILE_OFFSET_BITS=64)");

namespace {

const char* whyNotATrace(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return nullptr;
    if (S_ISDIR(info.st_mode)) return "it is a folder, not a trace file";
    if (S_ISFIFO(info.st_mode)) return "it is a FIFO, not a trace file";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "it is a device, not a trace file";
    return "it is not a regular file";
}

}  // namespace

TraceOpen traceFileOpen(const char* path, TraceFile* file, std::string* error) {
    // O_NONBLOCK: opening a FIFO that nobody writes returns at once.
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        // A missing file is a result of its own and leaves *error untouched; other failures fill
        // it.
        if (errno == ENOENT || errno == ENOTDIR) return kTraceMissing;
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return kTraceUnusable;
    }
    struct stat info = {};
    // Asks the descriptor, not the path, so type and identity belong to the file really opened
    // even if the path is replaced meanwhile.
    const char* reason = fstat(descriptor, &info) != 0 ? std::strerror(errno) : whyNotATrace(info);
    if (reason != nullptr) {
        close(descriptor);
        *error = std::string("cannot read ") + path + ": " + reason;
        return kTraceUnusable;
    }
    file->handle = descriptor;
    file->id.device = static_cast<std::uint64_t>(info.st_dev);
    file->id.file = static_cast<std::uint64_t>(info.st_ino);
    return kTraceOpened;
}

bool traceFileLook(const char* path, TraceFileId* id) {
    struct stat info = {};
    // Fills the same device and inode pair as traceFileOpen, so the two can be compared. On false
    // *id is unchanged.
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    id->device = static_cast<std::uint64_t>(info.st_dev);
    id->file = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

std::int64_t traceFileSize(const TraceFile& file) {
    struct stat info = {};
    if (fstat(static_cast<int>(file.handle), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

std::int64_t traceFileRead(const TraceFile& file, std::int64_t offset, char* bytes, std::size_t count) {
    for (;;) {
        // May return fewer bytes than asked for, and 0 at the end of the file. Only a call
        // interrupted by a signal is tried again.
        ssize_t got = pread(static_cast<int>(file.handle), bytes, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        return got < 0 ? -1 : static_cast<std::int64_t>(got);
    }
}

void traceFileClose(TraceFile* file) {
    if (file->handle >= 0) close(static_cast<int>(file->handle));
    // The -1 makes a second close do nothing, where the old number might by then belong to another
    // file.
    file->handle = -1;
}
