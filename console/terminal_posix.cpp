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
// The stop signals are held back except while the console waits for input,
// so that one arriving just before a wait still ends that wait.
sigset_t gWaitMask;
bool gOpened = false;
bool gIsTerminal = false;
bool gOutputIsTerminal = false;
bool gSettingsChanged = false;
bool gInputEnded = false;
termios gSavedSettings;
// Bytes read from the input but not yet used: keys typed ahead, the rest of
// a line. Only the console's own reads take from it.
std::string gPending;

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
    sigprocmask(SIG_BLOCK, &stopSignals, &gWaitMask);
}

// Keys without Enter and without echo; Enter reads as 13, Ctrl+C still
// interrupts and output keeps its line ends.
termios keyModeSettings() {
    termios settings = gSavedSettings;
    settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    settings.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

termios lineModeSettings() {
    termios settings = gSavedSettings;
    settings.c_lflag |= ICANON;
    return settings;
}

// TCSANOW, never TCSAFLUSH: keys typed ahead stay queued.
void applySettings(const termios& settings) {
    if (tcsetattr(kInputFd, TCSANOW, &settings) == 0) gSettingsChanged = true;
}

bool stopRequested() { return gStopSignal != 0; }

void markEnded() { gInputEnded = true; }

// Reads what is there into gPending, waiting up to timeoutMs (-1: forever).
// Returns false on timeout, and on end of input, which it also records.
bool fillPending(int timeoutMs) {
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
                            &gWaitMask);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return false;
        char chunk[256];
        ssize_t got = ready < 0 ? -1 : read(kInputFd, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {  // end of file, hang-up (EIO) or a broken input
            markEnded();
            return false;
        }
        gPending.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
}

// Takes whatever was typed while the terminal was in key mode, so that a
// change to line mode cannot reinterpret it.
void drainTypedAhead() {
    while (!gInputEnded && fillPending(0)) {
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
    std::size_t length = findLineEnd(gPending, &endLength);
    if (length == std::string::npos) return false;
    line->assign(gPending, 0, length);
    gPending.erase(0, length + endLength);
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
    if (!gPending.empty()) writeToTerminal(gPending);
    applySettings(lineModeSettings());
    bool gotLine = false;
    while (!(gotLine = takeLine(line)) && fillPending(-1)) {
    }
    applySettings(keyModeSettings());
    return gotLine;
}

// Safe to call again, and from the exit handler.
void terminalRestore() {
    if (!gSettingsChanged) return;
    gSettingsChanged = false;
    tcsetattr(kInputFd, TCSANOW, &gSavedSettings);
}

}  // namespace

void terminalOpen() {
    if (gOpened) return;
    gOpened = true;
    installStopHandlers();
    gOutputIsTerminal = isatty(STDOUT_FILENO);
    gIsTerminal = isatty(kInputFd) && tcgetattr(kInputFd, &gSavedSettings) == 0;
    if (!gIsTerminal) return;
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
    sigprocmask(SIG_SETMASK, &gWaitMask, nullptr);
    std::raise(signalNumber);
}

bool terminalEnded() { return gInputEnded || stopRequested(); }

int terminalReadKey(std::string* keyBytes) {
    if (terminalEnded()) return kKeyEnd;
    for (;;) {
        DecodedKey decoded = decodeKey(gPending, true);
        if (decoded.length == 0) {
            bool cutShort = !gPending.empty();
            if (!fillPending(cutShort ? kSequenceWaitMs : -1)) {
                if (gInputEnded || !cutShort) return kKeyEnd;
                decoded = decodeKey(gPending, false);
            }
        }
        if (decoded.length == 0) continue;
        if (keyBytes != nullptr) keyBytes->assign(gPending, 0, decoded.length);
        gPending.erase(0, decoded.length);
        return decoded.key;
    }
}

void terminalEcho(const std::string& bytes) {
    if (!gIsTerminal) return;
    std::fflush(stdout);
    writeToTerminal(bytes);
}

bool terminalReadLine(std::string* line) {
    if (terminalEnded()) return false;
    if (gIsTerminal) return readLineFromTerminal(line);
    while (!takeLine(line)) {
        if (!fillPending(-1)) {
            // A last line without its end still counts.
            if (gPending.empty() || stopRequested()) return false;
            line->swap(gPending);
            gPending.clear();
            return true;
        }
    }
    return true;
}

void terminalClear() {
    if (gOutputIsTerminal) std::fputs("\x1b[H\x1b[2J", stdout);
}

bool terminalUsesUtf8() {
    locale_t userLocale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (userLocale == static_cast<locale_t>(0)) return false;
    bool utf8 = std::strcmp(nl_langinfo_l(CODESET, userLocale), "UTF-8") == 0;
    freelocale(userLocale);
    return utf8;
}
