// The terminal base on Windows. Ctrl+C, Ctrl+Break and closing the window
// are noted by the control handler, which runs on a thread of its own and
// never calls the driver: the program closes it once the read or call
// returns. The handler wakes a read of the console with an Enter placed in
// its input, and a read of a pipe or file by cancelling it.
#include "termbase.h"
#include "termbase_texts.h"

#include <windows.h>

#include <cstdio>
#include <initializer_list>

namespace {

// How long a closing window waits for the program to finish; Windows ends
// the process a few seconds after the event in any case.
constexpr DWORD kCloseWaitMs = 4000;
// How long an interrupted read waits for the stop that interrupted it.
constexpr DWORD kInterruptWaitMs = 500;
constexpr UINT kControlCExitCode = 0xC000013A;  // what a Ctrl+C death reports
const char kHungDriverText[] = "\r\n" ZOR3DOF_DRIVER_HUNG_TEXT "\r\n";
constexpr int kMostWaitables = 8;

// Shared with the control handler's thread, so only read and written
// through the Interlocked functions.
struct SharedFlags {
    volatile LONG stopRequested;
    volatile LONG inConsoleRead;  // the main thread waits in a console read
    volatile LONG inStreamRead;   // the main thread waits in a pipe or file read
    volatile LONG inDriverCall;
    volatile LONG readTimedOut;  // the time limit of the read under way is up
    volatile LONG woken;         // termbaseWake, from any thread
};

SharedFlags gShared = {};
// Orders a wake against the start and end of a read of standard input.
SRWLOCK gWakeLock = SRWLOCK_INIT;

// Everything else the base knows, in one place; set up before the control
// handler is installed.
struct BaseState {
    bool opened;
    bool inputIsConsole;
    bool outputIsConsole;
    bool outputInterpretsEscapes;
    bool outputFailed;
    bool screenTaken;
    HANDLE input;
    HANDLE output;
    DWORD savedInputMode;
    DWORD savedOutputMode;
    const char* leaveScreen;
    HANDLE stopNoted;   // set by the control handler
    HANDLE wokenNoted;  // set by termbaseWake
    HANDLE finished;    // set once the program has given the console back
    HANDLE mainThread;
};

BaseState gBase = {};

bool isSet(volatile LONG& flag) { return InterlockedCompareExchange(&flag, 0, 0) != 0; }

void writeToHandle(HANDLE handle, const char* bytes, std::size_t length) {
    while (length > 0) {
        DWORD chunk = length > 0x10000000 ? 0x10000000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) return;
        bytes += written;
        length -= written;
    }
}

void writeText(const char* text) {
    std::size_t length = 0;
    while (text != nullptr && text[length] != '\0') ++length;
    writeToHandle(gBase.output, text, length);
}

void restoreConsole() {
    if (gBase.screenTaken) {
        gBase.screenTaken = false;
        writeText(gBase.leaveScreen);
    }
    if (gBase.outputIsConsole) SetConsoleMode(gBase.output, gBase.savedOutputMode);
    // Also after a key read that a stop cut short, whatever mode it left.
    if (gBase.inputIsConsole) SetConsoleMode(gBase.input, gBase.savedInputMode);
}

// An Enter placed in the console's input wakes a key or line read.
void wakeConsoleReader() {
    HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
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

// Whether the console acts on an escape sequence rather than showing it:
// a console that takes the mode may still show it as text (wine does), so
// an erase to the end of the line is written and the cursor looked at. Had
// it moved, the text it left is blanked and the cursor put back.
bool consoleActsOnEscapes() {
    if (!SetConsoleMode(gBase.output,
                        gBase.savedOutputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        return false;
    }
    CONSOLE_SCREEN_BUFFER_INFO before;
    CONSOLE_SCREEN_BUFFER_INFO after;
    if (!GetConsoleScreenBufferInfo(gBase.output, &before)) return false;
    writeText("\x1b[K");
    if (!GetConsoleScreenBufferInfo(gBase.output, &after)) return false;
    if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
        after.dwCursorPosition.Y == before.dwCursorPosition.Y) {
        return true;
    }
    DWORD cells = static_cast<DWORD>((after.dwCursorPosition.Y - before.dwCursorPosition.Y) * before.dwSize.X +
                                     after.dwCursorPosition.X - before.dwCursorPosition.X);
    DWORD blanked = 0;
    FillConsoleOutputCharacterA(gBase.output, ' ', cells, before.dwCursorPosition, &blanked);
    SetConsoleCursorPosition(gBase.output, before.dwCursorPosition);
    SetConsoleMode(gBase.output, gBase.savedOutputMode);
    return false;
}

// The driver is inside a call that does not return and the user insists:
// end now, without touching the driver, whose state is unknown.
[[noreturn]] void endWithHungDriver() {
    restoreConsole();
    writeToHandle(GetStdHandle(STD_ERROR_HANDLE), kHungDriverText, sizeof kHungDriverText - 1);
    TerminateProcess(GetCurrentProcess(), kControlCExitCode);
    ExitProcess(kControlCExitCode);
}

// A standard output or error that is a pipe whose reader does not read
// (a pager left waiting) must not keep the program from making the
// platform safe: after a stop its writes no longer wait, and a write that
// waits now is cut short (never a driver call's own I/O).
void stopWaitingWrites() {
    for (DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE handle = GetStdHandle(stream);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_PIPE) continue;
        DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
        SetNamedPipeHandleState(handle, &mode, nullptr, nullptr);
    }
    if (!isSet(gShared.inDriverCall) && !isSet(gShared.inConsoleRead)) CancelSynchronousIo(gBase.mainThread);
}

BOOL WINAPI onControlEvent(DWORD event) {
    bool wasRequested = InterlockedExchange(&gShared.stopRequested, 1) != 0;
    SetEvent(gBase.stopNoted);
    if (!wasRequested) stopWaitingWrites();
    if (isSet(gShared.inDriverCall) && wasRequested) endWithHungDriver();
    if (isSet(gShared.inConsoleRead)) wakeConsoleReader();
    if (isSet(gShared.inStreamRead)) CancelSynchronousIo(gBase.mainThread);
    bool processEnds = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (processEnds && WaitForSingleObject(gBase.finished, kCloseWaitMs) == WAIT_TIMEOUT &&
        isSet(gShared.inDriverCall)) {
        endWithHungDriver();
    }
    return TRUE;
}

// A stop arriving in the middle of a read may abort it before the control
// handler has run; give the handler a moment to say so.
bool interruptedByStop() {
    if (GetLastError() != ERROR_OPERATION_ABORTED) return false;
    WaitForSingleObject(gBase.stopNoted, kInterruptWaitMs);
    return true;
}

}  // namespace

void termbaseOpen() {
    if (gBase.opened) return;
    gBase.opened = true;
    gBase.input = GetStdHandle(STD_INPUT_HANDLE);
    gBase.output = GetStdHandle(STD_OUTPUT_HANDLE);
    gBase.inputIsConsole = GetConsoleMode(gBase.input, &gBase.savedInputMode) != 0;
    gBase.outputIsConsole = GetConsoleMode(gBase.output, &gBase.savedOutputMode) != 0;
    // Windows 10 and later act on escape sequences once asked; an older
    // console refuses the mode and is written plain text.
    std::fflush(stdout);
    gBase.outputInterpretsEscapes = !gBase.outputIsConsole || consoleActsOnEscapes();
    gBase.stopNoted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gBase.wokenNoted = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    gBase.finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &gBase.mainThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetConsoleCtrlHandler(onControlEvent, TRUE);
    std::atexit(termbaseRestore);
}

bool termbaseInputIsTerminal() { return gBase.inputIsConsole; }

bool termbaseOutputIsTerminal() { return gBase.outputIsConsole; }

bool termbaseInterpretsEscapes() { return gBase.outputInterpretsEscapes; }

int termbaseColumns() {
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &screen)) return 80;
    int columns = screen.srWindow.Right - screen.srWindow.Left + 1;
    return columns > 0 ? columns : 80;
}

void termbaseEraseLine() {
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (gBase.outputInterpretsEscapes || !GetConsoleScreenBufferInfo(gBase.output, &screen)) {
        std::fputs("\r\x1b[K", stdout);
        return;
    }
    // One column short of the width, so that the spaces never wrap.
    int blanks = screen.dwSize.X - 1;
    std::fputc('\r', stdout);
    for (int at = 0; at < blanks; ++at) std::fputc(' ', stdout);
    std::fputc('\r', stdout);
}

// Keys: key and window events one at a time, without the console's line
// editing or echo.
void termbaseSetMode(TermBaseMode mode) {
    if (!gBase.inputIsConsole) return;
    if (mode == kTermBaseKeys) {
        SetConsoleMode(gBase.input, ENABLE_WINDOW_INPUT);
    } else {
        SetConsoleMode(gBase.input, gBase.savedInputMode);
    }
}

// The console reads the texts' escape sequences with the virtual terminal
// processing that termbaseOpen switched on.
void termbaseTakeScreen(const char* enter, const char* leave) {
    gBase.leaveScreen = leave;
    gBase.screenTaken = true;
    writeText(enter);
}

void termbaseRestore() {
    restoreConsole();
    if (gBase.finished != nullptr) SetEvent(gBase.finished);
}

bool termbaseStopAsked() { return isSet(gShared.stopRequested); }

int termbaseStopSignal() { return 0; }

void termbaseAskStop() {
    InterlockedExchange(&gShared.stopRequested, 1);
    SetEvent(gBase.stopNoted);
}

bool termbaseFlushOutput() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) gBase.outputFailed = true;
    return !gBase.outputFailed;
}

bool termbaseOutputFailed() { return gBase.outputFailed; }

void termbaseWriteAll(int stream, const char* bytes, std::size_t length) {
    writeToHandle(GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), bytes, length);
}

int termbaseWait(const TermBaseWaitable* waitables, int count, int timeoutMs) {
    HANDLE handles[2 + kMostWaitables];
    if (count > kMostWaitables) count = kMostWaitables;
    handles[0] = gBase.stopNoted;
    handles[1] = gBase.wokenNoted;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the header keeps a handle as an integer, the way it came
    for (int at = 0; at < count; ++at) handles[2 + at] = reinterpret_cast<HANDLE>(waitables[at]);
    ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        ULONGLONG now = GetTickCount64();
        DWORD wait = timeoutMs < 0 ? INFINITE : now < deadline ? static_cast<DWORD>(deadline - now) : 0;
        DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(2 + count), handles, FALSE, wait);
        if (termbaseStopAsked()) return kTermBaseStopped;
        if (InterlockedExchange(&gShared.woken, 0) != 0) return kTermBaseWoken;
        if (woke == WAIT_TIMEOUT) return kTermBaseTimeout;
        if (woke >= WAIT_OBJECT_0 + 2 && woke < WAIT_OBJECT_0 + 2 + static_cast<DWORD>(count)) {
            return static_cast<int>(woke - WAIT_OBJECT_0 - 2);
        }
        // The wake's event, left set by a wake that a read took first.
        if (woke != WAIT_OBJECT_0 + 1) return kTermBaseFailed;
    }
}

bool termbaseSleep(int milliseconds) {
    ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        ULONGLONG now = GetTickCount64();
        int left = now < deadline ? static_cast<int>(deadline - now) : 0;
        int woke = termbaseWait(nullptr, 0, left);
        if (woke == kTermBaseStopped) return false;
        if (woke != kTermBaseWoken || left == 0) return true;
    }
}

namespace {

// The time limit of a read: it wakes the read as a stop does.
VOID CALLBACK readTimeIsUp(PVOID, BOOLEAN) {
    InterlockedExchange(&gShared.readTimedOut, 1);
    if (isSet(gShared.inConsoleRead)) wakeConsoleReader();
    if (isSet(gShared.inStreamRead)) CancelSynchronousIo(gBase.mainThread);
}

long readInputUntilWoken(char* buffer, std::size_t size) {
    volatile LONG& waiting = gBase.inputIsConsole ? gShared.inConsoleRead : gShared.inStreamRead;
    DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    for (;;) {
        // A wake before the read begins places no Enter and cancels nothing.
        AcquireSRWLockExclusive(&gWakeLock);
        bool wokenBefore = InterlockedExchange(&gShared.woken, 0) != 0;
        if (!wokenBefore) InterlockedExchange(&waiting, 1);
        ReleaseSRWLockExclusive(&gWakeLock);
        if (wokenBefore) return kTermBaseWoken;
        if (termbaseStopAsked()) {
            InterlockedExchange(&waiting, 0);
            return kTermBaseStopped;
        }
        DWORD got = 0;
        BOOL read = ReadFile(gBase.input, buffer, chunk, &got, nullptr);
        bool timedOut = isSet(gShared.readTimedOut);
        AcquireSRWLockExclusive(&gWakeLock);
        bool woken = InterlockedExchange(&gShared.woken, 0) != 0;
        InterlockedExchange(&waiting, 0);
        ReleaseSRWLockExclusive(&gWakeLock);
        bool interrupted = !read && !timedOut && !woken && interruptedByStop();
        if (termbaseStopAsked()) return kTermBaseStopped;
        // What woke the read is the time limit's or the wake's Enter, or a line cut short: none is an answer.
        if (timedOut) return kTermBaseTimeout;
        if (woken && read && got > 0 && !gBase.inputIsConsole) {
            InterlockedExchange(&gShared.woken, 1);  // the bytes first, the wake at the next read
            return static_cast<long>(got);
        }
        if (woken) return kTermBaseWoken;
        if (interrupted) continue;
        return read ? static_cast<long>(got) : 0;
    }
}

}  // namespace

long termbaseReadInput(char* buffer, std::size_t size, int timeoutMs) {
    InterlockedExchange(&gShared.readTimedOut, 0);
    HANDLE timer = nullptr;
    if (timeoutMs >= 0 && !CreateTimerQueueTimer(&timer, nullptr, readTimeIsUp, nullptr, static_cast<DWORD>(timeoutMs),
                                                 0, WT_EXECUTEONLYONCE)) {
        timer = nullptr;
    }
    long got = readInputUntilWoken(buffer, size);
    // Waits for a callback under way, so none outlives the read.
    if (timer != nullptr) DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    return got;
}

void termbaseWake() {
    AcquireSRWLockExclusive(&gWakeLock);
    InterlockedExchange(&gShared.woken, 1);
    if (gBase.wokenNoted != nullptr) SetEvent(gBase.wokenNoted);
    if (isSet(gShared.inConsoleRead)) wakeConsoleReader();
    if (isSet(gShared.inStreamRead)) CancelSynchronousIo(gBase.mainThread);
    ReleaseSRWLockExclusive(&gWakeLock);
}

void termbaseOwnReadBegins() { InterlockedExchange(&gShared.inConsoleRead, 1); }

void termbaseOwnReadEnds() { InterlockedExchange(&gShared.inConsoleRead, 0); }

void termbaseDriverCallBegins() {
    termbaseFlushOutput();
    InterlockedExchange(&gShared.inDriverCall, 1);
}

void termbaseDriverCallEnds() { InterlockedExchange(&gShared.inDriverCall, 0); }

void termbaseFinish() {
    termbaseFlushOutput();
    termbaseRestore();
    if (!termbaseStopAsked()) {
        if (gBase.outputFailed) ExitProcess(1);
        return;
    }
    // The Enter that woke a read must not reach the next program.
    if (gBase.inputIsConsole) FlushConsoleInputBuffer(gBase.input);
    ExitProcess(kControlCExitCode);
}
