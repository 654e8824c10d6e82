// The little the plan runner asks of the operating system besides the
// driver and the stops: one file per system implements it.
#ifndef ZOR3DOF_PLAN_SYSTEM_H
#define ZOR3DOF_PLAN_SYSTEM_H

#include <string>

// True when standard output is a terminal, where a progress line can be
// written over.
bool outputIsTerminal();

// The machine's name, or "localhost" when it cannot be had.
std::string hostName();

// The time now in UTC, as "2026-12-18T20:30:00".
std::string utcTimestamp();

#endif
