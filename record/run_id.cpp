/*
 * Makes run ids and the record's UTC texts, both from millisecondUtcText. An id is the time
 * without its punctuation, the host's name and 32 random hex digits, joined by '-'. Since the time
 * comes first and at one width, ids sort by the millisecond they were made in.
 */
#include "run_record.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "record_host.h"
#include "utc_text.h"

namespace {

// The record's form, "2026-12-18T20:30:00.123Z": the UTC text cut to
// milliseconds.
std::string millisecondUtcText(std::int64_t unixNanoseconds) {
    const std::string text = utcText(unixNanoseconds, kUtcNanoseconds);  // "...:00.123456789Z"
    // Drops the last 7 characters, "456789Z", and puts the Z back: the time is cut, not rounded.
    return text.substr(0, text.size() - 7) + "Z";
}

// The host's name as it may stand in an id: letters, digits, '.' and '-'.
std::string idSafeHost() {
    std::string out;
    for (char c : hostName()) {
        const bool safe =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        // A longer name is cut at 32 characters; one with no character that may stand becomes
        // "host".
        if (safe && out.size() < 32) out += c;
    }
    return out.empty() ? "host" : out;
}

}  // namespace

std::string recordUtcText(std::chrono::system_clock::time_point moment) {
    return millisecondUtcText(std::chrono::duration_cast<std::chrono::nanoseconds>(moment.time_since_epoch()).count());
}

std::string newRunId() {
    std::string time;
    for (char c : millisecondUtcText(unixNanosecondsNow()))
        if (c != '-' && c != ':' && c != '.') time += c;
    std::random_device source;
    std::string random;
    for (int i = 0; i < 4; ++i) {
        char hex[16];
        // Each draw is padded to 8 hex digits, so the random part keeps one width.
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(source()));
        random += hex;
    }
    return time + "-" + idSafeHost() + "-" + random;
}
