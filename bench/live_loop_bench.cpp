// Times the live rumble loop as a user holding a key sees it: N keys typed
// ahead into the real console's option 6, against the least a program can
// do per key. Prints both rates, their ratio and the console's peak memory.
//
//   live_loop_bench [keys] [rounds]
#include <pty.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    int master = -1;
    std::string output;
};

bool spawn(Child& child, const char* program, const char* libraryPath) {
    winsize size = {40, 120, 0, 0};
    std::fflush(nullptr);
    child.pid = forkpty(&child.master, nullptr, nullptr, &size);
    if (child.pid < 0) return false;
    if (child.pid == 0) {
        if (libraryPath != nullptr) setenv("LD_LIBRARY_PATH", libraryPath, 1);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    return true;
}

std::size_t occurrences(const std::string& output, const std::string& text, std::size_t from) {
    std::size_t count = 0;
    for (std::size_t at = output.find(text, from); at != std::string::npos; at = output.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

// Reads output until the text has shown up `times` times after `from`,
// writing `input` as the terminal takes it. Returns false if the child goes
// away first.
bool pump(Child& child, const std::string& text, std::size_t from, const std::string& input = "",
          std::size_t times = 1) {
    std::size_t written = 0;
    std::size_t counted = from;
    std::size_t seen = 0;
    for (;;) {
        // Only new output is searched, so a long run stays linear.
        std::size_t searchFrom = counted > text.size() ? counted - text.size() + 1 : from;
        seen += occurrences(child.output, text, std::max(searchFrom, from));
        counted = child.output.size();
        if (seen >= times) return true;
        pollfd entry = {child.master, static_cast<short>(POLLIN | (written < input.size() ? POLLOUT : 0)), 0};
        if (poll(&entry, 1, 10000) <= 0) return false;
        if (entry.revents & POLLOUT) {
            ssize_t wrote = write(child.master, input.data() + written, input.size() - written);
            if (wrote > 0) written += static_cast<std::size_t>(wrote);
        }
        if (entry.revents & (POLLIN | POLLHUP)) {
            char chunk[65536];
            ssize_t got = read(child.master, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            child.output.append(chunk, static_cast<std::size_t>(got));
        }
    }
}

// Waits until the terminal is in line mode (ICANON on) or key mode (off).
void waitForMode(const Child& child, bool lineMode) {
    for (int tries = 0; tries < 5000; ++tries) {
        termios settings;
        if (tcgetattr(child.master, &settings) != 0 || ((settings.c_lflag & ICANON) != 0) == lineMode) return;
        poll(nullptr, 0, 1);
    }
}

long finish(Child& child) {
    char chunk[4096];
    while (read(child.master, chunk, sizeof chunk) > 0) {
    }
    int status = 0;
    rusage usage;
    wait4(child.pid, &status, 0, &usage);
    close(child.master);
    return usage.ru_maxrss;
}

const char kLoopEnd[] = "--- PULSE ENTER PARA SALIR ---";
const char kMenuEnd[] = "0. SALIR\r\n\r\n";

double timeConsole(const char* console, const char* nullDriver, int keys, long* peakKb) {
    Child child;
    if (!spawn(child, console, nullDriver)) return -1;
    pump(child, "PULSE PARA CONTINUAR", 0);
    waitForMode(child, false);
    pump(child, kMenuEnd, 0, " ");
    std::size_t from = child.output.size();
    waitForMode(child, false);
    pump(child, "RUMBLE MODE [0-10]: ", from, "6");
    waitForMode(child, true);
    from = child.output.size();
    pump(child, kLoopEnd, from, "1 0.5 0.5\r");
    waitForMode(child, false);
    from = child.output.size();
    Clock::time_point start = Clock::now();
    bool done = pump(child, kMenuEnd, from, std::string(static_cast<std::size_t>(keys), 'Q') + "\r");
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (write(child.master, "0", 1) != 1) done = false;
    *peakKb = finish(child);
    return done ? seconds : -1;
}

double timeMinimal(const char* minimal, int keys) {
    Child child;
    if (!spawn(child, minimal, nullptr)) return -1;
    pump(child, kLoopEnd, 0);
    waitForMode(child, false);
    std::size_t from = child.output.size();
    Clock::time_point start = Clock::now();
    // The minimal program ends on Enter: its last pass is the keys-th.
    bool done = pump(child, kLoopEnd, from, std::string(static_cast<std::size_t>(keys), 'Q') + "\r",
                     static_cast<std::size_t>(keys));
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    finish(child);
    return done ? seconds : -1;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int keys = argc > 1 ? std::atoi(argv[1]) : 2000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (keys < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: %s [keys] [rounds]\n", argv[0]);
        return 2;
    }
    std::vector<double> consoleTimes;
    std::vector<double> minimalTimes;
    long peakKb = 0;
    for (int round = 0; round < rounds; ++round) {
        long roundPeak = 0;
        double console = timeConsole(CONSOLE_PROGRAM, NULL_DRIVER_DIR, keys, &roundPeak);
        double minimal = timeMinimal(MINIMAL_PROGRAM, keys);
        if (console < 0 || minimal < 0) {
            std::fprintf(stderr, "round %d did not finish\n", round + 1);
            return 1;
        }
        consoleTimes.push_back(console);
        minimalTimes.push_back(minimal);
        peakKb = std::max(peakKb, roundPeak);
    }
    double console = median(consoleTimes);
    double minimal = median(minimalTimes);
    std::printf("keys typed ahead per round: %d, rounds: %d (medians below)\n", keys, rounds);
    std::printf("console live loop: %.0f keys/s (%.3f s)\n", keys / console, console);
    std::printf("minimal loop:      %.0f keys/s (%.3f s)\n", keys / minimal, minimal);
    std::printf("time ratio console/minimal: %.2f (target: at most 1.30)\n", console / minimal);
    std::printf("console peak resident memory: %ld KiB\n", peakKb);
    return 0;
}
