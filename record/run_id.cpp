#include "run_record.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "record_host.h"

namespace {

// Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar).
void civilFromDays(long long days, int* year, unsigned* month, unsigned* day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    *month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    *year = static_cast<int>(static_cast<long long>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0));
}

struct UtcParts {
    int year;
    unsigned month, day, hour, minute, second, millisecond;
};

UtcParts utcParts(std::chrono::system_clock::time_point moment) {
    const long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    const long long msPerDay = 86400000;
    long long days = ms / msPerDay;
    long long rest = ms % msPerDay;
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    UtcParts parts{};
    civilFromDays(days, &parts.year, &parts.month, &parts.day);
    parts.hour = static_cast<unsigned>(rest / 3600000);
    parts.minute = static_cast<unsigned>(rest / 60000 % 60);
    parts.second = static_cast<unsigned>(rest / 1000 % 60);
    parts.millisecond = static_cast<unsigned>(rest % 1000);
    return parts;
}

// The host's name as it may stand in an id: letters, digits, '.' and '-'.
std::string idSafeHost() {
    std::string out;
    for (char c : recordHostName()) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-';
        if (safe && out.size() < 32) out += c;
    }
    return out.empty() ? "host" : out;
}

}  // namespace

std::string recordUtcText(std::chrono::system_clock::time_point moment) {
    const UtcParts p = utcParts(moment);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02u:%02u:%02u.%03uZ", p.year, p.month, p.day, p.hour, p.minute,
                  p.second, p.millisecond);
    return text;
}

std::string newRunId() {
    const UtcParts p = utcParts(std::chrono::system_clock::now());
    char time[40];
    std::snprintf(time, sizeof time, "%04d%02u%02uT%02u%02u%02u%03uZ", p.year, p.month, p.day, p.hour, p.minute,
                  p.second, p.millisecond);
    std::random_device source;
    std::string random;
    for (int i = 0; i < 4; ++i) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(source()));
        random += hex;
    }
    return std::string(time) + "-" + idSafeHost() + "-" + random;
}
