#include "replay.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

enum Entry {
    kStart, kStart2, kClose, kSendCommand, kUpdateMotion, kUpdateParameters, kGetStatus, kGetLastError,
    kGetMotionType, kGetOptimization, kGetRumbleMode, kGetBaseSpeed, kGetCurve, kGetRumbleFreq,
    kGetRumbleIntensity, kGetAxisPosition, kUpdateRumble, kPlayRumble,
};

// Argument types, one letter each (i int, f float, s text), and the
// result's, v for none.
struct Signature {
    Entry entry;
    const char* args;
    char result;
};

const std::unordered_map<std::string, Signature>& signatures() {
    static const std::unordered_map<std::string, Signature> table = {
        {"start_ZOR3DOF", {kStart, "", 'i'}},
        {"start_ZOR3DOF2", {kStart2, "sss", 'i'}},
        {"close_ZOR3DOF", {kClose, "", 'v'}},
        {"sendCommand_ZOR3DOF", {kSendCommand, "ii", 'v'}},
        {"updateMotion_ZOR3DOF", {kUpdateMotion, "fffff", 'v'}},
        {"updateMotionParameters_ZOR3DOF", {kUpdateParameters, "iiffi", 'v'}},
        {"getStatus_ZOR3DOF", {kGetStatus, "i", 'i'}},
        {"getLastCommError_ZOR3DOF", {kGetLastError, "", 's'}},
        {"getMotionType_ZOR3DOF", {kGetMotionType, "i", 'i'}},
        {"getOptimizationType_ZOR3DOF", {kGetOptimization, "i", 'i'}},
        {"getRumbleMode_ZOR3DOF", {kGetRumbleMode, "i", 'i'}},
        {"getBaseSpeed_ZOR3DOF", {kGetBaseSpeed, "i", 'f'}},
        {"getBaseAccelerationCurve_ZOR3DOF", {kGetCurve, "i", 'f'}},
        {"getRumbleFreq_ZOR3DOF", {kGetRumbleFreq, "i", 'f'}},
        {"getRumbleIntensity_ZOR3DOF", {kGetRumbleIntensity, "i", 'f'}},
        {"getAxisPosition_ZOR3DOF", {kGetAxisPosition, "ii", 'f'}},
        {"updateRumble_ZOR3DOF", {kUpdateRumble, "iff", 'v'}},
        {"playRumble_ZOR3DOF", {kPlayRumble, "if", 'v'}},
    };
    return table;
}

bool fits(const TraceValue& value, char type) {
    switch (type) {
        case 'i': return value.kind == TraceValue::Int && value.i >= INT32_MIN && value.i <= INT32_MAX;
        case 'f': return value.kind == TraceValue::Int || value.kind == TraceValue::Float;
        default: return value.kind == TraceValue::Text || value.kind == TraceValue::Null;
    }
}

bool checkSignature(const TraceRecord& call, const Signature& signature, std::string* error) {
    std::size_t count = std::strlen(signature.args);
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

void addMark(Replay& replay, int platformId, MarkKind kind, std::string label) {
    if (replay.marks == nullptr) return;
    replay.marks->push_back({replay.now, platformId, kind, std::move(label)});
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
    addMark(replay, intArg(call, 1), kMarkCommand,
            name != nullptr ? name : "command " + std::to_string(intArg(call, 0)));
}

void markParameters(Replay& replay, const TraceRecord& call) {
    char label[96];
    std::snprintf(label, sizeof label, "speed %g curve %g type %d opt %d", static_cast<double>(floatArg(call, 2)),
                  static_cast<double>(floatArg(call, 3)), intArg(call, 1), intArg(call, 0));
    addMark(replay, intArg(call, 4), kMarkParameters, label);
}

// A motion target through the model, with marks where it was clamped or
// where a platform ignored it.
void playTarget(Replay& replay, const TraceRecord& call) {
    bool refusedBy[kMaxPlatforms];
    for (int index = 0; index < replay.model.platformCount; ++index) {
        const SimPlatform& platform = replay.model.platforms[index];
        refusedBy[index] = platform.emergencyStop || platform.parkRequested;
    }
    int outcome = modelSetTarget(replay.model, floatArg(call, 0), floatArg(call, 1), floatArg(call, 2),
                                 floatArg(call, 3), floatArg(call, 4));
    if (outcome & kTargetNotFinite) {
        addMark(replay, 0, kMarkIgnored, "target ignored: not finite");
        return;
    }
    if (outcome & kTargetClamped) addMark(replay, 0, kMarkClamped, "target clamped");
    if (!(outcome & kTargetRefused)) return;
    for (int index = 0; index < replay.model.platformCount; ++index) {
        if (!refusedBy[index]) continue;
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

void playModelled(Replay& replay, const TraceRecord& call, Entry entry, std::size_t lineNumber) {
    PlatformModel& model = replay.model;
    modelAdvance(model, replay.now);
    switch (entry) {
        case kClose: modelClose(model); break;
        case kSendCommand: modelSendCommand(model, intArg(call, 0), intArg(call, 1)); break;
        case kUpdateMotion: playTarget(replay, call); break;
        case kUpdateParameters:
            modelSetMotionParameters(model, intArg(call, 0), intArg(call, 1), floatArg(call, 2), floatArg(call, 3),
                                     intArg(call, 4));
            break;
        case kUpdateRumble: modelSetRumble(model, intArg(call, 0), floatArg(call, 1), floatArg(call, 2)); break;
        case kPlayRumble: modelPlayRumble(model, intArg(call, 0), floatArg(call, 1)); break;
        case kGetStatus: {
            const SimPlatform* platform = modelPlatformToRead(model, intArg(call, 0));
            int status = platform != nullptr ? modelStatus(*platform) : kStatusUnknown;
            compareResult(replay, call, lineNumber, status, static_cast<int>(call.result.i));
            break;
        }
        case kGetAxisPosition: {
            const SimPlatform* platform = modelPlatformToRead(model, intArg(call, 1));
            float position = platform != nullptr ? modelAxisPosition(model, *platform, intArg(call, 0)) : 0.0f;
            compareResult(replay, call, lineNumber, position, call.result.f);
            break;
        }
        default:
            // The other getters change nothing but the problem text.
            modelPlatformToRead(model, intArg(call, 0));
            break;
    }
    if (!model.problem.empty()) replay.lastProblem = model.problem;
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

void recordField(Replay& replay, const TraceRecord& call, Entry entry) {
    int first = 0;
    int last = -1;
    recordedRange(replay, intArg(call, entry == kGetAxisPosition ? 1 : 0), true, &first, &last);
    if (first > last || !call.hasResult) return;
    PlatformState& state = replay.recorded[first];
    int i = static_cast<int>(call.result.i);
    float f = call.result.f;
    switch (entry) {
        case kGetStatus: state.status = i; break;
        case kGetMotionType: state.motionType = i; break;
        case kGetOptimization: state.optimization = i; break;
        case kGetRumbleMode: state.rumbleMode = i; break;
        case kGetBaseSpeed: state.baseSpeed = f; break;
        case kGetCurve: state.accelerationCurve = f; break;
        case kGetRumbleFreq: state.rumbleFrequency = f; break;
        case kGetRumbleIntensity: state.rumbleIntensity = f; break;
        case kGetAxisPosition: {
            int axis = intArg(call, 0);
            if (axis >= 1 && axis <= kAxisCount) state.position[axis - 1] = f;
            break;
        }
        default: break;
    }
}

void playRecorded(Replay& replay, const TraceRecord& call, Entry entry) {
    int first = 0;
    int last = -1;
    switch (entry) {
        case kUpdateParameters:
            recordedRange(replay, intArg(call, 4), false, &first, &last);
            for (int index = first; index <= last; ++index) {
                PlatformState& state = replay.recorded[index];
                state.optimization = intArg(call, 0);
                state.motionType = intArg(call, 1);
                state.baseSpeed = floatArg(call, 2);
                state.accelerationCurve = floatArg(call, 3);
            }
            break;
        case kUpdateRumble:
            for (int index = 0; index < kMaxPlatforms; ++index) {
                PlatformState& state = replay.recorded[index];
                state.rumbleMode = intArg(call, 0);
                state.rumbleFrequency = floatArg(call, 1);
                state.rumbleIntensity = floatArg(call, 2);
            }
            break;
        case kClose: case kSendCommand: case kUpdateMotion: case kPlayRumble: break;
        default: recordField(replay, call, entry); break;
    }
}

// The session's first start: the platform count from its second text.
void playStart(Replay& replay, const TraceRecord& call, Entry entry) {
    if (replay.started || !call.hasResult || call.result.i != 1) return;
    replay.started = true;
    // Without a count it can read, a recorded session grows with the ids its calls name.
    int count = 1;
    if (entry == kStart2 && call.args[1].kind == TraceValue::Text) {
        parsePlatformCount(call.args[1].text.c_str(), &count);
    }
    replay.platformCount = count;
    if (replay.modelled) modelOpen(replay.model, count, replay.now);
}

}  // namespace

void replayBegin(Replay& replay, const TraceRecord& header) {
    std::vector<ReplayMark>* marks = replay.marks;
    replay = Replay();
    replay.marks = marks;
    replay.modelled = header.source == "simulator";
    for (PlatformState& state : replay.recorded) state = unknownState();
}

bool replayCall(Replay& replay, const TraceRecord& call, std::size_t lineNumber, std::string* error) {
    const auto& table = signatures();
    auto found = table.find(call.entryPoint);
    if (found == table.end()) {
        *error = "unknown entry point " + call.entryPoint;
        return false;
    }
    const Signature& signature = found->second;
    if (!checkSignature(call, signature, error)) return false;
    replay.now = call.nanoseconds;
    ++replay.calls;
    if (signature.entry == kStart || signature.entry == kStart2) {
        playStart(replay, call, signature.entry);
        return true;
    }
    if (signature.entry == kGetLastError) {
        // The driver reads no clock for this call; the problem is read and gone.
        if (call.hasResult && call.result.kind == TraceValue::Text && call.result.text != "SIN ERRORES") {
            replay.lastProblem = call.result.text;
        }
        replay.model.problem.clear();
        return true;
    }
    if (!replay.started) return true;
    if (signature.entry == kSendCommand) markCommand(replay, call);
    if (signature.entry == kUpdateParameters) markParameters(replay, call);
    if (signature.entry == kClose) {
        addMark(replay, 0, kMarkClose, "close");
        replay.closed = true;
    }
    if (replay.modelled) {
        playModelled(replay, call, signature.entry, lineNumber);
    } else {
        playRecorded(replay, call, signature.entry);
    }
    return true;
}

PlatformState replayState(const Replay& replay, int index) {
    if (!replay.modelled) return replay.recorded[index];
    if (!replay.started) return unknownState();
    return platformState(replay.model.platforms[index]);
}

PlatformState replayStateAt(const Replay& replay, int index, std::int64_t time) {
    if (!replay.modelled || !replay.started || time <= replay.model.lastUpdate) return replayState(replay, index);
    PlatformModel copy;
    copy.platformCount = 1;
    copy.lastUpdate = replay.model.lastUpdate;
    copy.platforms[0] = replay.model.platforms[index];
    modelAdvance(copy, time);
    return platformState(copy.platforms[0]);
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
        default: return "unknown";
    }
}
