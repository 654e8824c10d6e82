// One moved clock for the platform model and the plan runner, for tests and
// benchmarks that must not wait for real time: a sleep moves it on, and a
// stop is asked for once it reaches stopAt (never, unless a test sets it).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "plan_run.h"

struct MovedClock {
    std::int64_t nanoseconds = 0;
    double stopAt = 1e300;
};

inline std::int64_t modelNow(void* context) { return static_cast<MovedClock*>(context)->nanoseconds; }

inline double runNow(void* context) {
    return static_cast<double>(static_cast<MovedClock*>(context)->nanoseconds) * 1e-9;
}

inline bool runSleep(void* context, double seconds) {
    MovedClock* clock = static_cast<MovedClock*>(context);
    // Up to the next nanosecond, as a real sleep never returns early.
    clock->nanoseconds += static_cast<std::int64_t>(std::ceil(seconds * 1e9));
    return runNow(context) < clock->stopAt;
}

inline bool runStopAsked(void* context) { return runNow(context) >= static_cast<MovedClock*>(context)->stopAt; }

// An operator who never answers.
inline OperatorAnswer nobody(void*, const PlanStep&, double, std::string*) { return OperatorAnswer::Missing; }
