// The terminal on POSIX systems: termios key mode, line reads in the
// terminal's own line mode, ANSI clearing, stop signals noted by a flag.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "input_parse.h"
#include "terminal.h"

namespace {

constexpr int kInputFd = STDIN_FILENO;
// How long the rest of an escape sequence may lag behind its first byte.
constexpr int kSequenceWaitMs = 50;
// Ctrl+\ (quit) must not leave the terminal in key mode either.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile sig_atomic_t gStopSignal = 0;

// Everything the terminal file knows, in one place.
struct TerminalState {
    bool opened;
    bool inputIsTerminal;
    bool outputIsTerminal;
    bool settingsChanged;  // the saved settings must be put back
    bool inputEnded;
    termios savedSettings;
    // The stop signals are held back except while the console waits for
    // input, so that one arriving just before a wait still ends that wait.
    sigset_t waitMask;
    // Bytes read from the input but not yet used: keys typed ahead, lines
    // not yet asked for. Only the console's own reads take from it.
    std::string unread;
};

TerminalState gTerminal = {};

void noteStopSignal(int signalNumber) { gStopSignal = signalNumber; }

void installStopHandlers() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signalNumber : kStopSignals) {
        struct sigaction previous;
        sigaction(signalNumber, nullptr, &previous);
        if (previous.sa_handler == SIG_IGN) continue;  // ignored by whoever started us
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = noteStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the wait must return
        sigaction(signalNumber, &action, nullptr);
        sigaddset(&stopSignals, signalNumber);
    }
    sigprocmask(SIG_BLOCK, &stopSignals, &gTerminal.waitMask);
}

// Keys without Enter and without echo; Enter reads as 13, Ctrl+C still
// interrupts and output keeps its line ends.
termios keyModeSettings() {
    termios settings = gTerminal.savedSettings;
    settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    settings.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

termios lineModeSettings() {
    termios settings = gTerminal.savedSettings;
    settings.c_lflag |= ICANON;
    return settings;
}

// TCSANOW, never TCSAFLUSH: keys typed ahead stay queued.
void applySettings(const termios& settings) {
    if (tcsetattr(kInputFd, TCSANOW, &settings) == 0) gTerminal.settingsChanged = true;
}

bool stopRequested() { return gStopSignal != 0; }

void markEnded() { gTerminal.inputEnded = true; }

// Reads what is there into the unread bytes, waiting up to timeoutMs (-1: forever).
// Returns false on timeout, and on end of input, which it also records.
bool fillUnread(int timeoutMs) {
    for (;;) {
        if (stopRequested()) {
            markEnded();
            return false;
        }
        fd_set input;
        FD_ZERO(&input);
        FD_SET(kInputFd, &input);
        timespec timeout = {timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        int ready = pselect(kInputFd + 1, &input, nullptr, nullptr, timeoutMs < 0 ? nullptr : &timeout,
                            &gTerminal.waitMask);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return false;
        char chunk[256];
        ssize_t got = ready < 0 ? -1 : read(kInputFd, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {  // end of file, hang-up (EIO) or a broken input
            markEnded();
            return false;
        }
        gTerminal.unread.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
}

// Takes whatever was typed while the terminal was in key mode, so that a
// change to line mode cannot reinterpret it.
void drainTypedAhead() {
    while (!gTerminal.inputEnded && fillUnread(0)) {
    }
}

void writeToTerminal(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(kInputFd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

bool takeLine(std::string* line) {
    std::size_t endLength = 0;
    std::size_t length = findLineEnd(gTerminal.unread, &endLength);
    if (length == std::string::npos) return false;
    line->assign(gTerminal.unread, 0, length);
    gTerminal.unread.erase(0, length + endLength);
    return true;
}

bool readLineFromTerminal(std::string* line) {
    drainTypedAhead();
    // A line typed ahead in key mode was never echoed: echo it now, as if
    // it had been typed at the prompt.
    if (takeLine(line)) {
        writeToTerminal(*line + "\n");
        return true;
    }
    if (!gTerminal.unread.empty()) writeToTerminal(gTerminal.unread);
    applySettings(lineModeSettings());
    bool gotLine = false;
    while (!(gotLine = takeLine(line)) && fillUnread(-1)) {
    }
    applySettings(keyModeSettings());
    return gotLine;
}

// Safe to call again, and from the exit handler.
void terminalRestore() {
    if (!gTerminal.settingsChanged) return;
    gTerminal.settingsChanged = false;
    tcsetattr(kInputFd, TCSANOW, &gTerminal.savedSettings);
}

bool inputOver() { return gTerminal.inputEnded || stopRequested(); }

int readKey(bool echo) {
    std::fflush(stdout);
    if (inputOver()) return kKeyEnd;
    for (;;) {
        std::string& unread = gTerminal.unread;
        DecodedKey decoded = decodeKey(unread, true);
        if (decoded.length == 0) {
            bool cutShort = !unread.empty();
            if (!fillUnread(cutShort ? kSequenceWaitMs : -1)) {
                if (gTerminal.inputEnded || !cutShort) return kKeyEnd;
                decoded = decodeKey(unread, false);
            }
        }
        if (decoded.length == 0) continue;
        std::string bytes = unread.substr(0, decoded.length);
        unread.erase(0, decoded.length);
        if (echo && gTerminal.inputIsTerminal && isEchoableKey(bytes)) writeToTerminal(bytes);
        return decoded.key;
    }
}

}  // namespace

bool terminalReadLine(std::string* line) {
    if (inputOver()) return false;
    if (gTerminal.inputIsTerminal) return readLineFromTerminal(line);
    while (!takeLine(line)) {
        if (!fillUnread(-1)) {
            // A last line without its end still counts.
            if (gTerminal.unread.empty() || stopRequested()) return false;
            line->swap(gTerminal.unread);
            gTerminal.unread.clear();
            return true;
        }
    }
    return true;
}


void terminalOpen() {
    if (gTerminal.opened) return;
    gTerminal.opened = true;
    installStopHandlers();
    gTerminal.outputIsTerminal = isatty(STDOUT_FILENO);
    gTerminal.inputIsTerminal = isatty(kInputFd) && tcgetattr(kInputFd, &gTerminal.savedSettings) == 0;
    if (!gTerminal.inputIsTerminal) return;
    std::atexit(terminalRestore);
    applySettings(keyModeSettings());
}

void terminalFinish() {
    std::fflush(stdout);
    terminalRestore();
    int signalNumber = gStopSignal;
    if (signalNumber == 0) return;
    // End the way the signal would have ended us, now that all is tidy.
    std::signal(signalNumber, SIG_DFL);
    sigprocmask(SIG_SETMASK, &gTerminal.waitMask, nullptr);
    std::raise(signalNumber);
}

void terminalDriverCallBegins() { std::fflush(stdout); }

void terminalDriverCallEnds() {}

int waitForKey() { return readKey(false); }

int readKeyEchoed() { return readKey(true); }

void clearScreen() {
    if (gTerminal.outputIsTerminal) std::fputs("\x1b[H\x1b[2J", stdout);
}

bool terminalUsesUtf8() {
    locale_t userLocale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (userLocale == static_cast<locale_t>(0)) return false;
    bool utf8 = std::strcmp(nl_langinfo_l(CODESET, userLocale), "UTF-8") == 0;
    freelocale(userLocale);
    return utf8;
}
