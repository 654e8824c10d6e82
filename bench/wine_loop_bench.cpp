// Times the Windows live rumble loop under wine as a user holding a key
// sees it: N keys typed ahead into the Windows console's option 6 on a
// driver that does nothing, against a floor (minimal_loop_windows.cpp) that
// writes the same text and makes the same driver calls with the least
// console-API work: it clears the window with the same console calls, fills
// the colours once, writes each pass's text in one call and reads one key
// per pass. The two run in alternating rounds. Both run in wine's
// console in a pseudo-terminal and are driven the same way: the keys and an
// Enter typed ahead (and the console's '0' to leave its menu), timed until
// the program has ended. Wine's console draws the window in the terminal
// cell by cell, so its text is read with the escape sequences and blanks
// taken out.
//
//   wine_loop_bench [keys] [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_rounds.h"
#include "console_session.h"
#include "console_texts.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStepMs = 60000;
constexpr int kSettleMs = 1000;
constexpr int kMostKeys = 4000;  // typed ahead at once, within the terminal's input queue

std::vector<std::string> wineEnvironment() {
    const char* prefix = std::getenv("WINEPREFIX");
    return {std::string("WINEPREFIX=") + (prefix != nullptr ? prefix : WINE_PREFIX), "WINEDEBUG=-all",
            "WINEDLLOVERRIDES=mscoree,mshtml="};
}

// The characters drawn, without escape sequences, blanks and line ends.
std::string drawnText(const std::string& output) {
    std::string text;
    for (std::size_t i = 0; i < output.size(); ++i) {
        char c = output[i];
        if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
            for (i += 2; i < output.size() && !(output[i] >= 0x40 && output[i] <= 0x7E); ++i) {
            }
        } else if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == ']') {
            for (i += 2; i < output.size() && output[i] != '\a'; ++i) {
            }
        } else if (c != ' ' && c != '\r' && c != '\n') {
            text += c;
        }
    }
    return text;
}

// The console's texts as drawnText finds them.
const std::string kLoopEndDrawn = drawnText(kLoopEnd);
const std::string kPauseDrawn = drawnText(kPause);

// Types the bytes, then waits until the text is drawn after the last text
// waited for; the session's mark counts drawn characters here.
bool typeUntilDrawn(ConsoleSession& child, const std::string& bytes, const std::string& text) {
    typeBytes(child, bytes);
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStepMs);
    while (Clock::now() < deadline) {
        std::size_t found = drawnText(child.output).find(text, child.mark);
        if (found != std::string::npos) {
            child.mark = found + text.size();
            return true;
        }
        readOutput(child, 50);
    }
    return false;
}

bool startUnderWine(ConsoleSession& child, const char* program) {
    std::string command = std::string("exec " WINE_PROGRAM " '") + program + "'";
    return startInTerminal(child, "/bin/sh", {"-c", command}, wineEnvironment()) &&
           waitForLineMode(child, false, kStepMs);
}

// Types the keys, an Enter and what ends the program ahead, and times
// until the program has ended. Both programs first get the same second to
// settle, as wine still finishes the previous round's processes.
double timeKeys(ConsoleSession& child, int keys, const std::string& afterEnter) {
    Clock::time_point settled = Clock::now() + std::chrono::milliseconds(kSettleMs);
    while (Clock::now() < settled) readOutput(child, 20);
    Clock::time_point start = Clock::now();
    typeBytes(child, std::string(static_cast<std::size_t>(keys), 'Q') + "\r" + afterEnter);
    bool done = waitForExit(child, kStepMs) != -1;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return done ? seconds : -1;
}

double timeConsole(int keys) {
    ConsoleSession child;
    if (!startUnderWine(child, CONSOLE_PROGRAM)) return -1;
    bool ready = typeUntilDrawn(child, "", kPauseDrawn) && typeUntilDrawn(child, " ", drawnText(lastLineOf(kMenu))) &&
                 typeUntilDrawn(child, "6", drawnText(kRumbleModePrompt)) &&
                 typeUntilDrawn(child, "1 0.5 0.5\r", kLoopEndDrawn);
    return ready ? timeKeys(child, keys, "0") : -1;
}

double timeMinimal(int keys) {
    ConsoleSession child;
    if (!startUnderWine(child, MINIMAL_PROGRAM)) return -1;
    bool ready = typeUntilDrawn(child, "", kPauseDrawn) && typeUntilDrawn(child, " ", kLoopEndDrawn);
    return ready ? timeKeys(child, keys, "") : -1;
}
}  // namespace

int main(int argc, char** argv) {
    int keys = argc > 1 ? std::atoi(argv[1]) : 500;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (keys < 1 || keys > kMostKeys || rounds < 1) {
        std::fprintf(stderr, "usage: %s [keys, at most 4000] [rounds]\n", argv[0]);
        return 2;
    }
    RoundMedians medians;
    if (!runRounds(rounds, keys, timeConsole, timeMinimal, &medians)) return 1;
    double console = medians.console;
    double minimal = medians.minimal;
    std::printf("keys typed ahead per round: %d, rounds: %d (medians below)\n", keys, rounds);
    std::printf("Windows console live loop under wine: %.0f keys/s (%.2f ms per key)\n", keys / console,
                1000 * console / keys);
    std::printf("floor, same text and driver calls:    %.0f keys/s (%.2f ms per key)\n", keys / minimal,
                1000 * minimal / keys);
    std::printf("time ratio console/floor: %.2f (target: at most 1.10)\n", console / minimal);
    return 0;
}
