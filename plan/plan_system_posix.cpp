/*
 * Gives the machine's name and the current UTC time through POSIX calls, each with a fixed
 * fallback.
 */
#include <ctime>
#include <unistd.h>

#include "plan_system.h"

std::string hostName() {
    char name[256] = {};
    // A truncated name may come without its end; the byte held back stays zero and ends it.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
    return name;
}

std::string utcTimestamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts = {};
    char text[32] = "1970-01-01T00:00:00";
    if (gmtime_r(&now, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    return text;
}
