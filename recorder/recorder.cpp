// The recorder: a driver library that forwards each of the eighteen entry
// points, with its arguments as given, to the vendor's library beside it,
// returns the vendor's answer as it came, and appends one line per call to a
// trace file beside it. Every start call begins a session in the trace.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "library_loader.h"
#include "trace_format.h"

namespace {

enum EntryPoint {
    kStart,
    kStart2,
    kClose,
    kSendCommand,
    kUpdateMotion,
    kUpdateMotionParameters,
    kGetStatus,
    kGetLastCommError,
    kGetMotionType,
    kGetOptimizationType,
    kGetRumbleMode,
    kGetBaseSpeed,
    kGetBaseAccelerationCurve,
    kGetRumbleFreq,
    kGetRumbleIntensity,
    kGetAxisPosition,
    kUpdateRumble,
    kPlayRumble,
    kEntryPointCount
};

// The names the trace gives the calls, in the order above.
const char* const kEntryPointNames[kEntryPointCount] = {
    "start_ZOR3DOF",
    "start_ZOR3DOF2",
    "close_ZOR3DOF",
    "sendCommand_ZOR3DOF",
    "updateMotion_ZOR3DOF",
    "updateMotionParameters_ZOR3DOF",
    "getStatus_ZOR3DOF",
    "getLastCommError_ZOR3DOF",
    "getMotionType_ZOR3DOF",
    "getOptimizationType_ZOR3DOF",
    "getRumbleMode_ZOR3DOF",
    "getBaseSpeed_ZOR3DOF",
    "getBaseAccelerationCurve_ZOR3DOF",
    "getRumbleFreq_ZOR3DOF",
    "getRumbleIntensity_ZOR3DOF",
    "getAxisPosition_ZOR3DOF",
    "updateRumble_ZOR3DOF",
    "playRumble_ZOR3DOF",
};

const char kTraceFileName[] = "ZOR3DOF_HOSTDRIVER.trace.txt";
const char kOwnErrorPrefix[] = "ZOR3DOF recorder: ";

// What a call answers when the vendor's library lacks its entry point.
constexpr int kNoStart = 0;
constexpr int kNoInt = -1;
constexpr float kNoFloat = 0.0f;

using Clock = std::chrono::steady_clock;

struct Recorder {
    bool loadTried;
    void* vendor;
    std::string vendorPath;
    std::string vendorFileName;
    std::string loadProblem;  // why the vendor's library is not loaded; empty once it is
    std::string ownError;     // getLastCommError_ZOR3DOF's answer when the vendor cannot give one
    EntryAddress entries[kEntryPointCount];
    std::string tracePath;    // empty when the recorder's folder is unknown
    std::FILE* trace;         // nullptr while nothing is recorded
    bool inSession;
    Clock::time_point sessionStart;
    unsigned long missingNoted;  // one bit per entry point whose absence this session noted
    std::string line;
};

Recorder gRecorder;

struct Call {
    EntryPoint entryPoint;
    std::int64_t nanoseconds;  // since the session began
};

const char* exportName(int entryPoint) {
    return entryPoint == kGetOptimizationType ? optimizationTypeExportName() : kEntryPointNames[entryPoint];
}

std::string missingNote(int entryPoint) {
    return std::string(kEntryPointNames[entryPoint]) + ": entry point missing from " + gRecorder.vendorFileName;
}

// Loads the vendor's library from the recorder's own folder; false with
// the reason when it cannot.
bool openVendor(std::string* reason) {
    std::string folder;
    if (!ownLibraryFolder(&folder, reason)) return false;
    gRecorder.vendorPath = folder + gRecorder.vendorFileName;
    gRecorder.tracePath = folder + kTraceFileName;
    gRecorder.vendor = loadLibrary(gRecorder.vendorPath, reason);
    // A recorder in the vendor's place would otherwise forward to itself for ever.
    if (gRecorder.vendor != nullptr && isThisLibrary(gRecorder.vendor)) {
        gRecorder.vendor = nullptr;
        *reason = "it is the recorder, not the vendor's library";
    }
    return gRecorder.vendor != nullptr;
}

void loadVendor() {
    gRecorder.loadTried = true;
    gRecorder.vendorFileName = vendorLibraryFileName();
    gRecorder.vendorPath = gRecorder.vendorFileName;
    std::string reason;
    if (!openVendor(&reason)) {
        gRecorder.loadProblem = "cannot load " + gRecorder.vendorPath + ": " + reason;
        gRecorder.ownError = kOwnErrorPrefix + gRecorder.loadProblem;
        return;
    }
    for (int entryPoint = 0; entryPoint < kEntryPointCount; ++entryPoint) {
        gRecorder.entries[entryPoint] = findEntryPoint(gRecorder.vendor, exportName(entryPoint));
    }
    if (gRecorder.entries[kGetLastCommError] == nullptr) {
        gRecorder.ownError = kOwnErrorPrefix + missingNote(kGetLastCommError);
    }
}

void writeNote(std::int64_t nanoseconds, const std::string& text) {
    gRecorder.line = traceNoteLine(nanoseconds, text.c_str());
    traceWriteLine(gRecorder.trace, gRecorder.line);
}

void beginSession(Clock::time_point now) {
    gRecorder.inSession = true;
    gRecorder.sessionStart = now;
    gRecorder.missingNoted = 0;
    if (gRecorder.trace == nullptr && !gRecorder.tracePath.empty()) {
        gRecorder.trace = openForAppend(gRecorder.tracePath);
    }
    if (gRecorder.trace == nullptr) return;
    gRecorder.line = traceSessionHeader("recorder", gRecorder.vendorPath.c_str());
    traceWriteLine(gRecorder.trace, gRecorder.line);
    if (!gRecorder.loadProblem.empty()) writeNote(0, gRecorder.loadProblem);
}

void endSession() {
    gRecorder.inSession = false;
    if (gRecorder.trace != nullptr) std::fclose(gRecorder.trace);
    gRecorder.trace = nullptr;
}

// Loads the vendor's library at the first call and reads the clock once for
// the call; a start call, or a first call without one, begins a session.
Call beginCall(EntryPoint entryPoint) {
    if (!gRecorder.loadTried) loadVendor();
    Clock::time_point now = Clock::now();
    if (entryPoint == kStart || entryPoint == kStart2 || !gRecorder.inSession) beginSession(now);
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - gRecorder.sessionStart);
    return Call{entryPoint, static_cast<std::int64_t>(elapsed.count())};
}

template <typename Function>
Function vendorEntry(const Call& call) {
    return reinterpret_cast<Function>(gRecorder.entries[call.entryPoint]);
}

// The call's line up to its closing parenthesis, or nullptr when nothing is
// recorded. An entry point the vendor's library lacks is noted once a session.
template <typename... Arguments>
std::string* callLine(const Call& call, Arguments... arguments) {
    if (gRecorder.trace == nullptr) return nullptr;
    unsigned long bit = 1ul << call.entryPoint;
    if (gRecorder.vendor != nullptr && gRecorder.entries[call.entryPoint] == nullptr &&
        (gRecorder.missingNoted & bit) == 0) {
        gRecorder.missingNoted |= bit;
        writeNote(call.nanoseconds, missingNote(call.entryPoint));
    }
    std::string& line = gRecorder.line;
    line = traceCallLineStart(call.nanoseconds, kEntryPointNames[call.entryPoint]);
    traceAppendValues(line, arguments...);
    line += ')';
    return &line;
}

template <typename... Arguments>
void recordCall(const Call& call, Arguments... arguments) {
    if (std::string* line = callLine(call, arguments...)) traceWriteLine(gRecorder.trace, *line);
}

template <typename Result, typename... Arguments>
void recordCallWithResult(const Call& call, Result result, Arguments... arguments) {
    if (std::string* line = callLine(call, arguments...)) {
        *line += " -> ";
        traceAppendValue(*line, result);
        traceWriteLine(gRecorder.trace, *line);
    }
}

}  // namespace

int start_ZOR3DOF(void) {
    Call call = beginCall(kStart);
    auto vendor = vendorEntry<decltype(&start_ZOR3DOF)>(call);
    int result = vendor != nullptr ? vendor() : kNoStart;
    recordCallWithResult(call, result);
    return result;
}

int start_ZOR3DOF2(const char* first, const char* second, const char* third) {
    Call call = beginCall(kStart2);
    auto vendor = vendorEntry<decltype(&start_ZOR3DOF2)>(call);
    int result = vendor != nullptr ? vendor(first, second, third) : kNoStart;
    recordCallWithResult(call, result, first, second, third);
    return result;
}

void close_ZOR3DOF(void) {
    Call call = beginCall(kClose);
    auto vendor = vendorEntry<decltype(&close_ZOR3DOF)>(call);
    if (vendor != nullptr) vendor();
    recordCall(call);
    endSession();
}

void sendCommand_ZOR3DOF(signed char commandCode, int platformId) {
    Call call = beginCall(kSendCommand);
    auto vendor = vendorEntry<decltype(&sendCommand_ZOR3DOF)>(call);
    if (vendor != nullptr) vendor(commandCode, platformId);
    recordCall(call, static_cast<int>(commandCode), platformId);
}

void updateMotion_ZOR3DOF(float frontalPitch, float lateralPitch, float accelerationX, float accelerationY,
                          float accelerationZ) {
    Call call = beginCall(kUpdateMotion);
    auto vendor = vendorEntry<decltype(&updateMotion_ZOR3DOF)>(call);
    if (vendor != nullptr) vendor(frontalPitch, lateralPitch, accelerationX, accelerationY, accelerationZ);
    recordCall(call, frontalPitch, lateralPitch, accelerationX, accelerationY, accelerationZ);
}

void updateMotionParameters_ZOR3DOF(int optimization, int motionType, float baseSpeed, float accelerationCurve,
                                    int platformId) {
    Call call = beginCall(kUpdateMotionParameters);
    auto vendor = vendorEntry<decltype(&updateMotionParameters_ZOR3DOF)>(call);
    if (vendor != nullptr) vendor(optimization, motionType, baseSpeed, accelerationCurve, platformId);
    recordCall(call, optimization, motionType, baseSpeed, accelerationCurve, platformId);
}

int getStatus_ZOR3DOF(int platformId) {
    Call call = beginCall(kGetStatus);
    auto vendor = vendorEntry<decltype(&getStatus_ZOR3DOF)>(call);
    int result = vendor != nullptr ? vendor(platformId) : kNoInt;
    recordCallWithResult(call, result, platformId);
    return result;
}

const char* getLastCommError_ZOR3DOF(void) {
    Call call = beginCall(kGetLastCommError);
    auto vendor = vendorEntry<decltype(&getLastCommError_ZOR3DOF)>(call);
    const char* result = vendor != nullptr ? vendor() : gRecorder.ownError.c_str();
    recordCallWithResult(call, result);
    return result;
}

int getMotionType_ZOR3DOF(int platformId) {
    Call call = beginCall(kGetMotionType);
    auto vendor = vendorEntry<decltype(&getMotionType_ZOR3DOF)>(call);
    int result = vendor != nullptr ? vendor(platformId) : kNoInt;
    recordCallWithResult(call, result, platformId);
    return result;
}

int getOptimizationType_ZOR3DOF(int platformId) {
    Call call = beginCall(kGetOptimizationType);
    auto vendor = vendorEntry<int (*)(int)>(call);
    int result = vendor != nullptr ? vendor(platformId) : kNoInt;
    recordCallWithResult(call, result, platformId);
    return result;
}

int getRumbleMode_ZOR3DOF(int platformId) {
    Call call = beginCall(kGetRumbleMode);
    auto vendor = vendorEntry<decltype(&getRumbleMode_ZOR3DOF)>(call);
    int result = vendor != nullptr ? vendor(platformId) : kNoInt;
    recordCallWithResult(call, result, platformId);
    return result;
}

float getBaseSpeed_ZOR3DOF(int platformId) {
    Call call = beginCall(kGetBaseSpeed);
    auto vendor = vendorEntry<decltype(&getBaseSpeed_ZOR3DOF)>(call);
    float result = vendor != nullptr ? vendor(platformId) : kNoFloat;
    recordCallWithResult(call, result, platformId);
    return result;
}

float getBaseAccelerationCurve_ZOR3DOF(int platformId) {
    Call call = beginCall(kGetBaseAccelerationCurve);
    auto vendor = vendorEntry<decltype(&getBaseAccelerationCurve_ZOR3DOF)>(call);
    float result = vendor != nullptr ? vendor(platformId) : kNoFloat;
    recordCallWithResult(call, result, platformId);
    return result;
}

float getRumbleFreq_ZOR3DOF(int platformId) {
    Call call = beginCall(kGetRumbleFreq);
    auto vendor = vendorEntry<decltype(&getRumbleFreq_ZOR3DOF)>(call);
    float result = vendor != nullptr ? vendor(platformId) : kNoFloat;
    recordCallWithResult(call, result, platformId);
    return result;
}

float getRumbleIntensity_ZOR3DOF(int platformId) {
    Call call = beginCall(kGetRumbleIntensity);
    auto vendor = vendorEntry<decltype(&getRumbleIntensity_ZOR3DOF)>(call);
    float result = vendor != nullptr ? vendor(platformId) : kNoFloat;
    recordCallWithResult(call, result, platformId);
    return result;
}

float getAxisPosition_ZOR3DOF(int axis, int platformId) {
    Call call = beginCall(kGetAxisPosition);
    auto vendor = vendorEntry<decltype(&getAxisPosition_ZOR3DOF)>(call);
    float result = vendor != nullptr ? vendor(axis, platformId) : kNoFloat;
    recordCallWithResult(call, result, axis, platformId);
    return result;
}

void updateRumble_ZOR3DOF(int rumbleMode, float frequency, float intensity) {
    Call call = beginCall(kUpdateRumble);
    auto vendor = vendorEntry<decltype(&updateRumble_ZOR3DOF)>(call);
    if (vendor != nullptr) vendor(rumbleMode, frequency, intensity);
    recordCall(call, rumbleMode, frequency, intensity);
}

void playRumble_ZOR3DOF(int effectNumber, float modulationFactor) {
    Call call = beginCall(kPlayRumble);
    auto vendor = vendorEntry<decltype(&playRumble_ZOR3DOF)>(call);
    if (vendor != nullptr) vendor(effectNumber, modulationFactor);
    recordCall(call, effectNumber, modulationFactor);
}
