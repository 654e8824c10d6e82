/*
 * Replaces a file by writing a temporary one in the same folder, flushing it and moving it over
 * the final name. The folder check creates its probe through the same routine as a real write, so
 * it meets the same creation errors. Paths stay UTF-8 until each system call converts them.
 */
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "text_file.h"
#include "utf16_text.h"

namespace {

std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    // A slash at the start is kept: "\a.txt" gives "\", where cutting before the slash would leave
    // an empty folder.
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Tries up to 100 names until one is free: for "out\a.txt" in process 42 the first is
// "out\.a.txt.42.0.tmp". Callers read GetLastError when it returns no handle.
HANDLE createBeside(const std::string& path, std::string* created) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        *created = folderOf(path) + "\\." + nameOf(path) + "." + std::to_string(GetCurrentProcessId()) + "." +
                   std::to_string(attempt) + ".tmp";
        // CREATE_NEW fails on an existing name instead of opening it, so a temporary file left by
        // another run is not overwritten.
        HANDLE file = CreateFileW(utf16Text(*created).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name already taken leads to another attempt; success or a different error ends
        // the loop at once.
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

bool writeTextFile(const std::string& path, const std::string& bytes, std::string* reason) {
    std::string temporary;
    HANDLE file = createBeside(path, &temporary);
    if (file == INVALID_HANDLE_VALUE) {
        *reason = windowsReason(GetLastError());
        return false;
    }
    DWORD code = 0;
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        // At most 1 MiB goes into a write, so the remaining size always fits a DWORD.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 20));
        if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
            code = GetLastError();
            break;
        }
        done += wrote;
    }
    bool written = done == bytes.size() && FlushFileBuffers(file);
    // The error is kept before CloseHandle and DeleteFileW, which can replace the thread's last
    // error.
    if (!written && code == 0) code = GetLastError();
    // The file was opened with no sharing, so the handle must be closed before the move or the
    // deletion below can work.
    CloseHandle(file);
    if (written && !MoveFileExW(utf16Text(temporary).c_str(), utf16Text(path).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        written = false;
        code = GetLastError();
    }
    if (!written) {
        DeleteFileW(utf16Text(temporary).c_str());
        *reason = windowsReason(code);
    }
    return written;
}

std::string outputIdentity(const std::string& path, std::string* reason) {
    std::string folder = folderOf(path);
    wchar_t full[MAX_PATH * 4];
    DWORD length = GetFullPathNameW(utf16Text(folder).c_str(), MAX_PATH * 4, full, nullptr);
    DWORD attributes = GetFileAttributesW(utf16Text(folder).c_str());
    if (length == 0 || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DWORD code = length == 0 || attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
        *reason = folder + ": " + windowsReason(code);
        return "";
    }
    std::string identity = utf8Text(full) + "\\" + nameOf(path);
    // Windows names are the same file whatever their case.
    for (char& c : identity) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return identity;
}

bool existsAndIsNotRegular(const std::string& path) {
    DWORD attributes = GetFileAttributesW(utf16Text(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool probeFolderOf(const std::string& path, std::string* reason) {
    std::string probe;
    HANDLE file = createBeside(path, &probe);
    if (file == INVALID_HANDLE_VALUE) {
        *reason = windowsReason(GetLastError());
        return false;
    }
    CloseHandle(file);
    DeleteFileW(utf16Text(probe).c_str());
    return true;
}
