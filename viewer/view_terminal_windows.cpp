#include "view_terminal.h"

#include <cstdlib>
#include <string>
#include <windows.h>

namespace {

// Change notices may lag behind a file another program keeps open, so the
// wait also looks at the file this often.
constexpr DWORD kPollMs = 250;

struct ViewTerminal {
    bool keyMode = false;
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    DWORD inputMode = 0;
    DWORD outputMode = 0;
    HANDLE change = INVALID_HANDLE_VALUE;  // folder change notification
    HANDLE endEvent = nullptr;             // set by Ctrl+C, Ctrl+Break, closing the window
    SHORT columns = 0;
    SHORT rows = 0;
};

ViewTerminal gTerminal;

BOOL WINAPI onConsoleEnd(DWORD) {
    SetEvent(gTerminal.endEvent);
    // Closing the window ends the process once this returns: restore now.
    viewTerminalRestore();
    return TRUE;
}

void startWatching(const char* tracePath) {
    std::string path = tracePath;
    std::size_t slash = path.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    gTerminal.change = FindFirstChangeNotificationA(
        folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME);
}

bool sizeChanged() {
    int columns = 0;
    int rows = 0;
    viewTerminalSize(&columns, &rows);
    bool changed = columns != gTerminal.columns || rows != gTerminal.rows;
    gTerminal.columns = static_cast<SHORT>(columns);
    gTerminal.rows = static_cast<SHORT>(rows);
    return changed;
}

// The next key press in the console's input, if there is one.
bool readKey(char* key) {
    INPUT_RECORD record;
    DWORD count = 0;
    while (PeekConsoleInputA(gTerminal.input, &record, 1, &count) && count == 1) {
        ReadConsoleInputA(gTerminal.input, &record, 1, &count);
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            record.Event.KeyEvent.uChar.AsciiChar != 0) {
            *key = record.Event.KeyEvent.uChar.AsciiChar;
            return true;
        }
    }
    return false;
}

}  // namespace

bool viewTerminalOpen(const char* tracePath, std::string* error) {
    gTerminal.input = GetStdHandle(STD_INPUT_HANDLE);
    gTerminal.output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!GetConsoleMode(gTerminal.input, &gTerminal.inputMode) ||
        !GetConsoleMode(gTerminal.output, &gTerminal.outputMode)) {
        *error = "the live view needs a console window (use --svg, --check or --list otherwise)";
        return false;
    }
    gTerminal.endEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleEnd, TRUE);
    std::atexit(viewTerminalRestore);
    SetConsoleMode(gTerminal.input, ENABLE_WINDOW_INPUT);
    SetConsoleMode(gTerminal.output, gTerminal.outputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    gTerminal.keyMode = true;
    viewTerminalWrite("\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J");
    sizeChanged();
    startWatching(tracePath);
    return true;
}

void viewTerminalRestore() {
    if (!gTerminal.keyMode) return;
    gTerminal.keyMode = false;
    viewTerminalWrite("\x1b[?25h\x1b[?1049l");
    SetConsoleMode(gTerminal.input, gTerminal.inputMode);
    SetConsoleMode(gTerminal.output, gTerminal.outputMode);
}

// A console has no such signals: a closed window ends the process itself.
int viewTerminalEndSignal() { return 0; }

void viewTerminalSize(int* columns, int* rows) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(gTerminal.output, &info)) {
        *columns = info.srWindow.Right - info.srWindow.Left + 1;
        *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    } else {
        *columns = 80;
        *rows = 24;
    }
}

void viewTerminalWrite(const std::string& bytes) {
    DWORD written = 0;
    WriteFile(gTerminal.output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

ViewEvent viewTerminalWait(int timeoutMs, char* key) {
    HANDLE handles[3] = {gTerminal.endEvent, gTerminal.input, gTerminal.change};
    DWORD count = gTerminal.change != INVALID_HANDLE_VALUE ? 3 : 2;
    DWORD wait = timeoutMs < 0 || static_cast<DWORD>(timeoutMs) > kPollMs ? kPollMs : static_cast<DWORD>(timeoutMs);
    DWORD woke = WaitForMultipleObjects(count, handles, FALSE, wait);
    if (woke == WAIT_OBJECT_0) return kViewEnd;
    if (woke == WAIT_OBJECT_0 + 1) {
        if (readKey(key)) return kViewKey;
        return sizeChanged() ? kViewResized : kViewTimeout;
    }
    if (woke == WAIT_OBJECT_0 + 2) {
        FindNextChangeNotification(gTerminal.change);
        return kViewFileChanged;
    }
    if (woke == WAIT_TIMEOUT) return timeoutMs >= 0 && static_cast<DWORD>(timeoutMs) <= kPollMs ? kViewTimeout : kViewFileChanged;
    return kViewEnd;
}
