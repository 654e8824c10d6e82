/*
 * Replaces a file as a whole: the bytes go to a new temporary file in the same folder, are flushed
 * to disk, and only then renamed over the path, so a reader meets the old content or the new, not
 * a part. The probe uses the same createBeside to learn whether the folder takes new files.
 * Failures come back through reason, as the text of errno.
 */
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text_file.h"

namespace {

std::string folderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A new file beside the path, opened without following a link and without
// blocking, as the caller's own.
int createBeside(const std::string& path, std::string* created) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *created = folderOf(path) + "/." + nameOf(path) + "." + std::to_string(getpid()) + "." +
                   std::to_string(attempt) + ".tmp";
        int fd = open(created->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        // Only a taken name is worth another attempt; any other error ends the loop with errno
        // left for the caller to report.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // A write that takes nothing sets no errno, so one is supplied for the caller's
            // message.
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

bool writeTextFile(const std::string& path, const std::string& bytes, std::string* reason) {
    std::string temporary;
    int fd = createBeside(path, &temporary);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    bool written = writeAll(fd, bytes) && fsync(fd) == 0;
    // Saved here because close and unlink below can overwrite errno.
    int saved = errno;
    if (close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (written && rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        saved = errno;
    }
    if (!written) {
        unlink(temporary.c_str());
        *reason = std::strerror(saved);
    }
    return written;
}

std::string outputIdentity(const std::string& path, std::string* reason) {
    char resolved[PATH_MAX];
    std::string folder = folderOf(path);
    if (realpath(folder.c_str(), resolved) == nullptr) {
        *reason = folder + ": " + std::strerror(errno);
        return "";
    }
    std::string whole = std::string(resolved) + "/" + nameOf(path);
    // An existing file resolves through its links, so two paths to it give one identity; a file
    // not there yet gets its resolved folder and its name.
    if (realpath(whole.c_str(), resolved) != nullptr) return resolved;
    return whole;
}

bool existsAndIsNotRegular(const std::string& path) {
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

bool probeFolderOf(const std::string& path, std::string* reason) {
    std::string probe;
    int fd = createBeside(path, &probe);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}
