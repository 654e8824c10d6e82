// A driver for the tests: it appends every call, with its arguments, to the
// file named by ZOR3DOF_REC_LOG and answers with results the test chooses.
//   ZOR3DOF_REC_START    result of both start calls (default 1)
//   ZOR3DOF_REC_ERROR    text of getLastCommError_ZOR3DOF; "<null>" for none
//   ZOR3DOF_REC_STATUS   result of getStatus_ZOR3DOF (default 7)
//   ZOR3DOF_REC_BLOCK    name of one entry point that waits, before it
//                        returns, until the file ZOR3DOF_REC_RELEASE exists
// The getters answer fixed values, distinct so that a test can tell them apart.
// Built with ZOR3DOF_REC_FAULTS it is the faulty driver (faulty_driver.cpp).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>

#include "ZOR3DOF_ENTRY_POINTS.h"
#ifdef ZOR3DOF_REC_FAULTS
#include "faulty_driver.h"
#endif

namespace {

const char* setting(const char* name) { return std::getenv(name); }

void waitIfBlocked(const char* entryPoint) {
    const char* blocked = setting("ZOR3DOF_REC_BLOCK");
    const char* release = setting("ZOR3DOF_REC_RELEASE");
    if (blocked == nullptr || release == nullptr || std::strcmp(blocked, entryPoint) != 0) return;
    for (int tries = 0; tries < 2000; ++tries) {
        if (FILE* file = std::fopen(release, "r")) {
            std::fclose(file);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Each argument as the log writes it: ints in decimal, floats by %.9g,
// texts between angle brackets.
void logValue(std::string& line, int value) { line += std::to_string(value); }
void logValue(std::string& line, float value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    line += text;
}
void logValue(std::string& line, const char* value) {
    line += '<';
    line += value != nullptr ? value : "(null)";
    line += '>';
}

template <typename... Arguments>
void record(EntryPoint entryPoint, Arguments... arguments) {
    const char* name = kEntryPointNames[entryPoint];
    std::string line = std::string(name) + "(";
    const char* separator = "";
    ((line += separator, logValue(line, arguments), separator = ","), ...);
    (void)separator;
    line += ")\n";
    if (const char* path = setting("ZOR3DOF_REC_LOG")) {
        if (FILE* log = std::fopen(path, "a")) {
            std::fputs(line.c_str(), log);
            std::fclose(log);
        }
    }
    waitIfBlocked(name);
#ifdef ZOR3DOF_REC_FAULTS
    faultIfAsked(name);
#endif
}

int startResult() {
    const char* result = setting("ZOR3DOF_REC_START");
    return result != nullptr ? std::atoi(result) : 1;
}

const char* errorText() {
    const char* text = setting("ZOR3DOF_REC_ERROR");
    if (text == nullptr) return ZOR3DOF_NO_ERROR_TEXT;
    if (std::strcmp(text, "<null>") == 0) return nullptr;
    return text;
}

// The getters answer fixed values, distinct so that a test can tell them
// apart; an axis position is its axis number plus a half.
int intAnswer(EntryPoint entryPoint) {
    switch (entryPoint) {
        case kEntry_getStatus_ZOR3DOF: return setting("ZOR3DOF_REC_STATUS") ? std::atoi(setting("ZOR3DOF_REC_STATUS")) : 7;
        case kEntry_getMotionType_ZOR3DOF: return 2;
        case kEntry_getOptimizationType_ZOR3DOF: return 1;
        case kEntry_getRumbleMode_ZOR3DOF: return 5;
        default: return startResult();
    }
}

float floatAnswer(EntryPoint entryPoint, int firstArgument) {
    switch (entryPoint) {
        case kEntry_getBaseSpeed_ZOR3DOF: return 0.25f;
        case kEntry_getBaseAccelerationCurve_ZOR3DOF: return 0.75f;
        case kEntry_getRumbleFreq_ZOR3DOF: return 0.125f;
        case kEntry_getRumbleIntensity_ZOR3DOF: return 0.0625f;
        default: return static_cast<float>(firstArgument) + 0.5f;
    }
}

template <typename First, typename... Rest>
int firstInt(First first, Rest...) {
    return static_cast<int>(first);
}

template <EntryPoint entryPoint, typename Result, typename... Arguments>
Result answer(Arguments... arguments) {
    record(entryPoint, arguments...);
    if constexpr (std::is_same<Result, const char*>::value) {
        return errorText();
    } else if constexpr (std::is_same<Result, int>::value) {
        return intAnswer(entryPoint);
    } else if constexpr (std::is_same<Result, float>::value) {
        return floatAnswer(entryPoint, firstInt(arguments...));
    }
}

}  // namespace

#define ZOR3DOF_RECORDING_ENTRY(name, Result, parameters, arguments) \
    Result name parameters { return answer<kEntry_##name, Result> arguments; }
ZOR3DOF_ENTRY_POINTS(ZOR3DOF_RECORDING_ENTRY)
