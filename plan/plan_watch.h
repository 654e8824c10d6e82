// Another view of a station beside its terminal (the browser panel): told
// of each unit as it starts and ends, and of the run between through a
// listener of its own, called after the terminal's.
#ifndef ZOR3DOF_PLAN_WATCH_H
#define ZOR3DOF_PLAN_WATCH_H

#include <string>

#include "plan_output.h"
#include "plan_run.h"

struct StationWatch {
    void* context = nullptr;
    // Before each serial is asked for.
    void (*waitsForSerial)(void* context) = nullptr;
    void (*unitStarts)(void* context, const Plan& plan, const std::string& serial, bool retest) = nullptr;
    RunListener listener = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // Once the unit's files are written; outputs.html is its page.
    void (*unitEnds)(void* context, const Plan& plan, const RunResult& result, const std::string& serial,
                     const PlanOutputs& outputs) = nullptr;
};

// Two listeners as one: every call goes to first, then to second.
struct ListenerPair {
    RunListener first;
    RunListener second;
};

RunListener bothListeners(ListenerPair* pair);

#endif
