/*
 * Reads the computer name; size goes in as room, returns as length.
 */
#include "record_host.h"

#include <windows.h>

std::string recordHostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) return "";
    return std::string(name, size);
}
