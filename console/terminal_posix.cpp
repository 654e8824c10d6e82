// The terminal on POSIX systems: termios key mode, line reads in the
// terminal's own line mode, ANSI clearing, and the signals that must never
// leave the terminal broken or the driver open.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/select.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "input_parse.h"
#include "terminal.h"
#include "unread_bytes.h"

namespace {

constexpr int kInputFd = STDIN_FILENO;
// How long the rest of an escape sequence may lag behind its first byte:
// over a slow network link its bytes can come far apart, and a lone ESC
// means nothing here anyway.
constexpr int kSequenceWaitMs = 500;
// A Linux terminal keeps at most this many bytes of a line in line mode and
// drops what is typed beyond them, so a line this long may have lost its tail.
constexpr std::size_t kTerminalLineLimit = 4095;
// Ctrl+\ (quit) must not leave the terminal in key mode either, nor a
// reader of standard output that went away (broken pipe).
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
// The driver's state is unknown after these: the terminal is put back and
// the signal does what it would have done.
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// How long a driver call may still run after a hang-up.
constexpr int kHangUpGraceSeconds = 3;
const char kDriverHungLine[] = "\nEl driver no ha vuelto de la llamada: no se ha cerrado\n";

enum TerminalMode { kModeAsFound, kModeKeys, kModeLine };


// What the signal handlers read and write, each of a type they may touch.
struct SignalState {
    volatile sig_atomic_t stopSignal;  // the first stop asked for; 0 for none
    volatile sig_atomic_t inDriverCall;
    volatile sig_atomic_t mode;  // a TerminalMode: the settings the terminal has now
};

SignalState gSignals = {};

// Everything else the terminal file knows, in one place.
struct TerminalState {
    bool opened;
    bool inputIsTerminal;
    bool outputIsTerminal;
    bool inputEnded;
    bool outputFailed;  // standard output could not be written: the run ends
    // Set before any handler can read them, never changed after.
    termios savedSettings;
    termios keySettings;
    termios lineSettings;
    LineEditKeys editKeys;
    sigset_t stopSet;
    timer_t hangUpClock;
    bool hangUpClockMade;
    // The mask the program was started with. The stop signals are held back
    // except while the console waits for input (so that one arriving just
    // before a wait still ends that wait) and during driver calls.
    sigset_t openMask;
    UnreadBytes unread;
};

TerminalState gTerminal = {};

// Only async-signal-safe calls from here to the handlers' end.

void writeAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t wrote = write(fd, text, length);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        text += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
}

const termios& settingsFor(sig_atomic_t mode) {
    if (mode == kModeKeys) return gTerminal.keySettings;
    if (mode == kModeLine) return gTerminal.lineSettings;
    return gTerminal.savedSettings;
}

void putTerminalBack() {
    if (gSignals.mode != kModeAsFound) tcsetattr(kInputFd, TCSANOW, &gTerminal.savedSettings);
}

void setHandler(int signalNumber, void (*handler)(int), int flags) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_mask = gTerminal.stopSet;  // no stop handler runs inside another
    action.sa_flags = flags;
    sigaction(signalNumber, &action, nullptr);
}

void maskOne(int how, int signalNumber) {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(how, &only, nullptr);
}

// Ends the process from a handler the way the signal would have, once the
// terminal is back as it was found.
[[noreturn]] void dieOf(int signalNumber) {
    putTerminalBack();
    setHandler(signalNumber, SIG_DFL, 0);
    maskOne(SIG_UNBLOCK, signalNumber);
    raise(signalNumber);
    _exit(128 + signalNumber);
}

[[noreturn]] void endDuringCall(int signalNumber) {
    putTerminalBack();
    writeAll(STDERR_FILENO, kDriverHungLine, sizeof kDriverHungLine - 1);
    dieOf(signalNumber);
}

// After a hang-up nobody is left to send a second stop, so a clock stands
// in for one: a driver call still running when it strikes cannot return.
void armHangUpClock() {
    if (!gTerminal.hangUpClockMade) return;
    itimerspec strikes = {{1, 0}, {kHangUpGraceSeconds, 0}};
    timer_settime(gTerminal.hangUpClock, 0, &strikes, nullptr);
}

void onHangUpClock(int) {
    if (gSignals.inDriverCall != 0) endDuringCall(SIGHUP);
}

// A first stop is noted and honoured once the program is back in its own
// code. A second one while a driver call still runs cannot wait for the
// driver. A broken pipe is never that urgent: the program's own writes
// raise it.
void onStopSignal(int signalNumber) {
    bool secondStop = gSignals.stopSignal != 0 && signalNumber != SIGPIPE;
    if (gSignals.inDriverCall != 0 && secondStop) endDuringCall(signalNumber);
    if (gSignals.stopSignal == 0) gSignals.stopSignal = signalNumber;
    if (signalNumber == SIGHUP) armHangUpClock();
}

void onCrashSignal(int signalNumber) { dieOf(signalNumber); }

void onContinue(int) {
    int savedErrno = errno;
    if (gSignals.mode != kModeAsFound) tcsetattr(kInputFd, TCSANOW, &settingsFor(gSignals.mode));
    errno = savedErrno;
}

// Ctrl+Z: the shell gets the terminal as it gave it; on the way back the
// mode the console was in is set again (onContinue does it also after a
// stop the program could not see coming).
void onSuspend(int) {
    int savedErrno = errno;
    putTerminalBack();
    setHandler(SIGTSTP, SIG_DFL, 0);
    maskOne(SIG_UNBLOCK, SIGTSTP);
    raise(SIGTSTP);
    maskOne(SIG_BLOCK, SIGTSTP);
    setHandler(SIGTSTP, onSuspend, SA_RESTART);
    onContinue(SIGCONT);
    errno = savedErrno;
}

// End of the handlers' part.

bool ignoredFromStart(int signalNumber) {
    struct sigaction previous;
    sigaction(signalNumber, nullptr, &previous);
    return previous.sa_handler == SIG_IGN;  // left so by whoever started us
}

void makeHangUpClock() {
    int clockSignal = SIGRTMIN;
    setHandler(clockSignal, onHangUpClock, SA_RESTART);
    sigevent strike;
    std::memset(&strike, 0, sizeof strike);
    strike.sigev_notify = SIGEV_SIGNAL;
    strike.sigev_signo = clockSignal;
    gTerminal.hangUpClockMade = timer_create(CLOCK_MONOTONIC, &strike, &gTerminal.hangUpClock) == 0;
}

void installSignalHandlers() {
    sigemptyset(&gTerminal.stopSet);
    for (int signalNumber : kStopSignals) sigaddset(&gTerminal.stopSet, signalNumber);
    // The input wait (pselect) returns on a signal whatever the flags say;
    // SA_RESTART spares the driver's own calls an EINTR it may not expect.
    for (int signalNumber : kStopSignals) {
        if (!ignoredFromStart(signalNumber)) setHandler(signalNumber, onStopSignal, SA_RESTART);
    }
    for (int signalNumber : kCrashSignals) {
        if (!ignoredFromStart(signalNumber)) setHandler(signalNumber, onCrashSignal, SA_RESETHAND | SA_NODEFER);
    }
    if (!ignoredFromStart(SIGTSTP)) setHandler(SIGTSTP, onSuspend, SA_RESTART);
    makeHangUpClock();
    setHandler(SIGCONT, onContinue, SA_RESTART);
    sigprocmask(SIG_BLOCK, &gTerminal.stopSet, &gTerminal.openMask);
}

// A descriptor the program was started without would otherwise be the
// next file anyone opens, the driver's device or trace among them, and the
// screen text would go into it.
void openMissingStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// Keys without Enter and without echo; Enter reads as 13, Ctrl+C still
// interrupts, Ctrl+S and Ctrl+Q are keys rather than flow control, and
// output keeps its line ends.
void prepareModeSettings() {
    termios keys = gTerminal.savedSettings;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | IXOFF));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    gTerminal.keySettings = keys;
    gTerminal.lineSettings = gTerminal.savedSettings;
    gTerminal.lineSettings.c_lflag |= ICANON;
    const termios& saved = gTerminal.savedSettings;
    bool extended = (saved.c_lflag & IEXTEN) != 0;
    gTerminal.editKeys = {static_cast<char>(saved.c_cc[VERASE]), static_cast<char>(saved.c_cc[VKILL]),
                          extended ? static_cast<char>(saved.c_cc[VWERASE]) : '\0',
                          (saved.c_iflag & IUTF8) != 0};
}

// TCSANOW, never TCSAFLUSH: keys typed ahead stay queued. The mode is noted
// first, so that a handler never puts back a mode older than the terminal's.
void enterMode(TerminalMode mode) {
    gSignals.mode = mode;
    tcsetattr(kInputFd, TCSANOW, &settingsFor(mode));
}

// Safe to call again, and from the exit handler.
void terminalRestore() {
    if (gSignals.mode == kModeAsFound) return;
    enterMode(kModeAsFound);
}

void flushOutput() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) gTerminal.outputFailed = true;
}

bool stopRequested() { return gSignals.stopSignal != 0 || gTerminal.outputFailed; }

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
                            &gTerminal.openMask);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return false;
        char chunk[256];
        ssize_t got = ready < 0 ? -1 : read(kInputFd, chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {  // end of file, hang-up (EIO) or a broken input
            markEnded();
            return false;
        }
        appendRead(gTerminal.unread, chunk, static_cast<std::size_t>(got));
        return true;
    }
}

// Takes whatever was typed while the terminal was in key mode, so that a
// change to line mode cannot reinterpret it.
void drainTypedAhead() {
    while (!gTerminal.inputEnded && fillUnread(0)) {
    }
}

void writeToTerminal(const std::string& bytes) { writeAll(kInputFd, bytes.data(), bytes.size()); }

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
    enterMode(kModeLine);
    bool gotLine = false;
    while (!(gotLine = takeLine(gTerminal.unread, line)) && fillUnread(-1)) {
    }
    enterMode(kModeKeys);
    if (!gotLine) return LineRead::Ended;
    return line->size() - typedAhead >= kTerminalLineLimit ? LineRead::CutShort : LineRead::Line;
}

bool inputOver() { return gTerminal.inputEnded || stopRequested(); }

int readKey(bool echo) {
    flushOutput();
    if (inputOver()) return kKeyEnd;
    for (;;) {
        std::string& unread = gTerminal.unread.bytes;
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
        consumeUnread(gTerminal.unread, decoded.length);
        if (echo && gTerminal.inputIsTerminal && isEchoableKey(bytes)) writeToTerminal(bytes);
        return decoded.key;
    }
}

}  // namespace

LineRead terminalReadLine(std::string* line) {
    flushOutput();
    if (inputOver()) return LineRead::Ended;
    if (gTerminal.inputIsTerminal) return readLineFromTerminal(line);
    while (!takeLine(gTerminal.unread, line)) {
        if (!fillUnread(-1)) {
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
    openMissingStandardDescriptors();
    gTerminal.outputIsTerminal = isatty(STDOUT_FILENO);
    gTerminal.inputIsTerminal = isatty(kInputFd) && tcgetattr(kInputFd, &gTerminal.savedSettings) == 0;
    if (gTerminal.inputIsTerminal) prepareModeSettings();
    installSignalHandlers();
    if (!gTerminal.inputIsTerminal) return;
    std::atexit(terminalRestore);
    enterMode(kModeKeys);
}

void terminalFinish() {
    flushOutput();
    terminalRestore();
    int signalNumber = gSignals.stopSignal;
    if (signalNumber != 0) {
        // End the way the signal would have ended us, now that all is tidy.
        std::signal(signalNumber, SIG_DFL);
        sigprocmask(SIG_SETMASK, &gTerminal.openMask, nullptr);
        std::raise(signalNumber);
    }
    if (gTerminal.outputFailed) std::exit(1);
}

// Pending stops are let in before the call is marked, so that one that came
// before it counts as the first, not as one during the call.
void terminalDriverCallBegins() {
    flushOutput();
    if (!gTerminal.opened) return;
    sigprocmask(SIG_SETMASK, &gTerminal.openMask, nullptr);
    gSignals.inDriverCall = 1;
}

void terminalDriverCallEnds() {
    if (!gTerminal.opened) return;
    gSignals.inDriverCall = 0;
    sigprocmask(SIG_BLOCK, &gTerminal.stopSet, nullptr);
}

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
