/*
 * Writes a byte string through C stdio and hands back the system's message for the first step that
 * fails.
 */
#include "text_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool writeTextFile(const std::string& path, const std::string& bytes, std::string* reason) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Saved now because fclose may change errno; it can also fail itself while flushing buffered
    // bytes.
    int savedErrno = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (!written) *reason = std::strerror(savedErrno);
    return written;
}
