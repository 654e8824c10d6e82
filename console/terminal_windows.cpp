// The console's terminal on Windows: keys from the console window with
// _getch, lines from standard input, the window cleared through the console
// API. With standard input not a console, keys and lines come from its
// bytes in order, as on other systems. The stops, the driver-call brackets
// and the reads a stop must be able to end are the terminal base's
// (termbase.h).
#include <windows.h>
#include <conio.h>

#include <cstdio>
#include <string>

#include "getch_keys.h"
#include "input_parse.h"
#include "termbase.h"
#include "terminal.h"

namespace {

// Everything the console's terminal file knows, in one place.
struct TerminalState {
    bool opened;
    // What the last clear filled the window's cells with: the colours are
    // filled again only when they or the window's size change.
    bool attributesFilled;
    WORD filledAttributes;
    DWORD filledCells;
    // Bytes read from standard input but not yet used: the rest of a
    // console line, or keys and lines of a stream.
    UnreadBytes unread;
};

TerminalState gTerminal = {};

bool inputOver() { return gTerminal.unread.inputEnded || termbaseOutputFailed() || termbaseStopAsked(); }

bool secondCodeWaiting() { return _kbhit() != 0; }

// The echo is the one _getche would give, done apart so that an extended
// key's codes are never echoed.
int readConsoleKey(bool echo) {
    termbaseOwnReadBegins();
    int code = termbaseStopAsked() ? EOF : _getch();
    termbaseOwnReadEnds();
    if (termbaseStopAsked()) return kKeyEnd;
    if (code == EOF) {
        gTerminal.unread.inputEnded = true;
        return kKeyEnd;
    }
    GetchKey decoded = decodeGetchCode(code, secondCodeWaiting);
    if (decoded.takesSecondCode) _getch();
    if (decoded.isStop) termbaseAskStop();
    if (termbaseStopAsked()) return kKeyEnd;
    std::string bytes(1, static_cast<char>(decoded.key));
    if (echo && decoded.key <= 0xFF && isEchoableKey(bytes)) _putch(decoded.key);
    return decoded.key;
}

// Keys from a stream are decoded as on other systems, and a Ctrl+C among
// them is the stop it is at a console.
int readStreamKey() {
    for (;;) {
        DecodedKey decoded = decodeKey(gTerminal.unread.bytes, !gTerminal.unread.inputEnded);
        if (decoded.length == 0 && fillUnread(gTerminal.unread, -1)) continue;
        if (decoded.length == 0) decoded = decodeKey(gTerminal.unread.bytes, false);
        if (decoded.length == 0 || termbaseStopAsked()) return kKeyEnd;
        consumeUnread(gTerminal.unread, decoded.length);
        if (decoded.key == kGetchControlC) {
            termbaseAskStop();
            return kKeyEnd;
        }
        return decoded.key;
    }
}

int readKey(bool echo) {
    termbaseFlushOutput();
    if (inputOver()) return kKeyEnd;
    return termbaseInputIsTerminal() ? readConsoleKey(echo) : readStreamKey();
}

}  // namespace

LineRead terminalReadLine(std::string* line) {
    termbaseFlushOutput();
    if (inputOver()) return LineRead::Ended;
    LineRead got = readInputLine(gTerminal.unread, -1, line);
    return got == LineRead::Stopped ? LineRead::Ended : got;
}

void terminalOpen() {
    if (gTerminal.opened) return;
    gTerminal.opened = true;
    gTerminal.unread.lineLimit = kTypedLineLimit;
    termbaseOpen();
}

void terminalFinish() { termbaseFinish(); }

int waitForKey() { return readKey(false); }

int readKeyEchoed() { return readKey(true); }

// As "cls" does: every cell blank in the current colours, the cursor at the
// top left. The console writes in the current colours only, so the cells
// keep the colours filled last unless those or the window's size change.
void clearScreen() {
    std::fflush(stdout);
    if (!termbaseOutputIsTerminal()) return;
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(output, &screen)) return;
    DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
    COORD home = {0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterA(output, ' ', cells, home, &done);
    bool sameColours = gTerminal.attributesFilled && gTerminal.filledAttributes == screen.wAttributes &&
                       gTerminal.filledCells == cells;
    if (!sameColours) {
        FillConsoleOutputAttribute(output, screen.wAttributes, cells, home, &done);
        gTerminal.attributesFilled = true;
        gTerminal.filledAttributes = screen.wAttributes;
        gTerminal.filledCells = cells;
    }
    SetConsoleCursorPosition(output, home);
}

bool terminalUsesUtf8() { return false; }
