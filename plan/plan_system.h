// What the reports ask of the operating system: one file per system
// implements it.
#ifndef ZOR3DOF_PLAN_SYSTEM_H
#define ZOR3DOF_PLAN_SYSTEM_H

#include <string>

// The machine's name, or "localhost" when it cannot be had.
std::string hostName();

// The time now in UTC, as "2026-12-18T20:30:00".
std::string utcTimestamp();

#endif
