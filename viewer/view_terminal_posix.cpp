// The live view's terminal on POSIX systems, on the terminal base
// (termbase.h): its key mode, its screen and its stops, so that every way
// out gives the terminal back as it was found and fg puts the view back.
#include "view_terminal.h"

#include <csignal>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "termbase.h"

namespace {

const char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
const char kLeaveScreen[] = "\x1b[?25h\x1b[?1049l";

// What the view watches besides the keys.
struct ViewTerminal {
    int watch = -1;         // inotify descriptor, -1 when watching is not possible
    std::string traceName;  // the file's name in its folder
};

ViewTerminal gTerminal;

// Watches the trace's folder, so that the file is seen once it is created.
void startWatching(const char* tracePath) {
    std::string path = tracePath;
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    gTerminal.traceName = slash == std::string::npos ? path : path.substr(slash + 1);
    gTerminal.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (gTerminal.watch < 0) return;
    if (inotify_add_watch(gTerminal.watch, folder.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        close(gTerminal.watch);
        gTerminal.watch = -1;
    }
}

// True when one of the pending events names the trace file.
bool traceChanged() {
    alignas(struct inotify_event) char buffer[4096];
    bool changed = false;
    for (;;) {
        ssize_t length = read(gTerminal.watch, buffer, sizeof buffer);
        if (length <= 0) return changed;
        for (ssize_t at = 0; at < length;) {
            const struct inotify_event* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            if (event->len > 0 && gTerminal.traceName == event->name) changed = true;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
}

}  // namespace

bool viewTerminalOpen(const char* tracePath, std::string* error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        *error = "the live view needs a terminal (use --svg, --check or --list otherwise)";
        return false;
    }
    termbaseOpen();
    termbaseSetMode(kTermBaseKeys);
    termbaseTakeScreen(kEnterScreen, kLeaveScreen);
    startWatching(tracePath);
    return true;
}

bool viewTerminalInterpretsEscapes() { return termbaseInterpretsEscapes(); }

void viewTerminalRestore() { termbaseRestore(); }

void viewTerminalHome() { viewTerminalWrite("\x1b[H"); }

int viewTerminalEndSignal() {
    int signalNumber = termbaseStopSignal();
    return signalNumber == SIGTERM || signalNumber == SIGHUP ? signalNumber : 0;
}

void viewTerminalSize(int* columns, int* rows) {
    struct winsize size = {};
    bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    *columns = known ? size.ws_col : 80;
    *rows = known ? size.ws_row : 24;
}

void viewTerminalWrite(const std::string& bytes) { termbaseWriteAll(STDOUT_FILENO, bytes.data(), bytes.size()); }

ViewEvent viewTerminalWait(int timeoutMs, char* key) {
    TermBaseWaitable watched[2] = {STDIN_FILENO, gTerminal.watch};
    for (;;) {
        int woke = termbaseWait(watched, gTerminal.watch >= 0 ? 2 : 1, timeoutMs);
        if (woke == kTermBaseStopped || woke == kTermBaseFailed) return kViewEnd;
        if (woke == kTermBaseRedraw) return kViewResized;
        if (woke == kTermBaseTimeout) return kViewTimeout;
        if (woke == 0) {
            long count = termbaseReadInput(key, 1, 0);
            if (count == kTermBaseTimeout) continue;
            return count == 1 ? kViewKey : kViewEnd;  // 0 or EIO: the terminal is gone
        }
        // Another file in the folder changed: the caller looks at its clock and waits again.
        return traceChanged() ? kViewFileChanged : kViewTimeout;
    }
}
