#include <windows.h>

#include <algorithm>

#include "file_read.h"
#include "utf16_text.h"

namespace {

// Reads at most one byte past the limit, so that a file grown since its
// size was asked is refused too.
bool readUpTo(HANDLE file, std::size_t limit, std::string& contents, std::string& reason) {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() <= limit) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            reason = windowsReason(GetLastError());
            return false;
        }
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    if (bytes.size() > limit) {
        reason = largerThanReason(limit);
        return false;
    }
    contents = std::move(bytes);
    return true;
}

// A file on a disk, not a folder, a pipe or a device such as CON or NUL.
bool isRegular(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information = {};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
           !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool readWholeFile(const std::string& path, std::size_t limit, std::string& contents, std::string& reason) {
    // Backup semantics let a folder open, so that it is refused as one.
    HANDLE file =
        CreateFileW(utf16Text(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = windowsReason(GetLastError());
        return false;
    }
    LARGE_INTEGER size = {};
    bool read = false;
    if (!isRegular(file)) {
        reason = kNotRegularFileReason;
    } else if (!GetFileSizeEx(file, &size)) {
        reason = windowsReason(GetLastError());
    } else if (static_cast<unsigned long long>(size.QuadPart) > limit) {
        reason = largerThanReason(limit);
    } else {
        read = readUpTo(file, limit, contents, reason);
    }
    CloseHandle(file);
    return read;
}
