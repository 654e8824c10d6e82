// Times the live rumble loop as a user holding a key sees it: N 'Q' keys
// typed ahead into the real console's option 6 on a driver that does
// nothing, against a floor (minimal_loop.cpp) that writes the same bytes
// and makes the same driver calls with the least work: it reads the keys in
// chunks and writes each key's echo and frame in one call. The two run in
// alternating rounds; it prints the median of each, their ratio and the
// console's peak memory.
//
//   live_loop_bench [keys] [rounds]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_rounds.h"
#include "console_session.h"
#include "console_texts.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kLoopEndShown = withCrLf(kLoopEnd);
const std::string kMenuShown = withCrLf(kMenu);
constexpr int kStepMs = 10000;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string keysAhead(int keys) { return std::string(static_cast<std::size_t>(keys), 'Q') + "\r"; }

double timeConsole(int keys) {
    ConsoleSession child;
    if (!startInTerminal(child, CONSOLE_PROGRAM, {}, {"LD_LIBRARY_PATH=" NULL_DRIVER_DIR})) return -1;
    bool ready = waitForText(child, withCrLf(kPause), kStepMs) && waitForLineMode(child, false, kStepMs) &&
                 typeUntilText(child, " ", kMenuShown) && waitForLineMode(child, false, kStepMs) &&
                 typeUntilText(child, "6", withCrLf(kRumbleModePrompt)) && waitForLineMode(child, true, kStepMs) &&
                 typeUntilText(child, "1 0.5 0.5\r", kLoopEndShown) && waitForLineMode(child, false, kStepMs);
    Clock::time_point start = Clock::now();
    bool done = ready && typeUntilText(child, keysAhead(keys), kMenuShown);
    double seconds = secondsSince(start);
    typeBytes(child, "0");
    done = waitForExit(child, kStepMs) != -1 && done;
    return done ? seconds : -1;
}

double timeMinimal(int keys) {
    ConsoleSession child;
    if (!startInTerminal(child, MINIMAL_PROGRAM, {}, {"LD_LIBRARY_PATH=" NULL_DRIVER_DIR})) return -1;
    bool ready = waitForText(child, kLoopEndShown, kStepMs) && waitForLineMode(child, false, kStepMs);
    Clock::time_point start = Clock::now();
    // The minimal program ends on Enter: its last pass is the keys-th.
    bool done = ready && typeUntilText(child, keysAhead(keys), kLoopEndShown, static_cast<std::size_t>(keys));
    double seconds = secondsSince(start);
    done = waitForExit(child, kStepMs) != -1 && done;
    return done ? seconds : -1;
}
}  // namespace

int main(int argc, char** argv) {
    int keys = argc > 1 ? std::atoi(argv[1]) : 3000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (keys < 1 || rounds < 1) {
        std::fprintf(stderr, "usage: %s [keys] [rounds]\n", argv[0]);
        return 2;
    }
    RoundMedians medians;
    if (!runRounds(rounds, keys, timeConsole, timeMinimal, &medians)) return 1;
    double console = medians.console;
    double minimal = medians.minimal;
    std::printf("option 6, %d keys typed ahead per round, %d alternating rounds (medians below)\n", keys, rounds);
    std::printf("console live loop:                     %.0f keys/s (%.3f s)\n", keys / console, console);
    std::printf("floor, same bytes and driver calls:    %.0f keys/s (%.3f s)\n", keys / minimal, minimal);
    std::printf("time ratio console/floor: %.2f (target: at most 1.10)\n", console / minimal);
    // The largest of the children waited for, which is the console: the
    // minimal program holds a fraction of its memory.
    rusage children;
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("console peak resident memory: %ld KiB\n", children.ru_maxrss);
    return 0;
}
