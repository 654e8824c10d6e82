// The simulator's time source: a monotonic clock in seconds. Tests put a
// clock of their own in its place to step time by hand.
#ifndef ZOR3DOF_SIM_CLOCK_H
#define ZOR3DOF_SIM_CLOCK_H

using SimClock = double (*)();

// Uses the clock from now on; nullptr goes back to the monotonic clock.
void simUseClock(SimClock clock);

#endif
