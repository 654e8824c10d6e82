#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_read.h"

namespace {

// Reads at most one byte past the limit, so that a file grown since its
// size was asked is refused too.
bool readUpTo(int fd, std::size_t limit, std::string& contents, std::string& reason) {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() <= limit) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (bytes.size() > limit) {
        reason = largerThanReason(limit);
        return false;
    }
    contents = std::move(bytes);
    return true;
}

}  // namespace

bool readWholeFile(const std::string& path, std::size_t limit, std::string& contents, std::string& reason) {
    // Not blocking: opening a FIFO waits for a writer otherwise.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info = {};
    bool read = false;
    if (fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        reason = kNotRegularFileReason;
    } else if (static_cast<unsigned long long>(info.st_size) > limit) {
        reason = largerThanReason(limit);
    } else {
        read = readUpTo(fd, limit, contents, reason);
    }
    close(fd);
    return read;
}
