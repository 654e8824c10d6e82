// The stand-in ZOR3DOF driver's interface: the vendor's entry points, each
// generated from the table of entry points, calling the platform model's
// driver (model_driver.cpp), which the viewer's replay runs too, and
// tracing the call. There is no thread and no timer; every call reads the
// clock once, the model brings the actuators up to that time and the trace
// gets the same time, so the trace replays exactly.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "ZOR3DOF_ENTRY_POINTS.h"
#include "model_driver.h"
#include "sim_clock.h"
#include "trace_file.h"
#include "trace_format.h"

namespace {

struct Driver {
    ModelDriver model;
    std::int64_t startTime;  // the clock at the start, nanoseconds
    std::int64_t callTime;   // the session time of the call under way
    TraceFile* trace;
    std::string line;  // the trace line under construction
};

std::int64_t monotonicNanoseconds() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

SimClock gClock = monotonicNanoseconds;

// The model reads the time its call was given.
std::int64_t callTime(void* context) { return static_cast<Driver*>(context)->callTime; }

Driver makeDriver() {
    Driver driver;
    driver.startTime = driver.callTime = 0;
    driver.trace = nullptr;
    return driver;
}

Driver gDriver = makeDriver();
const DriverApi gModel = [] {
    modelDriverInit(&gDriver.model, callTime, &gDriver);
    return modelDriverApi(&gDriver.model);
}();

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

// The trace a start names: start_ZOR3DOF2's third text; start_ZOR3DOF has none.
const char* tracePathOf() { return ZOR3DOF_SIM_NO_TRACE; }
const char* tracePathOf(const char*, const char*, const char* tracePath) { return tracePath; }

// Opens the trace of a session just started, with its header. False, with
// the reason reported, when it cannot be opened.
bool openTrace(const char* tracePath) {
    if (std::strcmp(tracePath, ZOR3DOF_SIM_NO_TRACE) == 0) return true;
    // Two sessions in one file would read as one that did not happen.
    std::string reason;
    TraceOpenOutcome opened = traceFileOpen(tracePath, true, &gDriver.trace, &reason);
    if (opened == kTraceBusy) {
        modelReport(gDriver.model.model, "la traza \"%.80s\" esta en uso por otro proceso", tracePath);
        return false;
    }
    if (opened == kTraceNotATrace) {
        modelReport(gDriver.model.model, "\"%.80s\" no es una traza: no se le anaden lineas", tracePath);
        return false;
    }
    if (opened != kTraceOpened) {
        modelReport(gDriver.model.model, "no se puede abrir la traza \"%.80s\": %s", tracePath, reason.c_str());
        return false;
    }
    std::string header = traceSessionHeader(kTraceSourceSimulator, nullptr);
    traceWriteLine(gDriver.trace, header);
    return true;
}

// The call as the model answers it at the time the clock reads now (0 for
// a start, which begins the session's time), traced while a trace is open.
// A start opens the trace it names; a close closes it.
template <EntryPoint entryPoint, typename Member, typename... Args>
auto tracedCallWith(Member member, Args... args) {
    bool wasStarted = gDriver.model.started;
    if (!wasStarted) gDriver.startTime = gClock();
    gDriver.callTime = wasStarted ? sessionTime() : 0;
    if constexpr (std::is_void<decltype(driverCall(gModel, member, args...))>::value) {
        driverCall(gModel, member, args...);
        traceCall(gDriver.callTime, kEntryPointNames[entryPoint], args...);
        if (!gDriver.model.started && gDriver.trace != nullptr) {
            traceFileClose(gDriver.trace);
            gDriver.trace = nullptr;
        }
    } else {
        auto result = driverCall(gModel, member, args...);
        if constexpr (entryPoint == kEntry_start_ZOR3DOF || entryPoint == kEntry_start_ZOR3DOF2) {
            if (!wasStarted && gDriver.model.started && !openTrace(tracePathOf(args...))) {
                gDriver.model.started = false;
                return 0;
            }
        }
        traceCallResult(gDriver.callTime, result, kEntryPointNames[entryPoint], args...);
        return result;
    }
}

// As a function that takes the entry point's arguments.
template <EntryPoint entryPoint, typename Member>
auto tracedCall(Member member) {
    return [member](auto... args) { return tracedCallWith<entryPoint>(member, args...); };
}

}  // namespace

void simUseClock(SimClock clock) { gClock = clock != nullptr ? clock : monotonicNanoseconds; }

#define ZOR3DOF_STAND_IN_ENTRY(name, Result, parameters, arguments) \
    Result name parameters { return tracedCall<kEntry_##name>(&DriverApi::name) arguments; }
ZOR3DOF_ENTRY_POINTS(ZOR3DOF_STAND_IN_ENTRY)
#undef ZOR3DOF_STAND_IN_ENTRY
