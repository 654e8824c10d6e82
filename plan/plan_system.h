// What the plan runner asks of the operating system: one file per system
// implements it.
#ifndef ZOR3DOF_PLAN_SYSTEM_H
#define ZOR3DOF_PLAN_SYSTEM_H

#include <string>

// The machine's name, or "localhost" when it cannot be had.
std::string hostName();

#endif
