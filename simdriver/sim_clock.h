// The simulator's time source: a monotonic clock in integer nanoseconds.
// Tests put a clock of their own in its place to step time by hand.
#ifndef ZOR3DOF_SIM_CLOCK_H
#define ZOR3DOF_SIM_CLOCK_H

#include <cstdint>

using SimClock = std::int64_t (*)();

// Uses the clock from now on; nullptr goes back to the monotonic clock.
void simUseClock(SimClock clock);

#endif
