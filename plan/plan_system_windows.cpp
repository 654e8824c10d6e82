/*
 * Asks GetComputerNameA for the name; a failure or an empty name gives "localhost".
 */
#include <windows.h>

#include "plan_system.h"

std::string hostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the room in the buffer and comes back as the length of the name.
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size) || size == 0) return "localhost";
    return name;
}
