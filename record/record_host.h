// The host's name for run ids, one source file per system.
#pragma once

#include <string>

// The computer's name as the system gives it, or "" when it gives none.
std::string recordHostName();
