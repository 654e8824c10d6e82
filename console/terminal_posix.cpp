// The console's terminal on POSIX systems: key reads in the base's key
// mode, line reads in the terminal's own line mode, ANSI clearing. Saving
// and restoring the terminal, the stops and the driver-call brackets are
// the terminal base's (termbase.h).
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "input_parse.h"
#include "termbase.h"
#include "terminal.h"

namespace {

// How long the rest of an escape sequence may lag behind its first byte:
// over a slow network link its bytes can come far apart, and a lone ESC
// means nothing here anyway.
constexpr int kSequenceWaitMs = 500;
// A Linux terminal keeps at most this many bytes of a line in line mode and
// drops what is typed beyond them, so a line this long may have lost its tail.
constexpr std::size_t kTerminalLineLimit = 4095;

// Everything the console's terminal file knows, in one place.
struct TerminalState {
    bool opened;
    // Standard output is the terminal the keys come from: a key's echo
    // joins the screen text in the output buffer, so that the next pass's
    // one write carries both, in the order the terminal would show them.
    bool echoWithOutput;
    LineEditKeys editKeys;  // from the settings found at start
    UnreadBytes unread;
};

TerminalState gTerminal = {};

bool stopRequested() { return termbaseStopAsked() || termbaseOutputFailed(); }

void noteEditKeys() {
    termios found;
    if (tcgetattr(STDIN_FILENO, &found) != 0) return;
    bool extended = (found.c_lflag & IEXTEN) != 0;
    gTerminal.editKeys = {static_cast<char>(found.c_cc[VERASE]), static_cast<char>(found.c_cc[VKILL]),
                          extended ? static_cast<char>(found.c_cc[VWERASE]) : '\0', (found.c_iflag & IUTF8) != 0};
}

bool outputIsTheKeysTerminal() {
    struct stat input;
    struct stat output;
    return termbaseOutputIsTerminal() && fstat(STDIN_FILENO, &input) == 0 && fstat(STDOUT_FILENO, &output) == 0 &&
           input.st_rdev == output.st_rdev;
}

void echoKey(const std::string& bytes) {
    if (gTerminal.echoWithOutput) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    } else {
        termbaseWriteAll(STDIN_FILENO, bytes.data(), bytes.size());
    }
}

// Takes whatever was typed while the terminal was in key mode, so that a
// change to line mode cannot reinterpret it.
void drainTypedAhead() {
    while (fillUnread(gTerminal.unread, 0)) {
    }
}

void writeToTerminal(const std::string& bytes) { termbaseWriteAll(STDIN_FILENO, bytes.data(), bytes.size()); }

LineRead readLineFromTerminal(std::string* line) {
    drainTypedAhead();
    // A line typed ahead in key mode was neither edited nor echoed by the
    // terminal: both are done here, as if it had been typed at the prompt.
    if (takeLine(gTerminal.unread, line)) {
        *line = applyLineEdits(*line, gTerminal.editKeys);
        writeToTerminal(*line + "\n");
        return LineRead::Line;
    }
    std::string& unread = gTerminal.unread.bytes;
    unread = applyLineEdits(unread, gTerminal.editKeys);
    gTerminal.unread.scannedForLineEnd = unread.size();
    writeToTerminal(unread);
    std::size_t typedAhead = unread.size();
    termbaseSetMode(kTermBaseLine);
    bool gotLine = false;
    while (!(gotLine = takeLine(gTerminal.unread, line)) && fillUnread(gTerminal.unread, -1)) {
    }
    termbaseSetMode(kTermBaseKeys);
    if (!gotLine) return LineRead::Ended;
    return line->size() - typedAhead >= kTerminalLineLimit ? LineRead::CutShort : LineRead::Line;
}

bool inputOver() { return gTerminal.unread.inputEnded || stopRequested(); }

int readKey(bool echo) {
    termbaseFlushOutput();
    if (inputOver()) return kKeyEnd;
    for (;;) {
        std::string& unread = gTerminal.unread.bytes;
        DecodedKey decoded = decodeKey(unread, true);
        if (decoded.length == 0) {
            bool cutShort = !unread.empty();
            if (!fillUnread(gTerminal.unread, cutShort ? kSequenceWaitMs : -1)) {
                if (gTerminal.unread.inputEnded || !cutShort) return kKeyEnd;
                decoded = decodeKey(unread, false);
            }
        }
        if (decoded.length == 0) continue;
        std::string bytes = unread.substr(0, decoded.length);
        consumeUnread(gTerminal.unread, decoded.length);
        if (echo && termbaseInputIsTerminal() && isEchoableKey(bytes)) echoKey(bytes);
        return decoded.key;
    }
}

}  // namespace

LineRead terminalReadLine(std::string* line) {
    termbaseFlushOutput();
    if (inputOver()) return LineRead::Ended;
    if (termbaseInputIsTerminal()) return readLineFromTerminal(line);
    LineRead got = readInputLine(gTerminal.unread, -1, line);
    return got == LineRead::Stopped ? LineRead::Ended : got;
}

void terminalOpen() {
    if (gTerminal.opened) return;
    gTerminal.opened = true;
    gTerminal.unread.lineLimit = kTypedLineLimit;
    termbaseOpen();
    if (!termbaseInputIsTerminal()) return;
    noteEditKeys();
    gTerminal.echoWithOutput = outputIsTheKeysTerminal();
    termbaseSetMode(kTermBaseKeys);
}

void terminalFinish() { termbaseFinish(); }

int waitForKey() { return readKey(false); }

int readKeyEchoed() { return readKey(true); }

void clearScreen() {
    if (termbaseOutputIsTerminal()) std::fputs("\x1b[H\x1b[2J", stdout);
}

bool terminalUsesUtf8() {
    locale_t userLocale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (userLocale == static_cast<locale_t>(0)) return false;
    bool utf8 = std::strcmp(nl_langinfo_l(CODESET, userLocale), "UTF-8") == 0;
    freelocale(userLocale);
    return utf8;
}
