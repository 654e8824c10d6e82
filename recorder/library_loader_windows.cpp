#include "library_loader.h"
#include "utf16_text.h"

#include <windows.h>

#include <cwchar>

namespace {

std::string utf8(const wchar_t* text) {
    // The first call only measures. With -1 the length counts the terminator, so "ab" gives 3 and
    // the result is cut back to 2 below.
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::string();
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &result[0], length, nullptr, nullptr);
    result.resize(static_cast<std::size_t>(length - 1));
    return result;
}

// "error 193: <the system's message>", the message without its line end
// and with the file, when given, in place of its "%1".
std::string systemError(DWORD code, const std::string& file = std::string()) {
    std::string reason = "error " + std::to_string(code);
    wchar_t* message = nullptr;
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (length > 0 && message != nullptr) {
        std::string text = utf8(message);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
        std::size_t insert = text.find("%1");
        if (insert != std::string::npos && !file.empty()) text.replace(insert, 2, file);
        if (!text.empty()) reason += ": " + text;
    }
    if (message != nullptr) LocalFree(message);
    return reason;
}

}  // namespace

const char* vendorLibraryFileName() { return "ZOR3DOF_HOSTDRIVER_VENDOR.dll"; }

const char* optimizationTypeExportName() { return "?getOptimizationType_ZOR3DOF@@YAHH@Z"; }

bool ownLibraryFolder(std::string* folder, std::string* reason) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ownLibraryFolder), &self)) {
        *reason = "cannot find the recorder's own DLL: " + systemError(GetLastError());
        return false;
    }
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(self, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) {
            *reason = "cannot find the recorder's own file name: " + systemError(GetLastError());
            return false;
        }
        // A length equal to the buffer's size means the name was cut short, so the buffer doubles,
        // from 260 to 520 to 1040, until the name fits with room to spare.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    std::size_t separator = path.find_last_of(L"\\/");
    path.resize(separator == std::wstring::npos ? 0 : separator + 1);
    *folder = utf8(path.c_str());
    return true;
}

void* loadLibrary(const std::string& path, std::string* reason) {
    // No error box for a damaged file, and the vendor's own DLLs are found
    // in its folder.
    DWORD previousMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    HMODULE library = LoadLibraryExW(utf16Text(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Taken before the error mode is put back, since that call may change the thread's last error.
    DWORD error = GetLastError();
    SetThreadErrorMode(previousMode, nullptr);
    if (library == nullptr) *reason = systemError(error, path);
    return reinterpret_cast<void*>(library);
}

bool isThisLibrary(void* library) {
    HMODULE self = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCWSTR>(&isThisLibrary), &self) &&
           reinterpret_cast<void*>(self) == library;
}

EntryAddress findEntryPoint(void* library, const char* name) {
    return reinterpret_cast<EntryAddress>(GetProcAddress(static_cast<HMODULE>(library), name));
}
