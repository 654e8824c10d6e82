/*
 * Pauses by sleeping the whole time asked for and reports that no stop was requested; the other
 * hooks do nothing.
 */
#include "plan_stops.h"

#include <chrono>
#include <thread>

void planStopsOpen() {}
bool planStopAsked() { return false; }
bool planPause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return true;
}
void planCallBegins() {}
void planCallEnds() {}
void planStopsFinish() {}
