// Times as UTC text, the same on every system.
#ifndef ZOR3DOF_TEXT_UTC_TEXT_H
#define ZOR3DOF_TEXT_UTC_TEXT_H

#include <cstdint>
#include <string>

enum UtcPrecision {
    kUtcSeconds,      // "2026-12-18T16:40:00"
    kUtcNanoseconds,  // "2026-12-18T16:40:00.123456789Z"
};

// The time given in nanoseconds since 1970.
std::string utcText(std::int64_t unixNanoseconds, UtcPrecision precision);

// Nanoseconds since 1970 now, from the system's clock.
std::int64_t unixNanosecondsNow();

#endif
