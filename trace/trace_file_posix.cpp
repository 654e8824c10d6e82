#include "trace_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct TraceFile {
    int fd;
};

namespace {

void endUnfinishedLine(int fd) {
    struct stat status;
    char last = '\n';
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return;
    if (pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n') {
        ssize_t written = write(fd, "\n", 1);
        (void)written;  // a file that takes nothing shows in the next write
    }
}

// Empty, or its first line is a session header; a device or a pipe is
// taken as it is.
bool holdsATraceOrNothing(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return true;
    constexpr std::size_t markLength = sizeof kTraceHeaderMark - 1;
    char start[markLength];
    ssize_t got = pread(fd, start, markLength, 0);
    return got == 0 ||
           (got == static_cast<ssize_t>(markLength) && std::memcmp(start, kTraceHeaderMark, markLength) == 0);
}

}  // namespace

TraceOpenOutcome traceFileOpen(const std::string& path, bool endLine, TraceFile** file, std::string* reason) {
    int flags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC;
    int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return kTraceFailed;
    }
    // flock, not fcntl locks: it belongs to this open file, so a second
    // open in the same process is refused as well.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        return kTraceBusy;
    }
    if (!holdsATraceOrNothing(fd)) {
        close(fd);
        return kTraceNotATrace;
    }
    if (endLine) endUnfinishedLine(fd);
    *file = new TraceFile{fd};
    return kTraceOpened;
}

bool traceFileWrite(TraceFile* file, const char* bytes, std::size_t size) {
    for (;;) {
        ssize_t written = write(file->fd, bytes, size);
        if (written >= 0) return static_cast<std::size_t>(written) == size;
        if (errno != EINTR) return false;
    }
}

void traceFileClose(TraceFile* file) {
    if (file == nullptr) return;
    close(file->fd);
    delete file;
}

unsigned long traceProcessId() { return static_cast<unsigned long>(getpid()); }
