// The recorder: a driver library that forwards each of the eighteen entry
// points, with its arguments as given, to the vendor's library beside it,
// returns the vendor's answer as it came, and appends one line per call to a
// trace file beside it. Every start call begins a session in the trace.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "ZOR3DOF_ENTRY_POINTS.h"
#include "library_loader.h"
#include "trace_file.h"
#include "trace_format.h"

namespace {

const char kTraceFileStem[] = "ZOR3DOF_HOSTDRIVER.trace";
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
    std::string folder;  // the recorder's own, empty when unknown
    TraceFile* trace;    // nullptr while nothing is recorded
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
    bool decorated = entryPoint == kEntry_getOptimizationType_ZOR3DOF;
    return decorated ? optimizationTypeExportName() : kEntryPointNames[entryPoint];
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
    gRecorder.folder = folder;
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
    if (gRecorder.entries[kEntry_getLastCommError_ZOR3DOF] == nullptr) {
        gRecorder.ownError = kOwnErrorPrefix + missingNote(kEntry_getLastCommError_ZOR3DOF);
    }
}

void writeNote(std::int64_t nanoseconds, const std::string& text) {
    gRecorder.line = traceNoteLine(nanoseconds, text.c_str());
    traceWriteLine(gRecorder.trace, gRecorder.line);
}

// The trace beside the recorder; while another process writes that one,
// a trace of this process's own beside it, named with its id, so that
// two consoles never mix their lines in one session.
TraceFile* openTrace() {
    TraceFile* file = nullptr;
    std::string reason;
    if (traceFileOpen(gRecorder.folder + kTraceFileName, true, &file, &reason) == kTraceBusy) {
        std::string own = gRecorder.folder + kTraceFileStem + "." + std::to_string(traceProcessId()) + ".txt";
        traceFileOpen(own, true, &file, &reason);
    }
    return file;
}

void beginSession(Clock::time_point now) {
    gRecorder.inSession = true;
    gRecorder.sessionStart = now;
    gRecorder.missingNoted = 0;
    if (gRecorder.trace == nullptr && !gRecorder.folder.empty()) gRecorder.trace = openTrace();
    if (gRecorder.trace == nullptr) return;
    gRecorder.line = traceSessionHeader(kTraceSourceRecorder, gRecorder.vendorPath.c_str());
    traceWriteLine(gRecorder.trace, gRecorder.line);
    if (!gRecorder.loadProblem.empty()) writeNote(0, gRecorder.loadProblem);
}

void endSession() {
    gRecorder.inSession = false;
    traceFileClose(gRecorder.trace);
    gRecorder.trace = nullptr;
}

// Loads the vendor's library at the first call and reads the clock once for
// the call; a start call, or a first call without one, begins a session.
Call beginCall(EntryPoint entryPoint) {
    if (!gRecorder.loadTried) loadVendor();
    Clock::time_point now = Clock::now();
    bool start = entryPoint == kEntry_start_ZOR3DOF || entryPoint == kEntry_start_ZOR3DOF2;
    if (start || !gRecorder.inSession) beginSession(now);
    auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - gRecorder.sessionStart);
    return Call{entryPoint, static_cast<std::int64_t>(elapsed.count())};
}

template <typename Function>
Function vendorEntry(const Call& call) {
    return reinterpret_cast<Function>(gRecorder.entries[call.entryPoint]);
}

// Whether the call is recorded. An entry point the vendor's library lacks
// is noted once a session.
bool recording(const Call& call) {
    if (gRecorder.trace == nullptr) return false;
    unsigned long bit = 1ul << call.entryPoint;
    if (gRecorder.vendor != nullptr && gRecorder.entries[call.entryPoint] == nullptr &&
        (gRecorder.missingNoted & bit) == 0) {
        gRecorder.missingNoted |= bit;
        writeNote(call.nanoseconds, missingNote(call.entryPoint));
    }
    return true;
}

// The call goes out in one write before it returns, so a process killed at
// any moment loses no call it made.
template <typename Result, typename... Arguments>
void recordCallLines(const Call& call, const Result* result, Arguments... arguments) {
    if (!recording(call)) return;
    traceComposeCall(gRecorder.line, call.nanoseconds, kEntryPointNames[call.entryPoint], result, arguments...);
    traceFileWrite(gRecorder.trace, gRecorder.line.data(), gRecorder.line.size());
}

template <typename... Arguments>
void recordCall(const Call& call, Arguments... arguments) {
    recordCallLines(call, kTraceNoResult, arguments...);
}

template <typename Result, typename... Arguments>
void recordCallWithResult(const Call& call, Result result, Arguments... arguments) {
    recordCallLines(call, &result, arguments...);
}

// The answer of a call whose entry point the vendor's library lacks.
template <typename Result>
Result fallback(EntryPoint entryPoint) {
    if constexpr (std::is_same<Result, const char*>::value) {
        return gRecorder.ownError.c_str();
    } else if constexpr (std::is_same<Result, int>::value) {
        bool start = entryPoint == kEntry_start_ZOR3DOF || entryPoint == kEntry_start_ZOR3DOF2;
        return start ? kNoStart : kNoInt;
    } else {
        return kNoFloat;
    }
}

// One forwarder: the call goes to the vendor's entry point as given, and
// its line goes to the trace with the vendor's answer.
template <EntryPoint entryPoint, typename Result, typename... Arguments>
Result forward(Arguments... arguments) {
    Call call = beginCall(entryPoint);
    auto vendor = vendorEntry<Result (*)(Arguments...)>(call);
    if constexpr (std::is_void<Result>::value) {
        if (vendor != nullptr) vendor(arguments...);
        recordCall(call, arguments...);
        if (entryPoint == kEntry_close_ZOR3DOF) endSession();
    } else {
        Result result = vendor != nullptr ? vendor(arguments...) : fallback<Result>(entryPoint);
        recordCallWithResult(call, result, arguments...);
        return result;
    }
}

}  // namespace

// The eighteen exported entry points, one per row of the table.
#define ZOR3DOF_FORWARDER(name, Result, parameters, arguments) \
    Result name parameters { return forward<kEntry_##name, Result> arguments; }
ZOR3DOF_ENTRY_POINTS(ZOR3DOF_FORWARDER)
