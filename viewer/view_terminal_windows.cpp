// The live view's console window on Windows, on the terminal base
// (termbase.h): its key mode, its screen and its stops.
#include "view_terminal.h"

#include <windows.h>
#include <string>

#include "termbase.h"

namespace {

// Change notices may lag behind a file another program keeps open, so the
// wait also looks at the file this often.
constexpr DWORD kPollMs = 250;

const char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
const char kLeaveScreen[] = "\x1b[?25h\x1b[?1049l";

struct ViewTerminal {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    HANDLE change = INVALID_HANDLE_VALUE;  // folder change notification
    SHORT columns = 0;
    SHORT rows = 0;
    bool plainFrames = false;  // blanked and drawn without escape sequences
};

ViewTerminal gTerminal;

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

// The window's cells blank in its colours, as "cls" leaves them: the
// frames are then written over them from the top left corner.
void blankWindow() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(gTerminal.output, &info)) return;
    SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    DWORD done = 0;
    for (SHORT row = info.srWindow.Top; row <= info.srWindow.Bottom; ++row) {
        COORD start = {info.srWindow.Left, row};
        FillConsoleOutputCharacterA(gTerminal.output, ' ', static_cast<DWORD>(width), start, &done);
        FillConsoleOutputAttribute(gTerminal.output, info.wAttributes, static_cast<DWORD>(width), start, &done);
    }
    gTerminal.plainFrames = true;
}

}  // namespace

bool viewTerminalOpen(const char* tracePath, std::string* error) {
    gTerminal.input = GetStdHandle(STD_INPUT_HANDLE);
    gTerminal.output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(gTerminal.input, &mode) || !GetConsoleMode(gTerminal.output, &mode)) {
        *error = "the live view needs a console window (use --svg, --check or --list otherwise)";
        return false;
    }
    termbaseOpen();
    termbaseSetMode(kTermBaseKeys);
    if (termbaseInterpretsEscapes()) {
        termbaseTakeScreen(kEnterScreen, kLeaveScreen);
    } else {
        blankWindow();
    }
    sizeChanged();
    startWatching(tracePath);
    return true;
}

bool viewTerminalInterpretsEscapes() { return termbaseInterpretsEscapes(); }

// After plain frames the cursor is left on the window's last row: the
// shell's prompt goes under the last frame, not into it.
void viewTerminalRestore() {
    if (gTerminal.plainFrames) {
        gTerminal.plainFrames = false;
        viewTerminalWrite("\r\n");
    }
    termbaseRestore();
}

void viewTerminalHome() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(gTerminal.output, &info)) return;
    SetConsoleCursorPosition(gTerminal.output, {info.srWindow.Left, info.srWindow.Top});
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

void viewTerminalWrite(const std::string& bytes) { termbaseWriteAll(1, bytes.data(), bytes.size()); }

ViewEvent viewTerminalWait(int timeoutMs, char* key) {
    TermBaseWaitable handles[2] = {reinterpret_cast<TermBaseWaitable>(gTerminal.input),
                                   reinterpret_cast<TermBaseWaitable>(gTerminal.change)};
    int count = gTerminal.change != INVALID_HANDLE_VALUE ? 2 : 1;
    int wait = timeoutMs < 0 || timeoutMs > static_cast<int>(kPollMs) ? static_cast<int>(kPollMs) : timeoutMs;
    int woke = termbaseWait(handles, count, wait);
    if (woke == 0) {
        if (readKey(key)) return kViewKey;
        return sizeChanged() ? kViewResized : kViewTimeout;
    }
    if (woke == 1) {
        FindNextChangeNotification(gTerminal.change);
        return kViewFileChanged;
    }
    if (woke == kTermBaseTimeout)
        return timeoutMs >= 0 && timeoutMs <= static_cast<int>(kPollMs) ? kViewTimeout : kViewFileChanged;
    return kViewEnd;
}
