#include <windows.h>

#include <ctime>

#include "plan_system.h"

std::string hostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size) || size == 0) return "localhost";
    return name;
}

std::string utcTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts = {};
    char text[32] = "1970-01-01T00:00:00";
    if (gmtime_s(&parts, &now) == 0) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}
