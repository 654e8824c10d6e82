// The terminal base on POSIX systems: termios saved once, signal handlers
// that only note what happened (or, when the program cannot go on, put the
// terminal back and end), and waits that a handler wakes through a pipe of
// their own, so that no stop is missed between a look at the flag and the
// wait and no signal mask changes per driver call.
#include "termbase.h"
#include "termbase_texts.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// Ctrl+\ (quit) must not leave the terminal in key mode either, nor a
// reader of standard output that went away (broken pipe).
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
// The driver's state is unknown after these: the terminal is put back and
// the signal does what it would have done.
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kHangUpGraceSeconds = 3;
const char kDriverHungLine[] = "\n" ZOR3DOF_DRIVER_HUNG_TEXT "\n";
constexpr int kMostWaitables = 8;
// After a stop, standard output and error are looked at this often; one
// that could not be written at this many looks in a row (its reader does
// not read, the terminal is held by Ctrl+S) is given up, so that no write
// keeps the program from making the platform safe and ending.
constexpr long kOutputLookNanoseconds = 200L * 1000 * 1000;
constexpr int kOutputLooksBeforeGivingUp = 3;
const int kOutputs[] = {STDOUT_FILENO, STDERR_FILENO};

// What the signal handlers read and write, each of a type they may touch.
struct SignalState {
    volatile sig_atomic_t stopSignal;  // the first stop asked for; 0 for none
    volatile sig_atomic_t inDriverCall;
    volatile sig_atomic_t mode;         // a TermBaseMode: the settings the terminal has now
    volatile sig_atomic_t screenTaken;  // the leave text is due
    volatile sig_atomic_t redraw;
    // Also written by the output clock's thread.
    std::atomic<int> outputLooksBlocked[2];  // for kOutputs, in a row
    std::atomic<int> outputGivenUp[2];       // set non-blocking: its flags are due back
    std::atomic<int> woken;                  // termbaseWake, from any thread
};

SignalState gSignals = {};

// Everything else the base knows; set before any handler can read it.
struct BaseState {
    bool opened;
    bool inputIsTerminal;
    bool outputIsTerminal;
    bool outputFailed;
    termios savedSettings;
    termios keySettings;
    termios lineSettings;
    const char* enterScreen;
    const char* leaveScreen;
    sigset_t stopSet;
    timer_t hangUpClock;
    bool hangUpClockMade;
    timer_t outputClock;
    bool outputClockMade;
    pthread_t mainThread;
    bool outputMayBlock[2];  // a pipe, a terminal, a socket: not a file
    int outputFlags[2];      // as found
    int wakeRead;            // the handlers write a byte to wakeWrite: a wait sees it
    int wakeWrite;
};

BaseState gBase = {};

// Only async-signal-safe calls from here to the handlers' end.

void writeAllTo(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t wrote = write(fd, text, length);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        text += wrote;
        length -= static_cast<std::size_t>(wrote);
    }
}

void writeText(const char* text) {
    if (text != nullptr) writeAllTo(STDOUT_FILENO, text, std::strlen(text));
}

const termios& settingsFor(sig_atomic_t mode) {
    if (mode == kTermBaseKeys) return gBase.keySettings;
    if (mode == kTermBaseLine) return gBase.lineSettings;
    return gBase.savedSettings;
}

void wakeWaits() {
    if (gBase.wakeWrite < 0) return;
    char byte = 0;
    ssize_t ignored = write(gBase.wakeWrite, &byte, 1);  // a full pipe wakes as well
    (void)ignored;
}

// A terminal shares its flags with the shell and the programs after this
// one, so an output given up is made blocking again on every way out.
void putOutputFlagsBack() {
    for (int at = 0; at < 2; ++at) {
        if (gSignals.outputGivenUp[at] == 0) continue;
        gSignals.outputGivenUp[at] = 0;
        gSignals.outputLooksBlocked[at] = 0;
        fcntl(kOutputs[at], F_SETFL, gBase.outputFlags[at]);
    }
}

// The terminal as found, without forgetting the program's mode: a
// suspended program takes it up again.
void putTerminalBack() {
    if (gSignals.screenTaken != 0) writeText(gBase.leaveScreen);
    if (gSignals.mode != kTermBaseAsFound) tcsetattr(STDIN_FILENO, TCSANOW, &gBase.savedSettings);
    putOutputFlagsBack();
}

void setHandler(int signalNumber, void (*handler)(int), int flags) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_mask = gBase.stopSet;  // no stop handler runs inside another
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
    gSignals.screenTaken = 0;
    gSignals.mode = kTermBaseAsFound;
    writeAllTo(STDERR_FILENO, kDriverHungLine, sizeof kDriverHungLine - 1);
    dieOf(signalNumber);
}

// After a hang-up nobody is left to send a second stop, so a clock stands
// in for one: a driver call still running when it strikes cannot return.
void armHangUpClock() {
    if (!gBase.hangUpClockMade) return;
    itimerspec strikes = {{1, 0}, {kHangUpGraceSeconds, 0}};
    timer_settime(gBase.hangUpClock, 0, &strikes, nullptr);
}

void onHangUpClock(int) {
    if (gSignals.inDriverCall != 0) endDuringCall(SIGHUP);
}

void armOutputClock() {
    if (!gBase.outputClockMade) return;
    itimerspec looks = {{0, kOutputLookNanoseconds}, {0, kOutputLookNanoseconds}};
    timer_settime(gBase.outputClock, 0, &looks, nullptr);
}

// Interrupts the main thread's write: restarted (SA_RESTART) on an output
// now non-blocking, it fails at once instead of waiting.
void onOutputGivenUp(int) {}

// Runs on a thread of the clock's own (SIGEV_THREAD), and interrupts the
// main thread only outside a driver call, whose own waits must not see an
// interruption they do not expect.
void lookAtOutputs(union sigval) {
    bool givenUp = false;
    for (int at = 0; at < 2; ++at) {
        if (!gBase.outputMayBlock[at] || gSignals.outputGivenUp[at] != 0) continue;
        pollfd output = {kOutputs[at], POLLOUT, 0};
        if (poll(&output, 1, 0) == 1) {
            gSignals.outputLooksBlocked[at] = 0;
            continue;
        }
        if (gSignals.outputLooksBlocked[at].fetch_add(1) + 1 < kOutputLooksBeforeGivingUp) continue;
        gSignals.outputGivenUp[at] = 1;
        fcntl(kOutputs[at], F_SETFL, gBase.outputFlags[at] | O_NONBLOCK);
        givenUp = true;
    }
    if (givenUp && gSignals.inDriverCall == 0) pthread_kill(gBase.mainThread, SIGRTMIN + 1);
}

// A first stop is noted and honoured once the program is back in its own
// code. A second one while a driver call still runs cannot wait for the
// driver. A broken pipe is never that urgent: the program's own writes
// raise it.
void onStopSignal(int signalNumber) {
    int savedErrno = errno;
    bool secondStop = gSignals.stopSignal != 0 && signalNumber != SIGPIPE;
    if (gSignals.inDriverCall != 0 && secondStop) endDuringCall(signalNumber);
    if (gSignals.stopSignal == 0) {
        gSignals.stopSignal = signalNumber;
        armOutputClock();
    }
    if (signalNumber == SIGHUP) armHangUpClock();
    wakeWaits();
    errno = savedErrno;
}

void onCrashSignal(int signalNumber) { dieOf(signalNumber); }

void onContinue(int) {
    int savedErrno = errno;
    if (gSignals.mode != kTermBaseAsFound) tcsetattr(STDIN_FILENO, TCSANOW, &settingsFor(gSignals.mode));
    if (gSignals.screenTaken != 0) writeText(gBase.enterScreen);
    gSignals.redraw = 1;
    wakeWaits();
    errno = savedErrno;
}

void onResize(int) {
    int savedErrno = errno;
    gSignals.redraw = 1;
    wakeWaits();
    errno = savedErrno;
}

// Ctrl+Z: the shell gets the terminal as it gave it; on the way back
// onContinue sets the program's mode and screen again (as it does after a
// stop the program could not see coming).
void onSuspend(int) {
    int savedErrno = errno;
    putTerminalBack();
    setHandler(SIGTSTP, SIG_DFL, 0);
    maskOne(SIG_UNBLOCK, SIGTSTP);
    raise(SIGTSTP);
    maskOne(SIG_BLOCK, SIGTSTP);
    setHandler(SIGTSTP, onSuspend, SA_RESTART);
    errno = savedErrno;
}

// End of the handlers' part.

bool ignoredFromStart(int signalNumber) {
    struct sigaction previous;
    sigaction(signalNumber, nullptr, &previous);
    return previous.sa_handler == SIG_IGN;  // left so by whoever started us
}

void catchUnlessIgnored(int signalNumber, void (*handler)(int), int flags) {
    if (!ignoredFromStart(signalNumber)) setHandler(signalNumber, handler, flags);
}

void makeHangUpClock() {
    int clockSignal = SIGRTMIN;
    setHandler(clockSignal, onHangUpClock, SA_RESTART);
    sigevent strike;
    std::memset(&strike, 0, sizeof strike);
    strike.sigev_notify = SIGEV_SIGNAL;
    strike.sigev_signo = clockSignal;
    gBase.hangUpClockMade = timer_create(CLOCK_MONOTONIC, &strike, &gBase.hangUpClock) == 0;
}

// The clock looks at the outputs from a thread of its own; the signal that
// frees a blocked write goes to the thread that opened the base, the one
// that writes, and not to a thread of the driver's.
void makeOutputClock() {
    for (int at = 0; at < 2; ++at) {
        struct stat status;
        gBase.outputFlags[at] = fcntl(kOutputs[at], F_GETFL);
        gBase.outputMayBlock[at] = gBase.outputFlags[at] != -1 && (gBase.outputFlags[at] & O_NONBLOCK) == 0 &&
                                   fstat(kOutputs[at], &status) == 0 &&
                                   (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode));
    }
    gBase.mainThread = pthread_self();
    setHandler(SIGRTMIN + 1, onOutputGivenUp, SA_RESTART);
    sigevent look;
    std::memset(&look, 0, sizeof look);
    look.sigev_notify = SIGEV_THREAD;
    look.sigev_notify_function = lookAtOutputs;
    gBase.outputClockMade = timer_create(CLOCK_MONOTONIC, &look, &gBase.outputClock) == 0;
}

void makeWakePipe() {
    int ends[2];
    gBase.wakeRead = -1;
    gBase.wakeWrite = -1;
    if (pipe(ends) != 0) return;
    for (int end : ends) {
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
        fcntl(end, F_SETFD, FD_CLOEXEC);
    }
    gBase.wakeRead = ends[0];
    gBase.wakeWrite = ends[1];
}

// SA_RESTART spares the program's and the driver's own calls an EINTR they
// may not expect; the waits see the pipe instead.
void installSignalHandlers() {
    sigemptyset(&gBase.stopSet);
    for (int signalNumber : kStopSignals) sigaddset(&gBase.stopSet, signalNumber);
    for (int signalNumber : kStopSignals) catchUnlessIgnored(signalNumber, onStopSignal, SA_RESTART);
    for (int signalNumber : kCrashSignals) {
        catchUnlessIgnored(signalNumber, onCrashSignal, static_cast<int>(SA_RESETHAND | SA_NODEFER));
    }
    catchUnlessIgnored(SIGTSTP, onSuspend, SA_RESTART);
    catchUnlessIgnored(SIGWINCH, onResize, SA_RESTART);
    makeHangUpClock();
    makeOutputClock();
    setHandler(SIGCONT, onContinue, SA_RESTART);
    // A mask inherited from whoever started us must not hold the stops back.
    sigprocmask(SIG_UNBLOCK, &gBase.stopSet, nullptr);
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
    termios keys = gBase.savedSettings;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | IXOFF));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    gBase.keySettings = keys;
    gBase.lineSettings = gBase.savedSettings;
    gBase.lineSettings.c_lflag |= ICANON;
}

// TCSANOW, never TCSAFLUSH: keys typed ahead stay queued. The mode is noted
// first, so that a handler never puts back a mode older than the terminal's.
void enterMode(TermBaseMode mode) {
    gSignals.mode = mode;
    tcsetattr(STDIN_FILENO, TCSANOW, &settingsFor(mode));
}

void drainWakePipe() {
    char bytes[64];
    while (read(gBase.wakeRead, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

void termbaseOpen() {
    if (gBase.opened) return;
    gBase.opened = true;
    openMissingStandardDescriptors();
    gBase.outputIsTerminal = isatty(STDOUT_FILENO);
    gBase.inputIsTerminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &gBase.savedSettings) == 0;
    if (gBase.inputIsTerminal) prepareModeSettings();
    makeWakePipe();
    installSignalHandlers();
    std::atexit(termbaseRestore);
}

bool termbaseInputIsTerminal() { return gBase.inputIsTerminal; }

bool termbaseOutputIsTerminal() { return gBase.outputIsTerminal; }

bool termbaseInterpretsEscapes() { return true; }

void termbaseEraseLine() { std::fputs("\r\x1b[K", stdout); }

int termbaseColumns() {
    winsize size;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

void termbaseSetMode(TermBaseMode mode) {
    if (!gBase.inputIsTerminal || gSignals.mode == mode) return;
    enterMode(mode);
}

void termbaseTakeScreen(const char* enter, const char* leave) {
    gBase.enterScreen = enter;
    gBase.leaveScreen = leave;
    gSignals.screenTaken = 1;
    writeText(enter);
}

// What is still buffered for an output given up goes with it: written
// blocking again at exit it would hold the end up once more.
void termbaseRestore() {
    if (gSignals.screenTaken != 0) {
        gSignals.screenTaken = 0;
        writeText(gBase.leaveScreen);
    }
    if (gSignals.mode != kTermBaseAsFound) enterMode(kTermBaseAsFound);
    if (gBase.outputClockMade) {
        itimerspec never = {};
        timer_settime(gBase.outputClock, 0, &never, nullptr);
    }
    if (gSignals.outputGivenUp[0] != 0) __fpurge(stdout);
    if (gSignals.outputGivenUp[1] != 0) __fpurge(stderr);
    putOutputFlagsBack();
}

bool termbaseStopAsked() { return gSignals.stopSignal != 0; }

int termbaseStopSignal() { return gSignals.stopSignal; }

void termbaseAskStop() {
    if (gSignals.stopSignal == 0) gSignals.stopSignal = SIGINT;
}

bool termbaseFlushOutput() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) gBase.outputFailed = true;
    return !gBase.outputFailed;
}

bool termbaseOutputFailed() { return gBase.outputFailed; }

void termbaseWriteAll(int stream, const char* bytes, std::size_t length) { writeAllTo(stream, bytes, length); }

int termbaseWait(const TermBaseWaitable* waitables, int count, int timeoutMs) {
    pollfd watched[1 + kMostWaitables];
    if (count > kMostWaitables) count = kMostWaitables;
    watched[0] = {gBase.wakeRead, POLLIN, 0};
    for (int at = 0; at < count; ++at) watched[1 + at] = {static_cast<int>(waitables[at]), POLLIN, 0};
    for (;;) {
        if (gSignals.stopSignal != 0) return kTermBaseStopped;
        if (gSignals.redraw != 0) {
            gSignals.redraw = 0;
            return kTermBaseRedraw;
        }
        if (gSignals.woken.exchange(0) != 0) return kTermBaseWoken;
        int ready = poll(watched, static_cast<nfds_t>(1 + count), timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return kTermBaseFailed;
        if (ready == 0) return kTermBaseTimeout;
        if (watched[0].revents != 0) {
            drainWakePipe();
            continue;
        }
        for (int at = 0; at < count; ++at) {
            if (watched[1 + at].revents != 0) return at;
        }
    }
}

bool termbaseSleep(int milliseconds) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long deadline = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + milliseconds;
    for (;;) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        long long left = deadline - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
        int woke = termbaseWait(nullptr, 0, left > 0 ? static_cast<int>(left) : 0);
        if (woke == kTermBaseStopped) return false;
        if (woke == kTermBaseWoken) continue;
        if (left <= 0 || woke == kTermBaseTimeout || woke == kTermBaseFailed) return true;
    }
}

long termbaseReadInput(char* buffer, std::size_t size, int timeoutMs) {
    TermBaseWaitable input = STDIN_FILENO;
    for (;;) {
        int woke = termbaseWait(&input, 1, timeoutMs);
        if (woke == kTermBaseRedraw) continue;
        if (woke == kTermBaseTimeout || woke == kTermBaseStopped || woke == kTermBaseWoken) return woke;
        ssize_t got = woke == kTermBaseFailed ? -1 : read(STDIN_FILENO, buffer, size);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return got < 0 ? 0 : static_cast<long>(got);  // EIO after a hang-up ends input too
    }
}

void termbaseWake() {
    gSignals.woken = 1;
    wakeWaits();
}

void termbaseOwnReadBegins() {}

void termbaseOwnReadEnds() {}

// A stop that came before the call is already noted, so it counts as the
// first, not as one during the call.
void termbaseDriverCallBegins() {
    termbaseFlushOutput();
    gSignals.inDriverCall = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void termbaseDriverCallEnds() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gSignals.inDriverCall = 0;
}

void termbaseFinish() {
    termbaseFlushOutput();
    termbaseRestore();
    int signalNumber = gSignals.stopSignal;
    if (signalNumber != 0) {
        // End the way the signal would have ended us, now that all is tidy.
        std::signal(signalNumber, SIG_DFL);
        maskOne(SIG_UNBLOCK, signalNumber);
        std::raise(signalNumber);
    }
    if (gBase.outputFailed) std::exit(1);
}
