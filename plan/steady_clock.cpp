/*
 * Builds the RunClock for real runs from the steady clock, which setting the system's time does
 * not move, and termbase's sleep and stop.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "plan_run.h"
#include "termbase.h"

namespace {

double steadyNow(void*) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool steadySleep(void*, double seconds) {
    // Rounded up to whole milliseconds, so a wait of 0.0004 s sleeps 1 ms rather than 0.
    return termbaseSleep(static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0)));
}

bool steadyStopAsked(void*) { return termbaseStopAsked(); }

// Sleeps its time without looking for a stop.
void steadyPause(void*, double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, seconds)));
}

}  // namespace

RunClock steadyRunClock() { return {nullptr, steadyNow, steadySleep, steadyStopAsked, steadyPause}; }
