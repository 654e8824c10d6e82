// The stand-in ZOR3DOF driver's interface: the vendor's entry points, the
// trace and the error text. What each call does to the platforms is the
// model's (modelApplyCall in platform_model.cpp), which the viewer's replay
// calls too. There is no thread and no timer; every call reads the clock
// once, brings the actuators up to that time and traces the same time, so
// the trace replays exactly.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "ZOR3DOF_ENTRY_POINTS.h"
#include "platform_model.h"
#include "sim_clock.h"
#include "trace_file.h"
#include "trace_format.h"

namespace {

struct Driver {
    bool started;
    std::int64_t startTime;  // the clock at the start, nanoseconds
    TraceFile* trace;
    PlatformModel model;
    std::string shownProblem;
    std::string line;  // the trace line under construction
};

Driver gDriver;

std::int64_t monotonicNanoseconds() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

SimClock gClock = monotonicNanoseconds;

std::int64_t sessionTime() { return gClock() - gDriver.startTime; }

template <typename... Args>
void traceCall(std::int64_t now, const char* entryPoint, Args... args) {
    if (gDriver.trace == nullptr) return;
    traceComposeCall(gDriver.line, now, entryPoint, kTraceNoResult, args...);
    traceFileWrite(gDriver.trace, gDriver.line.data(), gDriver.line.size());
}

template <typename Result, typename... Args>
void traceCallResult(std::int64_t now, Result result, const char* entryPoint, Args... args) {
    if (gDriver.trace == nullptr) return;
    traceComposeCall(gDriver.line, now, entryPoint, &result, args...);
    traceFileWrite(gDriver.trace, gDriver.line.data(), gDriver.line.size());
}

// Every call but the starts and the error text begins here: reads the clock
// once for the call. False, with the reason reported, when the driver is
// not started.
bool beginCall(EntryPoint entryPoint, std::int64_t* now) {
    if (!gDriver.started) {
        modelReport(gDriver.model, "%s: driver no arrancado", kEntryPointNames[entryPoint]);
        return false;
    }
    *now = sessionTime();
    return true;
}

template <typename... Args>
ModelAnswer applyCall(EntryPoint entryPoint, std::int64_t now, Args... args) {
    return modelApplyCall(gDriver.model, now, modelCall(entryPoint, args...));
}

// A call without a result: applied to the platforms, then traced.
template <typename... Args>
void voidCall(EntryPoint entryPoint, Args... args) {
    std::int64_t now = 0;
    if (!beginCall(entryPoint, &now)) return;
    applyCall(entryPoint, now, args...);
    traceCall(now, kEntryPointNames[entryPoint], args...);
}

// A getter: the model's answer, or -1 or 0 when the driver is not started.
template <typename... Args>
int intCall(EntryPoint entryPoint, Args... args) {
    std::int64_t now = 0;
    int result = beginCall(entryPoint, &now) ? applyCall(entryPoint, now, args...).i : kStatusUnknown;
    traceCallResult(now, result, kEntryPointNames[entryPoint], args...);
    return result;
}

template <typename... Args>
float floatCall(EntryPoint entryPoint, Args... args) {
    std::int64_t now = 0;
    float result = beginCall(entryPoint, &now) ? applyCall(entryPoint, now, args...).f : 0.0f;
    traceCallResult(now, result, kEntryPointNames[entryPoint], args...);
    return result;
}

// A start while started fails; it is traced when a trace is open.
bool refuseSecondStart(const char* entryPoint) {
    if (!gDriver.started) return false;
    modelReport(gDriver.model, "el driver ya esta arrancado");
    traceCallResult(sessionTime(), 0, entryPoint);
    return true;
}

void openPlatforms(int count) {
    gDriver.startTime = gClock();
    modelOpen(gDriver.model, count, 0);
    gDriver.started = true;
}

}  // namespace

void simUseClock(SimClock clock) { gClock = clock != nullptr ? clock : monotonicNanoseconds; }

int start_ZOR3DOF(void) {
    if (refuseSecondStart("start_ZOR3DOF")) return 0;
    openPlatforms(1);
    return 1;
}

int start_ZOR3DOF2(const char* connection, const char* platforms, const char* tracePath) {
    if (gDriver.started) {
        modelReport(gDriver.model, "el driver ya esta arrancado");
        traceCallResult(sessionTime(), 0, "start_ZOR3DOF2", connection, platforms, tracePath);
        return 0;
    }
    if (connection == nullptr || platforms == nullptr || tracePath == nullptr) {
        modelReport(gDriver.model, "start_ZOR3DOF2: faltan textos de arranque");
        return 0;
    }
    if (std::strcmp(connection, "SIM") != 0) {
        modelReport(gDriver.model, "conexion no soportada: \"%.60s\" (use SIM)", connection);
        return 0;
    }
    int count = 0;
    if (!parsePlatformCount(platforms, &count)) {
        modelReport(gDriver.model, "numero de plataformas no valido: \"%.40s\" (1 a %d)", platforms, kMaxPlatforms);
        return 0;
    }
    TraceFile* traceFile = nullptr;
    if (std::strcmp(tracePath, "-") != 0) {
        // Two sessions in one file would read as one that did not happen.
        std::string reason;
        TraceOpenOutcome opened = traceFileOpen(tracePath, true, &traceFile, &reason);
        if (opened == kTraceBusy) {
            modelReport(gDriver.model, "la traza \"%.80s\" esta en uso por otro proceso", tracePath);
            return 0;
        }
        if (opened != kTraceOpened) {
            modelReport(gDriver.model, "no se puede abrir la traza \"%.80s\": %s", tracePath, reason.c_str());
            return 0;
        }
    }
    openPlatforms(count);
    gDriver.trace = traceFile;
    if (traceFile != nullptr) {
        std::string header = traceSessionHeader(kTraceSourceSimulator, nullptr);
        traceWriteLine(gDriver.trace, header);
    }
    traceCallResult(0, 1, "start_ZOR3DOF2", connection, platforms, tracePath);
    return 1;
}

void close_ZOR3DOF(void) {
    std::int64_t now = 0;
    if (!beginCall(kEntry_close_ZOR3DOF, &now)) return;
    applyCall(kEntry_close_ZOR3DOF, now);
    traceCall(now, "close_ZOR3DOF");
    traceFileClose(gDriver.trace);
    gDriver.trace = nullptr;
    gDriver.started = false;
}

void sendCommand_ZOR3DOF(signed char commandCode, int platformId) {
    voidCall(kEntry_sendCommand_ZOR3DOF, commandCode, platformId);
}

void updateMotion_ZOR3DOF(float frontalPitch, float lateralPitch, float accelerationX,
                          float accelerationY, float accelerationZ) {
    voidCall(kEntry_updateMotion_ZOR3DOF, frontalPitch, lateralPitch, accelerationX, accelerationY, accelerationZ);
}

void updateMotionParameters_ZOR3DOF(int optimization, int motionType, float baseSpeed,
                                    float accelerationCurve, int platformId) {
    voidCall(kEntry_updateMotionParameters_ZOR3DOF, optimization, motionType, baseSpeed, accelerationCurve,
             platformId);
}

int getStatus_ZOR3DOF(int platformId) { return intCall(kEntry_getStatus_ZOR3DOF, platformId); }

const char* getLastCommError_ZOR3DOF(void) {
    gDriver.shownProblem = applyCall(kEntry_getLastCommError_ZOR3DOF, 0).text;
    if (gDriver.started) traceCallResult(sessionTime(), gDriver.shownProblem.c_str(), "getLastCommError_ZOR3DOF");
    return gDriver.shownProblem.c_str();
}

int getMotionType_ZOR3DOF(int platformId) { return intCall(kEntry_getMotionType_ZOR3DOF, platformId); }

int getOptimizationType_ZOR3DOF(int platformId) { return intCall(kEntry_getOptimizationType_ZOR3DOF, platformId); }

int getRumbleMode_ZOR3DOF(int platformId) { return intCall(kEntry_getRumbleMode_ZOR3DOF, platformId); }

float getBaseSpeed_ZOR3DOF(int platformId) { return floatCall(kEntry_getBaseSpeed_ZOR3DOF, platformId); }

float getBaseAccelerationCurve_ZOR3DOF(int platformId) {
    return floatCall(kEntry_getBaseAccelerationCurve_ZOR3DOF, platformId);
}

float getRumbleFreq_ZOR3DOF(int platformId) { return floatCall(kEntry_getRumbleFreq_ZOR3DOF, platformId); }

float getRumbleIntensity_ZOR3DOF(int platformId) {
    return floatCall(kEntry_getRumbleIntensity_ZOR3DOF, platformId);
}

float getAxisPosition_ZOR3DOF(int axis, int platformId) {
    return floatCall(kEntry_getAxisPosition_ZOR3DOF, axis, platformId);
}

void updateRumble_ZOR3DOF(int rumbleMode, float frequency, float intensity) {
    voidCall(kEntry_updateRumble_ZOR3DOF, rumbleMode, frequency, intensity);
}

void playRumble_ZOR3DOF(int effectNumber, float modulationFactor) {
    voidCall(kEntry_playRumble_ZOR3DOF, effectNumber, modulationFactor);
}
