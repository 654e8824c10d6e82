#include "view_terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The whole terminal state of the view, restored on every way out.
struct ViewTerminal {
    bool keyMode = false;
    struct termios original = {};
    int watch = -1;          // inotify descriptor, -1 when watching is not possible
    std::string traceName;   // the file's name in its folder
};

ViewTerminal gTerminal;
volatile sig_atomic_t gEndSignal = 0;
volatile sig_atomic_t gResized = 0;

void onEndSignal(int number) { gEndSignal = number; }
void onResize(int) { gResized = 1; }

// A signal that was ignored when the program started stays ignored.
void catchSignal(int number, void (*handler)(int)) {
    struct sigaction current = {};
    sigaction(number, nullptr, &current);
    if (current.sa_handler == SIG_IGN) return;
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);  // no SA_RESTART: poll returns EINTR
}

void writeAll(const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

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
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &gTerminal.original) != 0) {
        *error = "the live view needs a terminal (use --svg, --check or --list otherwise)";
        return false;
    }
    struct termios keys = gTerminal.original;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    // Ctrl+C stays a signal; Ctrl+Z would stop the view with the terminal in key mode.
    keys.c_cc[VSUSP] = _POSIX_VDISABLE;
    catchSignal(SIGINT, onEndSignal);
    catchSignal(SIGTERM, onEndSignal);
    catchSignal(SIGHUP, onEndSignal);
    catchSignal(SIGWINCH, onResize);
    std::atexit(viewTerminalRestore);
    tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    gTerminal.keyMode = true;
    static const char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
    writeAll(kEnter, sizeof kEnter - 1);
    startWatching(tracePath);
    return true;
}

void viewTerminalRestore() {
    if (!gTerminal.keyMode) return;
    gTerminal.keyMode = false;
    static const char kLeave[] = "\x1b[?25h\x1b[?1049l";
    writeAll(kLeave, sizeof kLeave - 1);
    tcsetattr(STDIN_FILENO, TCSANOW, &gTerminal.original);
}

int viewTerminalEndSignal() { return gEndSignal == SIGTERM || gEndSignal == SIGHUP ? gEndSignal : 0; }

void viewTerminalSize(int* columns, int* rows) {
    struct winsize size = {};
    bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0;
    *columns = known ? size.ws_col : 80;
    *rows = known ? size.ws_row : 24;
}

void viewTerminalWrite(const std::string& bytes) { writeAll(bytes.data(), bytes.size()); }

ViewEvent viewTerminalWait(int timeoutMs, char* key) {
    struct pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {gTerminal.watch, POLLIN, 0}};
    for (;;) {
        if (gEndSignal) return kViewEnd;
        if (gResized) {
            gResized = 0;
            return kViewResized;
        }
        int ready = poll(watched, gTerminal.watch >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return kViewEnd;
        if (ready == 0) return kViewTimeout;
        if (watched[0].revents != 0) {
            ssize_t count = read(STDIN_FILENO, key, 1);
            if (count < 0 && errno == EINTR) continue;
            return count == 1 ? kViewKey : kViewEnd;  // 0 or EIO: the terminal is gone
        }
        // Another file in the folder changed: the caller looks at its clock and waits again.
        return traceChanged() ? kViewFileChanged : kViewTimeout;
    }
}
