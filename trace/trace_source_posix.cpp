/*
 * Reads a trace by offset through a POSIX descriptor. Opening inspects the descriptor it already
 * holds, not the path, so the kind and identity it records belong to the very file that later
 * reads use. Looking goes by path each time, so its answer differs from the stored identity once
 * the path names another file.
 */
#include "trace_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

SourceOpen traceSourceOpen(const char* path, TraceSource* file, std::string* error) {
    // O_NONBLOCK: opening a FIFO that nobody writes returns at once.
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        // ENOTDIR means that a parent in the path is not a folder, which counts as not there yet;
        // *error stays untouched.
        if (errno == ENOENT || errno == ENOTDIR) return kSourceMissing;
        *error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return kSourceUnusable;
    }
    struct stat info = {};
    const char* reason = fstat(descriptor, &info) != 0 ? std::strerror(errno) : whyNotATrace(info);
    // A null reason means a regular file. Nothing is written to *file before this point, so a
    // refused open leaves it as it was.
    if (reason != nullptr) {
        close(descriptor);
        *error = std::string("cannot read ") + path + ": " + reason;
        return kSourceUnusable;
    }
    file->handle = descriptor;
    file->id.device = static_cast<std::uint64_t>(info.st_dev);
    file->id.file = static_cast<std::uint64_t>(info.st_ino);
    return kSourceOpened;
}

bool traceSourceLook(const char* path, TraceSourceId* id) {
    struct stat info = {};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    id->device = static_cast<std::uint64_t>(info.st_dev);
    id->file = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

std::int64_t traceSourceSize(const TraceSource& file) {
    struct stat info = {};
    if (fstat(static_cast<int>(file.handle), &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

std::int64_t traceSourceRead(const TraceSource& file, std::int64_t offset, char* bytes, std::size_t count) {
    for (;;) {
        ssize_t got = pread(static_cast<int>(file.handle), bytes, count, static_cast<off_t>(offset));
        // A signal that arrives before any byte is read is no failure: the same read starts again.
        if (got < 0 && errno == EINTR) continue;
        return got < 0 ? -1 : static_cast<std::int64_t>(got);
    }
}

void traceSourceClose(TraceSource* file) {
    if (file->handle >= 0) close(static_cast<int>(file->handle));
    // The -1 makes a second close do nothing, so a descriptor number the system has since reused
    // is not closed.
    file->handle = -1;
}
