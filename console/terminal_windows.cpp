// The terminal on Windows: keys from the console with _getch, lines from
// standard input, the window cleared by the command processor's "cls".
// Ctrl+C, Ctrl+Break and closing the window only raise a flag; the console
// notices it after the key or line read returns and closes the driver itself.
#include <conio.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input_parse.h"
#include "terminal.h"

namespace {

// How long a closing window waits for the driver to be closed; Windows ends
// the process a few seconds after the event in any case.
constexpr DWORD kCloseWaitMs = 4000;
constexpr UINT kControlCExitCode = 0xC000013A;  // what a Ctrl+C death reports

volatile LONG gStopRequested = 0;
// Everything the terminal file knows, in one place. The stop flag stays
// apart: the control handler sets it from a thread of its own.
struct TerminalState {
    bool opened;
    bool inputEnded;
    HANDLE driverClosed;
};

TerminalState gTerminal = {};

bool stopRequested() { return InterlockedCompareExchange(&gStopRequested, 0, 0) != 0; }

// The main thread may be blocked in a key or line read: an Enter placed in
// the console's input wakes it to see the flag.
void wakeReader() {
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

BOOL WINAPI noteStop(DWORD event) {
    InterlockedExchange(&gStopRequested, 1);
    wakeReader();
    bool processEnds = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (processEnds && gTerminal.driverClosed != nullptr) WaitForSingleObject(gTerminal.driverClosed, kCloseWaitMs);
    return TRUE;
}

void markEnded() { gTerminal.inputEnded = true; }

void chomp(char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = '\0';
}

bool inputOver() { return gTerminal.inputEnded || stopRequested(); }

// Arrows, function keys and Alt combinations come as a 0 or 0xE0 prefix
// and a second code, which must not act as a key of its own. The echo is
// the one _getche would give, done apart so that an extended key's two
// codes are never echoed.
int readKey(bool echo) {
    std::fflush(stdout);
    if (inputOver()) return kKeyEnd;
    int first = _getch();
    if (stopRequested()) return kKeyEnd;
    if (first == EOF) {
        markEnded();
        return kKeyEnd;
    }
    if (first == 0 || first == 0xE0) {
        _getch();
        return stopRequested() ? kKeyEnd : kKeyOther;
    }
    std::string bytes(1, static_cast<char>(first));
    if (echo && isEchoableKey(bytes)) _putch(first);
    return first;
}

}  // namespace

LineRead terminalReadLine(std::string* line) {
    std::fflush(stdout);
    if (inputOver()) return LineRead::Ended;
    line->clear();
    char chunk[512];
    for (;;) {
        if (std::fgets(chunk, sizeof chunk, stdin) == nullptr) {
            markEnded();
            return !line->empty() && !stopRequested() ? LineRead::Line : LineRead::Ended;
        }
        if (stopRequested()) return LineRead::Ended;
        bool complete = std::strchr(chunk, '\n') != nullptr;
        chomp(chunk);
        *line += chunk;
        if (complete) return LineRead::Line;
    }
}


void terminalOpen() {
    if (gTerminal.opened) return;
    gTerminal.opened = true;
    gTerminal.driverClosed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(noteStop, TRUE);
}

// The console's own modes are never changed, so there is nothing to put back.
void terminalFinish() {
    std::fflush(stdout);
    if (gTerminal.driverClosed != nullptr) SetEvent(gTerminal.driverClosed);
    if (stopRequested()) ExitProcess(kControlCExitCode);
}

void terminalDriverCallBegins() { std::fflush(stdout); }

void terminalDriverCallEnds() {}

int waitForKey() { return readKey(false); }

int readKeyEchoed() { return readKey(true); }

void clearScreen() {
    std::fflush(stdout);
    std::system("cls");
}

bool terminalUsesUtf8() { return false; }
