// The terminal on Windows: keys from the console window with _getch, lines
// from standard input, the window cleared through the console API. With
// standard input not a console, keys and lines come from its bytes in
// order, as on other systems. Ctrl+C, Ctrl+Break and closing the window are
// noted by the control handler, which runs on a thread of its own and never
// calls the driver: the console closes it once the read or call returns.
#include <conio.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "getch_keys.h"
#include "input_parse.h"
#include "terminal.h"
#include "unread_bytes.h"

namespace {

// How long a closing window waits for the driver to be closed; Windows ends
// the process a few seconds after the event in any case.
constexpr DWORD kCloseWaitMs = 4000;
// How long an interrupted read waits for the stop that interrupted it.
constexpr DWORD kInterruptWaitMs = 500;
constexpr UINT kControlCExitCode = 0xC000013A;  // what a Ctrl+C death reports
const char kHungDriverText[] = "\r\nEl driver no ha vuelto de la llamada: no se ha cerrado\r\n";

// Shared with the control handler's thread, so only read and written
// through the Interlocked functions.
struct SharedFlags {
    volatile LONG stopRequested;
    volatile LONG inConsoleRead;  // the main thread waits in a console read
    volatile LONG inStreamRead;   // the main thread waits in a pipe or file read
    volatile LONG inDriverCall;
};

SharedFlags gShared = {};

// Everything else the terminal file knows, in one place; set up before the
// control handler is installed.
struct TerminalState {
    bool opened;
    bool inputIsConsole;
    bool outputIsConsole;
    bool inputModeSaved;
    bool inputEnded;
    bool outputFailed;  // standard output could not be written: the run ends
    HANDLE input;
    HANDLE output;
    DWORD savedInputMode;
    HANDLE stopNoted;     // set by the control handler
    HANDLE driverClosed;  // set once the console has closed the driver
    HANDLE mainThread;
    // Bytes read from standard input but not yet used: the rest of a
    // console line, or keys and lines of a stream.
    UnreadBytes unread;
};

TerminalState gTerminal = {};

bool isSet(volatile LONG& flag) { return InterlockedCompareExchange(&flag, 0, 0) != 0; }

bool stopRequested() { return isSet(gShared.stopRequested); }

void restoreConsole() {
    if (gTerminal.inputModeSaved) SetConsoleMode(gTerminal.input, gTerminal.savedInputMode);
}

// An Enter placed in the console's input wakes a key or line read.
void wakeConsoleReader() {
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return;
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
        records[i].EventType = KEY_EVENT;
        records[i].Event.KeyEvent.bKeyDown = i == 0 ? TRUE : FALSE;
        records[i].Event.KeyEvent.wRepeatCount = 1;
        records[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
        records[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
    }
    DWORD written = 0;
    WriteConsoleInputW(input, records, 2, &written);
    CloseHandle(input);
}

// The driver is inside a call that does not return and the user insists:
// end now, without touching the driver, whose state is unknown.
[[noreturn]] void endWithHungDriver() {
    restoreConsole();
    DWORD written = 0;
    DWORD length = static_cast<DWORD>(sizeof kHungDriverText - 1);
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kHungDriverText, length, &written, nullptr);
    TerminateProcess(GetCurrentProcess(), kControlCExitCode);
    ExitProcess(kControlCExitCode);
}

void noteStopRequest() {
    InterlockedExchange(&gShared.stopRequested, 1);
    SetEvent(gTerminal.stopNoted);
}

BOOL WINAPI onControlEvent(DWORD event) {
    bool wasRequested = InterlockedExchange(&gShared.stopRequested, 1) != 0;
    SetEvent(gTerminal.stopNoted);
    if (isSet(gShared.inDriverCall) && wasRequested) endWithHungDriver();
    if (isSet(gShared.inConsoleRead)) wakeConsoleReader();
    if (isSet(gShared.inStreamRead)) CancelSynchronousIo(gTerminal.mainThread);
    bool processEnds = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (processEnds && WaitForSingleObject(gTerminal.driverClosed, kCloseWaitMs) == WAIT_TIMEOUT &&
        isSet(gShared.inDriverCall)) {
        endWithHungDriver();
    }
    return TRUE;
}

void markEnded() { gTerminal.inputEnded = true; }

// A closed pipe or a full disk on standard output ends the run as the end
// of input does, so the driver is still closed once.
void flushOutput() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) gTerminal.outputFailed = true;
}

bool inputOver() { return gTerminal.inputEnded || gTerminal.outputFailed || stopRequested(); }

// A stop arriving in the middle of a console read may abort it before the
// control handler has run; give the handler a moment to say so.
bool interruptedByStop() {
    if (GetLastError() != ERROR_OPERATION_ABORTED) return false;
    WaitForSingleObject(gTerminal.stopNoted, kInterruptWaitMs);
    return true;
}

// Reads what standard input has into the unread bytes. Returns false at
// the end of input or on a stop, and records it.
bool fillUnread() {
    volatile LONG& waiting = gTerminal.inputIsConsole ? gShared.inConsoleRead : gShared.inStreamRead;
    for (;;) {
        InterlockedExchange(&waiting, 1);
        if (stopRequested()) {
            InterlockedExchange(&waiting, 0);
            markEnded();
            return false;
        }
        char chunk[4096];
        DWORD got = 0;
        BOOL read = ReadFile(gTerminal.input, chunk, sizeof chunk, &got, nullptr);
        bool interrupted = !read && interruptedByStop();
        InterlockedExchange(&waiting, 0);
        if (stopRequested() || (!read && !interrupted) || (read && got == 0)) {
            markEnded();
            return false;
        }
        if (interrupted) continue;
        appendRead(gTerminal.unread, chunk, got);
        return true;
    }
}

bool secondCodeWaiting() { return _kbhit() != 0; }

// The echo is the one _getche would give, done apart so that an extended
// key's codes are never echoed.
int readConsoleKey(bool echo) {
    InterlockedExchange(&gShared.inConsoleRead, 1);
    int code = stopRequested() ? EOF : _getch();
    InterlockedExchange(&gShared.inConsoleRead, 0);
    if (stopRequested()) return kKeyEnd;
    if (code == EOF) {
        markEnded();
        return kKeyEnd;
    }
    GetchKey decoded = decodeGetchCode(code, secondCodeWaiting);
    if (decoded.takesSecondCode) _getch();
    if (decoded.isStop) noteStopRequest();
    if (stopRequested()) return kKeyEnd;
    std::string bytes(1, static_cast<char>(decoded.key));
    if (echo && decoded.key <= 0xFF && isEchoableKey(bytes)) _putch(decoded.key);
    return decoded.key;
}

// Keys from a stream are decoded as on other systems, and a Ctrl+C among
// them is the stop it is at a console.
int readStreamKey() {
    for (;;) {
        DecodedKey decoded = decodeKey(gTerminal.unread.bytes, !gTerminal.inputEnded);
        if (decoded.length == 0 && fillUnread()) continue;
        if (decoded.length == 0) decoded = decodeKey(gTerminal.unread.bytes, false);
        if (decoded.length == 0 || stopRequested()) return kKeyEnd;
        consumeUnread(gTerminal.unread, decoded.length);
        if (decoded.key == kGetchControlC) {
            noteStopRequest();
            return kKeyEnd;
        }
        return decoded.key;
    }
}

int readKey(bool echo) {
    flushOutput();
    if (inputOver()) return kKeyEnd;
    return gTerminal.inputIsConsole ? readConsoleKey(echo) : readStreamKey();
}

}  // namespace

LineRead terminalReadLine(std::string* line) {
    flushOutput();
    if (inputOver()) return LineRead::Ended;
    while (!takeLine(gTerminal.unread, line)) {
        if (!fillUnread()) {
            // A last line without its end still counts.
            if (stopRequested() || !takeLastLine(gTerminal.unread, line)) return LineRead::Ended;
            return LineRead::Line;
        }
    }
    return LineRead::Line;
}

void terminalOpen() {
    if (gTerminal.opened) return;
    gTerminal.opened = true;
    gTerminal.input = GetStdHandle(STD_INPUT_HANDLE);
    gTerminal.output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    gTerminal.inputIsConsole = GetConsoleMode(gTerminal.input, &gTerminal.savedInputMode) != 0;
    gTerminal.inputModeSaved = gTerminal.inputIsConsole;
    gTerminal.outputIsConsole = GetConsoleMode(gTerminal.output, &mode) != 0;
    gTerminal.stopNoted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gTerminal.driverClosed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &gTerminal.mainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(onControlEvent, TRUE);
}

void terminalFinish() {
    flushOutput();
    restoreConsole();
    if (gTerminal.driverClosed != nullptr) SetEvent(gTerminal.driverClosed);
    if (!stopRequested()) {
        if (gTerminal.outputFailed) ExitProcess(1);
        return;
    }
    // The Enter that woke a read must not reach the next program.
    if (gTerminal.inputIsConsole) FlushConsoleInputBuffer(gTerminal.input);
    ExitProcess(kControlCExitCode);
}

void terminalDriverCallBegins() {
    flushOutput();
    InterlockedExchange(&gShared.inDriverCall, 1);
}

void terminalDriverCallEnds() { InterlockedExchange(&gShared.inDriverCall, 0); }

int waitForKey() { return readKey(false); }

int readKeyEchoed() { return readKey(true); }

// As "cls" does: every cell blank in the current colours, the cursor at the
// top left.
void clearScreen() {
    std::fflush(stdout);
    if (!gTerminal.outputIsConsole) return;
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(gTerminal.output, &screen)) return;
    DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
    COORD home = {0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterA(gTerminal.output, ' ', cells, home, &done);
    FillConsoleOutputAttribute(gTerminal.output, screen.wAttributes, cells, home, &done);
    SetConsoleCursorPosition(gTerminal.output, home);
}

bool terminalUsesUtf8() { return false; }
