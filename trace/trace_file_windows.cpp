#include "trace_file.h"
#include "utf16_text.h"

#include <windows.h>
#include <cstring>

struct TraceFile {
    HANDLE handle;
};

namespace {

// Windows locks are mandatory for the bytes they cover, so the lock covers
// one byte far past any trace's end: a reader never meets it.
OVERLAPPED lockRegion() {
    OVERLAPPED region = {};
    region.Offset = 0xFFFFFFFEu;
    region.OffsetHigh = 0x7FFFFFFFu;
    return region;
}

void endUnfinishedLine(HANDLE handle) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size) || size.QuadPart == 0) return;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
    char last = '\n';
    DWORD read = 0;
    if (ReadFile(handle, &last, 1, &read, &at) && read == 1 && last != '\n') {
        DWORD written = 0;
        WriteFile(handle, "\n", 1, &written, nullptr);
    }
}

// Empty, or its first line is a session header.
bool holdsATraceOrNothing(HANDLE handle) {
    if (GetFileType(handle) != FILE_TYPE_DISK) return true;
    constexpr DWORD markLength = sizeof kTraceHeaderMark - 1;
    char start[markLength];
    OVERLAPPED at = {};
    DWORD read = 0;
    if (!ReadFile(handle, start, markLength, &read, &at)) return GetLastError() == ERROR_HANDLE_EOF;
    return read == 0 || (read == markLength && std::memcmp(start, kTraceHeaderMark, markLength) == 0);
}

}  // namespace

TraceOpenOutcome traceFileOpen(const std::string& path, bool endLine, TraceFile** file, std::string* reason) {
    // Append access only: every write goes to the end, whoever else writes.
    // Read access too, which the lock needs.
    DWORD access = FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE;
    HANDLE handle = CreateFileW(utf16Text(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *reason = "error " + std::to_string(GetLastError());
        return kTraceFailed;
    }
    OVERLAPPED region = lockRegion();
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region) &&
        GetLastError() == ERROR_LOCK_VIOLATION) {
        CloseHandle(handle);
        return kTraceBusy;
    }
    if (!holdsATraceOrNothing(handle)) {
        CloseHandle(handle);
        return kTraceNotATrace;
    }
    if (endLine) endUnfinishedLine(handle);
    *file = new TraceFile{handle};
    return kTraceOpened;
}

bool traceFileWrite(TraceFile* file, const char* bytes, std::size_t size) {
    DWORD written = 0;
    return WriteFile(file->handle, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

void traceFileClose(TraceFile* file) {
    if (file == nullptr) return;
    CloseHandle(file->handle);  // releases the lock with the handle
    delete file;
}

unsigned long traceProcessId() { return static_cast<unsigned long>(GetCurrentProcessId()); }
