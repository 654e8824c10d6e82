/*
 * Reads trace files through Win32 handles. Opening turns away folders, opens the file shared,
 * checks that it is on disk and takes its identity; only then is the handle stored, as an integer.
 * Size and read calls work on that handle, and each read carries its own offset. A look opens and
 * closes a handle of its own, so a source already open is left alone.
 */
#include "trace_source.h"

#include <windows.h>

namespace {

// NOLINTNEXTLINE(performance-no-int-to-ptr): the header keeps the handle as an integer, the way it came
HANDLE handleOf(const TraceSource& file) { return reinterpret_cast<HANDLE>(file.handle); }

// The writer may delete or rename the trace while it is open here.
HANDLE openShared(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool identify(HANDLE handle, TraceSourceId* id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    id->device = info.dwVolumeSerialNumber;
    // Widened before the shift, as a DWORD has only 32 bits: high 1 and low 2 give 0x100000002.
    id->file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// The system's text ends in a full stop and a line break, cut here so that it fits inside a
// one-line message; with no text, code 5 gives "error 5".
std::string systemReason(DWORD code) {
    char text[256] = "";
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                  sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == '.')) --length;
    return length > 0 ? std::string(text, length) : "error " + std::to_string(code);
}

}  // namespace

SourceOpen traceSourceOpen(const char* path, TraceSource* file, std::string* error) {
    // Asked first because CreateFileA, opened this way, refuses a folder with a mere access error.
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *error = std::string("cannot read ") + path + ": it is a folder, not a trace file";
        return kSourceUnusable;
    }
    HANDLE handle = openShared(path);
    if (handle == INVALID_HANDLE_VALUE) {
        // Taken at once, before another call can replace it.
        DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return kSourceMissing;
        *error = std::string("cannot open ") + path + ": " + systemReason(code);
        return kSourceUnusable;
    }
    if (GetFileType(handle) != FILE_TYPE_DISK || !identify(handle, &file->id)) {
        CloseHandle(handle);
        *error = std::string("cannot read ") + path + ": it is a device, not a trace file";
        return kSourceUnusable;
    }
    file->handle = reinterpret_cast<std::intptr_t>(handle);
    return kSourceOpened;
}

bool traceSourceLook(const char* path, TraceSourceId* id) {
    HANDLE handle = openShared(path);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileType(handle) == FILE_TYPE_DISK && identify(handle, id);
    CloseHandle(handle);
    return known;
}

std::int64_t traceSourceSize(const TraceSource& file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handleOf(file), &size)) return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

std::int64_t traceSourceRead(const TraceSource& file, std::int64_t offset, char* bytes, std::size_t count) {
    OVERLAPPED at = {};
    // The offset is split in two halves: 5 GiB (0x140000000) gives Offset 0x40000000 and
    // OffsetHigh 1.
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    // Capped at 1 GiB to fit a DWORD, so a larger request comes back short.
    DWORD wanted = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD got = 0;
    // With an OVERLAPPED offset, a read at or past the end fails with ERROR_HANDLE_EOF, which
    // counts as 0 bytes.
    if (!ReadFile(handleOf(file), bytes, wanted, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<std::int64_t>(got);
}

void traceSourceClose(TraceSource* file) {
    // The -1 left behind makes a second close do nothing.
    if (file->handle != -1) CloseHandle(handleOf(*file));
    file->handle = -1;
}
