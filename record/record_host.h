// The machine's name, for run ids and for a station that is given no name of
// its own; one source file per system.
#ifndef ZOR3DOF_RECORD_HOST_H
#define ZOR3DOF_RECORD_HOST_H

#include <string>

// The machine's name as the system gives it (UTF-8), or "localhost" when it
// gives none.
std::string hostName();

#endif
