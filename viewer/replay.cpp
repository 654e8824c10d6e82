#include "replay.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// Argument types, one letter each (i int, f float, s text), and the
// result's, v for none, as the driver header declares them.
template <typename Type>
constexpr char typeLetter() {
    if constexpr (std::is_void<Type>::value) {
        return 'v';
    } else if constexpr (std::is_same<Type, float>::value) {
        return 'f';
    } else if constexpr (std::is_same<Type, const char*>::value) {
        return 's';
    } else {
        return 'i';
    }
}

struct Signature {
    const char* name;
    std::size_t nameLength;
    char args[kMaxCallArguments + 1];
    std::size_t argCount;
    char result;
};

template <typename Function>
struct SignatureOf;

template <typename Result, typename... Arguments>
struct SignatureOf<Result (*)(Arguments...)> {
    static constexpr Signature make(const char* name, std::size_t nameLength) {
        return {name, nameLength, {typeLetter<Arguments>()..., '\0'}, sizeof...(Arguments), typeLetter<Result>()};
    }
};

#define ZOR3DOF_REPLAY_SIGNATURE(name, Result, parameters, arguments) \
    SignatureOf<decltype(&name)>::make(#name, sizeof #name - 1),
constexpr Signature kSignatures[kEntryPointCount] = {ZOR3DOF_ENTRY_POINTS(ZOR3DOF_REPLAY_SIGNATURE)};
#undef ZOR3DOF_REPLAY_SIGNATURE

// The entry point of that name, or kEntryPointCount.
EntryPoint findEntryPoint(const std::string& name) {
    for (int entry = 0; entry < kEntryPointCount; ++entry) {
        const Signature& signature = kSignatures[entry];
        if (signature.nameLength == name.size() && std::memcmp(signature.name, name.data(), name.size()) == 0) {
            return static_cast<EntryPoint>(entry);
        }
    }
    return kEntryPointCount;
}

bool fits(const TraceValue& value, char type) {
    switch (type) {
        case 'i': return value.kind == TraceValue::Int && value.i >= INT32_MIN && value.i <= INT32_MAX;
        case 'f': return value.kind == TraceValue::Int || value.kind == TraceValue::Float;
        default: return value.kind == TraceValue::Text || value.kind == TraceValue::Null;
    }
}

bool checkSignature(const TraceRecord& call, const Signature& signature, std::string* error) {
    std::size_t count = signature.argCount;
    if (call.args.size() != count) {
        *error = call.entryPoint + " takes " + std::to_string(count) + " arguments";
        return false;
    }
    for (std::size_t at = 0; at < count; ++at) {
        if (!fits(call.args[at], signature.args[at])) {
            *error = "argument " + std::to_string(at + 1) + " of " + call.entryPoint + " has the wrong type";
            return false;
        }
    }
    // A recording driver may have no result to give when the entry point is missing.
    if (call.hasResult && (signature.result == 'v' || !fits(call.result, signature.result))) {
        *error = "the result of " + call.entryPoint + " does not fit it";
        return false;
    }
    return true;
}

int intArg(const TraceRecord& call, std::size_t at) { return static_cast<int>(call.args[at].i); }
float floatArg(const TraceRecord& call, std::size_t at) { return call.args[at].f; }

PlatformState unknownState() {
    PlatformState state;
    for (int axis = 0; axis < kAxisCount; ++axis) state.position[axis] = state.target[axis] = NAN;
    state.status = kStatusUnknown;
    state.motionType = state.optimization = state.rumbleMode = -1;
    state.baseSpeed = state.accelerationCurve = state.rumbleFrequency = state.rumbleIntensity = NAN;
    return state;
}

}  // namespace

PlatformState platformState(const SimPlatform& platform) {
    PlatformState state;
    for (int axis = 0; axis < kAxisCount; ++axis) {
        state.position[axis] = platform.axes[axis].position;
        state.target[axis] = platform.axes[axis].target;
    }
    state.status = modelStatus(platform);
    state.motionType = platform.motionType;
    state.optimization = platform.optimization;
    state.baseSpeed = platform.baseSpeed;
    state.accelerationCurve = platform.accelerationCurve;
    state.rumbleMode = platform.rumbleMode;
    state.rumbleFrequency = platform.rumbleFrequency;
    state.rumbleIntensity = platform.rumbleIntensity;
    return state;
}

namespace {

void addMark(Replay& replay, int platformId, MarkKind kind, const char* label) {
    if (replay.takeMark) replay.takeMark({replay.now, platformId, kind, label});
}

const char* commandName(int command) {
    switch (command) {
        case kCommandPark: return "park";
        case kCommandReady: return "ready";
        case kCommandEmergencyStop: return "emergency stop";
        case kCommandReset: return "reset";
        default: return nullptr;
    }
}

void markCommand(Replay& replay, const TraceRecord& call) {
    const char* name = commandName(intArg(call, 0));
    char label[32];
    if (name == nullptr) std::snprintf(label, sizeof label, "command %d", intArg(call, 0));
    addMark(replay, intArg(call, 1), kMarkCommand, name != nullptr ? name : label);
}

void markParameters(Replay& replay, const TraceRecord& call) {
    if (!replay.takeMark) return;
    char label[96];
    std::snprintf(label, sizeof label, "speed %g curve %g type %d opt %d", static_cast<double>(floatArg(call, 2)),
                  static_cast<double>(floatArg(call, 3)), intArg(call, 1), intArg(call, 0));
    addMark(replay, intArg(call, 4), kMarkParameters, label);
}

// Marks where a motion target was clamped or where a platform ignored it.
void markTarget(Replay& replay, const ModelAnswer& answer) {
    if (answer.targetOutcome & kTargetNotFinite) {
        addMark(replay, 0, kMarkIgnored, "target ignored: not finite");
        return;
    }
    if (answer.targetOutcome & kTargetClamped) addMark(replay, 0, kMarkClamped, "target clamped");
    for (int index = 0; index < replay.model.platformCount; ++index) {
        if ((answer.refusedBy & (1u << index)) == 0) continue;
        addMark(replay, index + 1, kMarkIgnored,
                replay.model.platforms[index].emergencyStop ? "target ignored: stopped" : "target ignored: parked");
    }
}

// Compares one recorded result with the model's answer, bit for bit.
template <typename Value>
void compareResult(Replay& replay, const TraceRecord& call, std::size_t lineNumber, Value replayed,
                   Value recorded) {
    if (!call.hasResult) return;
    ++replay.checked;
    if (std::memcmp(&replayed, &recorded, sizeof replayed) == 0 || replay.mismatchLine != 0) return;
    std::string line;
    traceAppendFloat(line, static_cast<float>(recorded));
    line += ", replayed ";
    traceAppendFloat(line, static_cast<float>(replayed));
    replay.mismatchLine = lineNumber;
    replay.mismatch = call.entryPoint + " recorded " + line;
}

// The call through the simulator's own behaviour, at its recorded time.
void playModelled(Replay& replay, const TraceRecord& call, EntryPoint entry, std::size_t lineNumber) {
    ModelCall modelled = {entry, {}, {}};
    const char* types = kSignatures[entry].args;
    for (std::size_t at = 0; types[at] != '\0'; ++at) {
        if (types[at] == 'i') modelled.ints[at] = intArg(call, at);
        if (types[at] == 'f') modelled.floats[at] = floatArg(call, at);
    }
    ModelAnswer answer = modelApplyCall(replay.model, replay.now, modelled);
    if (entry == kEntry_updateMotion_ZOR3DOF) markTarget(replay, answer);
    if (entry == kEntry_getStatus_ZOR3DOF) {
        compareResult(replay, call, lineNumber, answer.i, static_cast<int>(call.result.i));
    }
    if (entry == kEntry_getAxisPosition_ZOR3DOF) compareResult(replay, call, lineNumber, answer.f, call.result.f);
    if (!replay.model.problem.empty()) replay.lastProblem = replay.model.problem;
}

// The recorded platforms a call names: 0 is every platform for the calls
// that change state and the first for the getters.
void recordedRange(Replay& replay, int platformId, bool getter, int* first, int* last) {
    if (platformId == 0 && !getter) {
        *first = 0;
        *last = replay.platformCount - 1;
        return;
    }
    int id = platformId == 0 ? 1 : platformId;
    if (id < 1 || id > kMaxPlatforms) {
        *first = 0;
        *last = -1;
        return;
    }
    if (id > replay.platformCount) replay.platformCount = id;
    *first = *last = id - 1;
}

void recordField(Replay& replay, const TraceRecord& call, EntryPoint entry) {
    int first = 0;
    int last = -1;
    recordedRange(replay, intArg(call, entry == kEntry_getAxisPosition_ZOR3DOF ? 1 : 0), true, &first, &last);
    if (first > last || !call.hasResult) return;
    PlatformState& state = replay.recorded[first];
    int i = static_cast<int>(call.result.i);
    float f = call.result.f;
    switch (entry) {
        case kEntry_getStatus_ZOR3DOF: state.status = i; break;
        case kEntry_getMotionType_ZOR3DOF: state.motionType = i; break;
        case kEntry_getOptimizationType_ZOR3DOF: state.optimization = i; break;
        case kEntry_getRumbleMode_ZOR3DOF: state.rumbleMode = i; break;
        case kEntry_getBaseSpeed_ZOR3DOF: state.baseSpeed = f; break;
        case kEntry_getBaseAccelerationCurve_ZOR3DOF: state.accelerationCurve = f; break;
        case kEntry_getRumbleFreq_ZOR3DOF: state.rumbleFrequency = f; break;
        case kEntry_getRumbleIntensity_ZOR3DOF: state.rumbleIntensity = f; break;
        case kEntry_getAxisPosition_ZOR3DOF: {
            int axis = intArg(call, 0);
            if (axis >= 1 && axis <= kAxisCount) state.position[axis - 1] = f;
            break;
        }
        default: break;
    }
}

void playRecorded(Replay& replay, const TraceRecord& call, EntryPoint entry) {
    int first = 0;
    int last = -1;
    switch (entry) {
        case kEntry_updateMotionParameters_ZOR3DOF:
            recordedRange(replay, intArg(call, 4), false, &first, &last);
            for (int index = first; index <= last; ++index) {
                PlatformState& state = replay.recorded[index];
                state.optimization = intArg(call, 0);
                state.motionType = intArg(call, 1);
                state.baseSpeed = floatArg(call, 2);
                state.accelerationCurve = floatArg(call, 3);
            }
            break;
        case kEntry_updateRumble_ZOR3DOF:
            for (int index = 0; index < kMaxPlatforms; ++index) {
                PlatformState& state = replay.recorded[index];
                state.rumbleMode = intArg(call, 0);
                state.rumbleFrequency = floatArg(call, 1);
                state.rumbleIntensity = floatArg(call, 2);
            }
            break;
        case kEntry_close_ZOR3DOF:
        case kEntry_sendCommand_ZOR3DOF:
        case kEntry_updateMotion_ZOR3DOF:
        case kEntry_playRumble_ZOR3DOF: break;
        default: recordField(replay, call, entry); break;
    }
}

// The session's first start: the platform count from its second text.
void playStart(Replay& replay, const TraceRecord& call, EntryPoint entry) {
    if (replay.started || !call.hasResult || call.result.i != 1) return;
    replay.started = true;
    // Without a count it can read, a recorded session grows with the ids its calls name.
    int count = 1;
    if (entry == kEntry_start_ZOR3DOF2 && call.args[1].kind == TraceValue::Text) {
        parsePlatformCount(call.args[1].text.c_str(), &count);
    }
    replay.platformCount = count;
    if (replay.modelled) modelOpen(replay.model, count, replay.now);
}

}  // namespace

void replayBegin(Replay& replay, const TraceRecord& header) {
    std::function<void(const ReplayMark&)> takeMark = std::move(replay.takeMark);
    replay = Replay();
    replay.takeMark = std::move(takeMark);
    replay.modelled = header.source == kTraceSourceSimulator;
    for (PlatformState& state : replay.recorded) state = unknownState();
}

bool replayLine(Replay& replay, const std::string& line, std::size_t lineNumber, TraceRecord* record,
                std::string* error) {
    if (!parseTraceLine(line, record, error)) return false;
    return record->kind != TraceRecord::Call || replayCall(replay, *record, lineNumber, error);
}

bool replayCall(Replay& replay, const TraceRecord& call, std::size_t lineNumber, std::string* error) {
    EntryPoint entry = findEntryPoint(call.entryPoint);
    if (entry == kEntryPointCount) {
        *error = "unknown entry point " + call.entryPoint;
        return false;
    }
    if (!checkSignature(call, kSignatures[entry], error)) return false;
    replay.now = call.nanoseconds;
    ++replay.calls;
    if (entry == kEntry_start_ZOR3DOF || entry == kEntry_start_ZOR3DOF2) {
        playStart(replay, call, entry);
        return true;
    }
    if (entry == kEntry_getLastCommError_ZOR3DOF) {
        // The problem is read and gone.
        if (call.hasResult && call.result.kind == TraceValue::Text && call.result.text != ZOR3DOF_NO_ERROR_TEXT) {
            replay.lastProblem = call.result.text;
        }
        replay.model.problem.clear();
        return true;
    }
    if (!replay.started) return true;
    if (entry == kEntry_sendCommand_ZOR3DOF) markCommand(replay, call);
    if (entry == kEntry_updateMotionParameters_ZOR3DOF) markParameters(replay, call);
    if (entry == kEntry_close_ZOR3DOF) {
        addMark(replay, 0, kMarkClose, "close");
        replay.closed = true;
    }
    if (replay.modelled) {
        playModelled(replay, call, entry, lineNumber);
    } else {
        playRecorded(replay, call, entry);
    }
    return true;
}

namespace {

// A closed session's platform that has come down reads closed.
PlatformState shownAfterClose(const Replay& replay, PlatformState state) {
    if (replay.closed && state.status == kStatusParked) state.status = kStatusClosed;
    return state;
}

bool modelAtRest(const PlatformModel& model) {
    for (int index = 0; index < model.platformCount; ++index) {
        if (stateMoving(platformState(model.platforms[index]))) return false;
    }
    return true;
}

}  // namespace

PlatformState replayState(const Replay& replay, int index) {
    if (!replay.modelled) return replay.recorded[index];
    if (!replay.started) return unknownState();
    return shownAfterClose(replay, platformState(replay.model.platforms[index]));
}

PlatformState replayStateAt(const Replay& replay, int index, std::int64_t time) {
    if (!replay.modelled || !replay.started || time <= replay.model.lastUpdate) return replayState(replay, index);
    PlatformModel copy;
    copy.platformCount = 1;
    copy.lastUpdate = replay.model.lastUpdate;
    copy.platforms[0] = replay.model.platforms[index];
    modelAdvance(copy, time);
    return shownAfterClose(replay, platformState(copy.platforms[0]));
}

std::int64_t replayMotionEnd(const Replay& replay) {
    constexpr std::int64_t kStepNs = 5000000;
    constexpr std::int64_t kLongestNs = 60000000000;  // the slowest full travel takes about 10 s
    std::int64_t end = replay.model.lastUpdate;
    if (!replay.modelled || !replay.started) return replay.now;
    PlatformModel copy = replay.model;
    for (std::int64_t waited = 0; !modelAtRest(copy) && waited < kLongestNs; waited += kStepNs) {
        if (end > INT64_MAX - kStepNs) return INT64_MAX;
        end += kStepNs;
        modelAdvance(copy, end);
    }
    return end;
}

bool stateMoving(const PlatformState& state) {
    return state.status == kStatusMoving || state.status == kStatusParking;
}

const char* statusName(int status) {
    switch (status) {
        case kStatusParked: return "parked";
        case kStatusReady: return "ready";
        case kStatusMoving: return "moving";
        case kStatusParking: return "parking";
        case kStatusEmergencyStop: return "emergency stop";
        case kStatusClosed: return "closed";
        default: return "unknown";
    }
}
