/*
 * Turns a signed nanosecond count into a UTC date and time by integer arithmetic, and reads the
 * system clock for such a count.
 */
#include "utc_text.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr std::int64_t kNanosPerSecond = 1000000000;

}  // namespace

// By the days-to-civil-date arithmetic, so no system time call is needed
// and every system gives the same text.
std::string utcText(std::int64_t unixNanoseconds, UtcPrecision precision) {
    std::int64_t seconds = unixNanoseconds / kNanosPerSecond;
    std::int64_t nanos = unixNanoseconds % kNanosPerSecond;
    // Division truncates toward zero, so times before 1970 borrow a second here and a day below:
    // -1 becomes second -1 with 999999999 nanoseconds, printed as 1969-12-31T23:59:59.999999999Z.
    if (nanos < 0) {
        nanos += kNanosPerSecond;
        --seconds;
    }
    std::int64_t days = seconds / 86400;
    std::int64_t daySeconds = seconds % 86400;
    if (daySeconds < 0) {
        daySeconds += 86400;
        --days;
    }
    // Days are counted from 0000-03-01, which puts a leap day at the end of its year. For
    // 1970-01-01, z is 719468, era 4, dayOfEra 135080, yearOfEra 369 and dayOfYear 306.
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t dayOfEra = z - era * 146097;
    std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // Index 0 is March, so January and February (10 and 11) fall in the next calendar year: index
    // 10 gives month 1 and year 1969 + 1 = 1970.
    std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[160];
    int length = std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%09lldZ",
                               static_cast<long long>(year), static_cast<long long>(month), static_cast<long long>(day),
                               static_cast<long long>(daySeconds / 3600), static_cast<long long>(daySeconds / 60 % 60),
                               static_cast<long long>(daySeconds % 60), static_cast<long long>(nanos));
    // The seconds end 11 bytes before the end: ".NNNNNNNNNZ".
    if (precision == kUtcSeconds && length > 11) text[length - 11] = '\0';
    return text;
}

std::int64_t unixNanosecondsNow() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}
