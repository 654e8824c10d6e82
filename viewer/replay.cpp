#include "replay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "trace_call.h"

namespace {

PlatformState unknownState() {
    PlatformState state;
    for (int axis = 0; axis < kAxisCount; ++axis) state.position[axis] = state.target[axis] = NAN;
    state.status = ZOR3DOF_STATUS_UNKNOWN;
    state.settings = {-1, -1, NAN, NAN, -1, NAN, NAN};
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
    state.settings = platform.settings;
    return state;
}

namespace {

// Holds only for a context set by playOn. The model's own entries take the ModelDriver as their
// context instead.
Replay& replayOf(void* context) { return *static_cast<Replay*>(context); }

// Stamps the mark with the time of the call being played and does nothing when no receiver is set.
// The label may lie in a local buffer of the caller, so its characters are sure to last only for
// this call.
void addMark(Replay& replay, int platformId, MarkKind kind, const char* label) {
    if (replay.takeMark) replay.takeMark({replay.now, platformId, kind, label});
}

const char* commandName(int command) {
    switch (command) {
        case ZOR3DOF_COMMAND_PARK: return "park";
        case ZOR3DOF_COMMAND_LEAVE_PARK: return "ready";
        case ZOR3DOF_COMMAND_EMERGENCY_STOP: return "emergency stop";
        case ZOR3DOF_COMMAND_RESET: return "reset";
        default: return nullptr;
    }
}

// Marks where a motion target was clamped or where a platform ignored it.
void markTarget(Replay& replay) {
    const ModelDriver& driver = replay.driver;
    // A target that is not finite gets this one mark for the session, with id 0, and the clamp and
    // the single platforms are not looked at.
    if (driver.targetOutcome & kTargetNotFinite) {
        addMark(replay, 0, kMarkIgnored, "target ignored: not finite");
        return;
    }
    if (driver.targetOutcome & kTargetClamped) addMark(replay, 0, kMarkClamped, "target clamped");
    for (int index = 0; index < driver.model.platformCount; ++index) {
        // Bit n stands for the platform with id n + 1: a value of 5 (binary 101) marks platforms 1
        // and 3.
        if ((driver.targetRefusedBy & (1u << index)) == 0) continue;
        addMark(replay, index + 1, kMarkIgnored,
                driver.model.platforms[index].emergencyStop ? "target ignored: stopped" : "target ignored: parked");
    }
}

// Compares one recorded result with the model's answer, bit for bit.
template <typename Value>
void compareResult(Replay& replay, Value replayed, Value recorded) {
    const TraceRecord& call = *replay.playing;
    // A call recorded without a result has nothing to compare and is not counted as checked.
    if (!call.hasResult) return;
    ++replay.checked;
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): bits on purpose (-0 is not 0); an int or a float has no padding
    if (std::memcmp(&replayed, &recorded, sizeof replayed) == 0 || replay.mismatchLine != 0) return;
    std::string line;
    // Integer results go through float as well, so that one formatter serves both types; this
    // affects only the message, as the comparison is already done.
    traceAppendFloat(line, static_cast<float>(recorded));
    line += ", replayed ";
    traceAppendFloat(line, static_cast<float>(replayed));
    replay.mismatchLine = replay.playingLine;
    replay.mismatch = call.entryPoint + " recorded " + line;
}

// The recorded result of the call being played, as its entry point's type.
int recordedInt(const Replay& replay) { return static_cast<int>(replay.playing->result.i); }
float recordedFloat(const Replay& replay) { return replay.playing->result.f; }

// Picks the member of the recorded result by the type asked for: float reads f, any other type
// reads i as an int.
template <typename Value>
Value recordedResult(const Replay& replay) {
    if constexpr (std::is_same<Value, float>::value) {
        return recordedFloat(replay);
    } else {
        return recordedInt(replay);
    }
}

// Shared by every replay and therefore without a context: modelOf fills in the driver on a copy,
// and Modelled passes it as an argument.
const DriverApi kModelEntries = modelDriverApi(nullptr);

// The session's model as a driver.
DriverApi modelOf(Replay& replay) {
    DriverApi model = kModelEntries;
    model.context = &replay.driver;
    return model;
}

// An entry that does nothing and answers nothing worth reading.
template <auto member>
struct Unplayed;
// Matching the member pointer against this pattern yields the entry's result and parameter types,
// so the function generated has exactly the signature its table slot needs.
template <typename Result, typename... Parameters, Result (*DriverApi::*member)(void*, Parameters...)>
struct Unplayed<member> {
    // Result() is also valid when Result is void, so one body serves the entries that return
    // nothing.
    static Result call(void*, Parameters...) { return Result(); }
};

// An entry of the model at the recorded time, for a modelled session once
// it has started.
template <auto member>
struct Modelled;
template <typename Result, typename... Parameters, Result (*DriverApi::*member)(void*, Parameters...)>
struct Modelled<member> {
    static Result call(void* context, Parameters... arguments) {
        Replay& replay = replayOf(context);
        // Before the first successful start the model has not been opened, so the call is answered
        // with an empty value and does not reach it.
        if (!replay.started) return Result();
        return (kModelEntries.*member)(&replay.driver, arguments...);
    }
};

// The session's side of a call, modelled or not: its first start, the
// problem text read, and the marks of the calls that take one.

// The session's first start: the platform count from its second text.
// The unit the simulator was is named by the connection text, so the
// model moves as that unit moved.
void playStart(Replay& replay, const char* platforms, const char* connection = nullptr) {
    const TraceRecord& call = *replay.playing;
    if (replay.started || !call.hasResult || call.result.i != 1) return;
    replay.started = true;
    // Without a count it can read, a recorded session grows with the ids its calls name.
    int count = 1;
    if (platforms != nullptr) parsePlatformCount(platforms, &count);
    replay.platformCount = count;
    const UnitProfile* profile = nullptr;
    std::uint64_t seed = 0;
    bool unknownName = false;
    if (connection != nullptr) parseSimConnection(connection, &profile, &seed, &unknownName);
    if (replay.modelled) modelDriverOpen(&replay.driver, count, profile, seed);
}

// The 0 returned here is not compared with the recorded result; playStart reads that from the call
// itself.
int sessionStart(void* context) {
    playStart(replayOf(context), nullptr);
    return 0;
}

int sessionStartWith(void* context, const char* connection, const char* platforms, const char*) {
    playStart(replayOf(context), platforms, connection);
    return 0;
}

// The problem is read and gone.
const char* sessionProblemRead(void* context) {
    Replay& replay = replayOf(context);
    const TraceRecord& call = *replay.playing;
    // The text that stands for no error is not a problem, so reading it leaves the last problem as
    // it was.
    if (call.hasResult && call.result.kind == TraceValue::Text && call.result.text != ZOR3DOF_NO_ERROR_TEXT) {
        replay.lastProblem = call.result.text;
    }
    // Has to happen during the call: replayCall copies any text still in the model to lastProblem
    // afterwards, which would replace the recorded text just stored.
    replay.driver.model.problem.clear();
    return nullptr;
}

void markCommand(Replay& replay, signed char command, int platformId) {
    const char* name = commandName(command);
    char label[32];
    // The number of a signed char takes at most four characters, so the longest label, \"command
    // -128\", fits the buffer.
    if (name == nullptr) std::snprintf(label, sizeof label, "command %d", command);
    addMark(replay, platformId, kMarkCommand, name != nullptr ? name : label);
}

void markParameters(Replay& replay, int optimization, int motionType, float baseSpeed, float accelerationCurve,
                    int platformId) {
    // Saves the formatting when nobody takes marks, as in a plain check; addMark would drop the
    // label anyway.
    if (!replay.takeMark) return;
    char label[96];
    std::snprintf(label, sizeof label, "speed %g curve %g type %d opt %d", static_cast<double>(baseSpeed),
                  static_cast<double>(accelerationCurve), motionType, optimization);
    addMark(replay, platformId, kMarkParameters, label);
}

void markClose(Replay& replay) {
    addMark(replay, 0, kMarkClose, "close");
    // Read by shownAfterClose. It stays set until replayBegin starts another session.
    replay.closed = true;
}

// The entries every session plays the same way, the others the template's.
template <template <auto> class Entry>
struct SessionEntries : EveryEntryOf<Entry> {
    static constexpr auto start_ZOR3DOF = sessionStart;
    static constexpr auto start_ZOR3DOF2 = sessionStartWith;
    static constexpr auto getLastCommError_ZOR3DOF = sessionProblemRead;
};

// A modelled session: every call through the simulator's own behaviour, at
// its recorded time, the results the model gives compared with those
// recorded. The starts and the problem text are the session's.

// A platform in an emergency stop takes only a reset or another stop: a
// command it ignores is marked so, not as if it had been carried out.
bool markIgnoredCommand(Replay& replay, signed char command, int platformId) {
    const PlatformModel& model = replay.driver.model;
    if (command == ZOR3DOF_COMMAND_RESET || command == ZOR3DOF_COMMAND_EMERGENCY_STOP) return false;
    if (commandName(command) == nullptr) return false;
    int first = platformId == ZOR3DOF_EVERY_PLATFORM ? 0 : platformId - 1;
    int last = platformId == ZOR3DOF_EVERY_PLATFORM ? model.platformCount - 1 : platformId - 1;
    if (first < 0 || last >= model.platformCount) return false;
    int ignoring = 0;
    for (int index = first; index <= last; ++index) ignoring += model.platforms[index].emergencyStop ? 1 : 0;
    if (ignoring == 0) return false;
    std::string label = std::string(commandName(command)) + " ignored: emergency stop";
    for (int index = first; index <= last; ++index) {
        if (model.platforms[index].emergencyStop) addMark(replay, index + 1, kMarkIgnored, label.c_str());
    }
    return ignoring == last - first + 1;
}

void modelledCommand(void* context, signed char command, int platformId) {
    Replay& replay = replayOf(context);
    if (!replay.started) return;
    // Marked before the call, because the mark depends on the state in which the command finds the
    // platforms.
    if (!markIgnoredCommand(replay, command, platformId)) markCommand(replay, command, platformId);
    driverCall(modelOf(replay), &DriverApi::sendCommand_ZOR3DOF, command, platformId);
}

void modelledParameters(void* context, int optimization, int motionType, float baseSpeed, float accelerationCurve,
                        int platformId) {
    Replay& replay = replayOf(context);
    if (!replay.started) return;
    markParameters(replay, optimization, motionType, baseSpeed, accelerationCurve, platformId);
    driverCall(modelOf(replay), &DriverApi::updateMotionParameters_ZOR3DOF, optimization, motionType, baseSpeed,
               accelerationCurve, platformId);
}

void modelledClose(void* context) {
    Replay& replay = replayOf(context);
    if (!replay.started) return;
    markClose(replay);
    driverCall(modelOf(replay), &DriverApi::close_ZOR3DOF);
}

void modelledTarget(void* context, float frontalPitch, float lateralPitch, float accelerationX, float accelerationY,
                    float accelerationZ) {
    Replay& replay = replayOf(context);
    if (!replay.started) return;
    driverCall(modelOf(replay), &DriverApi::updateMotion_ZOR3DOF, frontalPitch, lateralPitch, accelerationX,
               accelerationY, accelerationZ);
    markTarget(replay);
}

int modelledStatus(void* context, int platformId) {
    Replay& replay = replayOf(context);
    if (!replay.started) return ZOR3DOF_STATUS_UNKNOWN;
    int status = driverCall(modelOf(replay), &DriverApi::getStatus_ZOR3DOF, platformId);
    compareResult(replay, status, recordedInt(replay));
    return status;
}

// Works as modelledStatus does, but on a float, where a difference in the last bit is already a
// mismatch.
float modelledAxis(void* context, int axis, int platformId) {
    Replay& replay = replayOf(context);
    if (!replay.started) return 0.0f;
    float position = driverCall(modelOf(replay), &DriverApi::getAxisPosition_ZOR3DOF, axis, platformId);
    compareResult(replay, position, recordedFloat(replay));
    return position;
}

struct ModelledEntries : SessionEntries<Modelled> {
    static constexpr auto sendCommand_ZOR3DOF = modelledCommand;
    static constexpr auto updateMotionParameters_ZOR3DOF = modelledParameters;
    static constexpr auto close_ZOR3DOF = modelledClose;
    static constexpr auto updateMotion_ZOR3DOF = modelledTarget;
    static constexpr auto getStatus_ZOR3DOF = modelledStatus;
    static constexpr auto getAxisPosition_ZOR3DOF = modelledAxis;
};

// A session without a model: the state its calls set and its getters
// answered, as last read.

// The recorded platforms a call names: 0 is every platform for the calls
// that change state and the first for the getters.
void recordedRange(Replay& replay, int platformId, bool getter, int* first, int* last) {
    if (platformId == 0 && !getter) {
        *first = 0;
        *last = replay.platformCount - 1;
        return;
    }
    int id = platformId == 0 ? 1 : platformId;
    // An empty range, first 0 and last -1, makes the callers' loops and checks skip an id that no
    // platform can have.
    if (id < 1 || id > kMaxPlatforms) {
        *first = 0;
        *last = -1;
        return;
    }
    // Naming a platform makes it known: id 3 in a session that has one platform so far raises the
    // count to 3 and selects index 2.
    if (id > replay.platformCount) replay.platformCount = id;
    *first = *last = id - 1;
}

// The recorded platform a getter read, or nullptr when it names none or
// the call has no result.
PlatformState* readBack(Replay& replay, int platformId) {
    int first = 0;
    int last = -1;
    if (!replay.started) return nullptr;
    // Comes before the test for a result, so even a getter recorded without one adds its platform
    // to the count.
    recordedRange(replay, platformId, true, &first, &last);
    if (first > last || !replay.playing->hasResult) return nullptr;
    return &replay.recorded[first];
}

// A getter's recorded answer, kept as the value it reads.
template <typename Value>
Value readBackInto(void* context, int platformId, Value& (*kept)(PlatformState&)) {
    Replay& replay = replayOf(context);
    PlatformState* state = readBack(replay, platformId);
    if (state == nullptr) return Value();
    kept(*state) = recordedResult<Value>(replay);
    return kept(*state);
}

int readBackStatus(void* context, int platformId) {
    return readBackInto<int>(context, platformId, [](PlatformState& state) -> int& { return state.status; });
}

template <auto field>
struct ReadBackSetting;
template <typename Value, Value PlatformSettings::*field>
struct ReadBackSetting<field> {
    static Value call(void* context, int platformId) {
        return readBackInto<Value>(context, platformId,
                                   [](PlatformState& state) -> Value& { return state.settings.*field; });
    }
};

float readBackAxis(void* context, int axis, int platformId) {
    Replay& replay = replayOf(context);
    PlatformState* state = readBack(replay, platformId);
    if (state == nullptr) return 0.0f;
    float position = recordedFloat(replay);
    // Axes count from 1, so axis 1 is stored in position[0]. A position for any other axis is
    // returned but not stored, which keeps the write inside the array.
    if (axis >= 1 && axis <= kAxisCount) state->position[axis - 1] = position;
    return position;
}

// Only marks the command. Without a model its effect is not guessed: the status changes when a
// later getStatus result is read.
void readBackCommand(void* context, signed char command, int platformId) {
    Replay& replay = replayOf(context);
    if (replay.started) markCommand(replay, command, platformId);
}

void readBackClose(void* context) {
    Replay& replay = replayOf(context);
    if (replay.started) markClose(replay);
}

void readBackParameters(void* context, int optimization, int motionType, float baseSpeed, float accelerationCurve,
                        int platformId) {
    Replay& replay = replayOf(context);
    if (!replay.started) return;
    markParameters(replay, optimization, motionType, baseSpeed, accelerationCurve, platformId);
    int first = 0;
    int last = -1;
    recordedRange(replay, platformId, false, &first, &last);
    for (int index = first; index <= last; ++index) {
        settingsSetMotion(replay.recorded[index].settings, optimization, motionType, baseSpeed, accelerationCurve);
    }
}

void readBackRumble(void* context, int rumbleMode, float frequency, float intensity) {
    Replay& replay = replayOf(context);
    if (!replay.started) return;
    for (PlatformState& state : replay.recorded) settingsSetRumble(state.settings, rumbleMode, frequency, intensity);
}

struct ReadBackEntries : SessionEntries<Unplayed> {
    static constexpr auto sendCommand_ZOR3DOF = readBackCommand;
    static constexpr auto close_ZOR3DOF = readBackClose;
    static constexpr auto getStatus_ZOR3DOF = readBackStatus;
#define ZOR3DOF_READ_BACK_SETTING(getter, field) \
    static constexpr auto getter = ReadBackSetting<&PlatformSettings::field>::call;
    ZOR3DOF_SETTING_GETTERS(ZOR3DOF_READ_BACK_SETTING)
#undef ZOR3DOF_READ_BACK_SETTING
    static constexpr auto getAxisPosition_ZOR3DOF = readBackAxis;
    static constexpr auto updateMotionParameters_ZOR3DOF = readBackParameters;
    static constexpr auto updateRumble_ZOR3DOF = readBackRumble;
};

const DriverApi kModelledEntries = driverApiOf<ModelledEntries>(nullptr);
const DriverApi kReadBackEntries = driverApiOf<ReadBackEntries>(nullptr);

// The model reads the time of the call being played.
std::int64_t recordedTime(void* context) { return static_cast<Replay*>(context)->now; }

// Plays a call that fits its entry point, on the table given.
void playOn(Replay& replay, DriverApi entries, EntryPoint entry, const TraceRecord& call) {
    // The table was passed by value, so setting the context leaves the shared constant tables
    // untouched.
    entries.context = &replay;
    traceCallInvoke(entries, entry, call);
}

}  // namespace

void replayBegin(Replay& replay, const TraceRecord& header) {
    // The receiver of marks belongs to the caller and has to outlive the reset below, which clears
    // everything else from the session before.
    std::function<void(const ReplayMark&)> takeMark = std::move(replay.takeMark);
    replay = Replay();
    replay.takeMark = std::move(takeMark);
    replay.modelled = header.source == kTraceSourceSimulator;
    modelDriverInit(&replay.driver, recordedTime, &replay);
    // A fresh Replay does not mark its values as unknown by itself; this makes unread fields show
    // as such in a session without a model.
    for (PlatformState& state : replay.recorded) state = unknownState();
}

bool replayLine(Replay& replay, const std::string& line, std::size_t lineNumber, TraceRecord* record,
                std::string* error) {
    if (!parseTraceLine(line, record, error)) return false;
    // Records other than calls are accepted without being played. False means the line could not
    // be parsed or its call fits no entry point, with the reason in error.
    return record->kind != TraceRecord::Call || replayCall(replay, *record, lineNumber, error);
}

bool replayCall(Replay& replay, const TraceRecord& call, std::size_t lineNumber, std::string* error) {
    EntryPoint entry = traceCallEntry(call, error);
    // Checked before anything is changed, so a rejected call leaves the replay as it was and the
    // caller can skip the line.
    if (entry == kEntryPointCount) return false;
    // Set before the call is played, because the model's clock and the marks both read it.
    replay.now = call.nanoseconds;
    ++replay.calls;
    replay.lastEntry = entry;
    // Borrowed for this call only: the entries read the recorded result through it, and it is
    // cleared below so that it does not outlast the caller's record.
    replay.playing = &call;
    replay.playingLine = lineNumber;
    // A replay may have been copied since its start: the model's clock is this one.
    replay.driver.clockContext = &replay;
    if (replay.modelled) {
        playOn(replay, kModelledEntries, entry, call);
        // The model's problem, once set, is the last problem until the next one or until it is read.
        if (!replay.driver.model.problem.empty()) replay.lastProblem = replay.driver.model.problem;
    } else {
        playOn(replay, kReadBackEntries, entry, call);
    }
    replay.playing = nullptr;
    // True means the call was played, not that it matched: a difference shows in mismatchLine.
    return true;
}

namespace {

// A closed session's platform that has come down reads closed.
PlatformState shownAfterClose(const Replay& replay, PlatformState state) {
    if (replay.closed && state.status == ZOR3DOF_STATUS_PARKED) state.status = kStatusClosed;
    return state;
}

// Looks at the platforms in use only. An emergency stop counts as rest, since stateMoving covers
// just moving and parking.
bool modelAtRest(const PlatformModel& model) {
    for (int index = 0; index < model.platformCount; ++index) {
        if (stateMoving(platformState(model.platforms[index]))) return false;
    }
    return true;
}

}  // namespace

// The index counts from 0 and is not checked, so the caller has to keep it in range. Recorded
// states are returned as read, without the change to closed.
PlatformState replayState(const Replay& replay, int index) {
    if (!replay.modelled) return replay.recorded[index];
    if (!replay.started) return unknownState();
    return shownAfterClose(replay, platformState(replay.driver.model.platforms[index]));
}

void replayModelAt(const Replay& replay, std::int64_t time, int platformIndex, PlatformModel* moved) {
    const PlatformModel& model = replay.driver.model;
    if (platformIndex == kEveryPlatform) {
        *moved = model;
    } else {
        moved->platformCount = 1;
        moved->lastUpdate = model.lastUpdate;
        moved->profile = model.profile;
        moved->noiseSeed = model.noiseSeed;
        if (model.profile != nullptr) {
            std::copy(model.pending[platformIndex], model.pending[platformIndex] + kPendingTargets, moved->pending[0]);
        }
        moved->platforms[0] = model.platforms[platformIndex];
    }
    modelAdvance(*moved, time);
}

PlatformState replayStateAt(const Replay& replay, int index, std::int64_t time) {
    // The model only moves forward, so a time at or before its last update gets the present state,
    // not an earlier one.
    if (!replay.modelled || !replay.started || time <= replay.driver.model.lastUpdate) {
        return replayState(replay, index);
    }
    PlatformModel moved;
    replayModelAt(replay, time, index, &moved);
    return shownAfterClose(replay, platformState(moved.platforms[0]));
}

std::int64_t replayMotionEnd(const Replay& replay) {
    // Steps of 5 ms up to 60 s make at most 12000 rounds, so the search ends even if a platform
    // does not come to rest.
    constexpr std::int64_t kStepNs = 5000000;
    constexpr std::int64_t kLongestNs = 60000000000;  // the slowest full travel takes about 10 s
    std::int64_t end = replay.driver.model.lastUpdate;
    // Without a running model there is no motion to follow, and the time of the last call is the
    // end.
    if (!replay.modelled || !replay.started) return replay.now;
    PlatformModel copy;
    replayModelAt(replay, end, kEveryPlatform, &copy);
    // The end is found to the next whole step: a motion that stops 12 ms after the last update is
    // reported as ending at 15 ms.
    for (std::int64_t waited = 0; !modelAtRest(copy) && waited < kLongestNs; waited += kStepNs) {
        // Tested before the addition, because a recorded time close to the largest value would
        // overflow, which is undefined for signed integers.
        if (end > INT64_MAX - kStepNs) return INT64_MAX;
        end += kStepNs;
        modelAdvance(copy, end);
    }
    return end;
}

bool stateMoving(const PlatformState& state) {
    return state.status == ZOR3DOF_STATUS_MOVING || state.status == ZOR3DOF_STATUS_PARKING;
}

const char* statusName(int status) {
    switch (status) {
        case ZOR3DOF_STATUS_PARKED: return "parked";
        case ZOR3DOF_STATUS_READY: return "ready";
        case ZOR3DOF_STATUS_MOVING: return "moving";
        case ZOR3DOF_STATUS_PARKING: return "parking";
        case ZOR3DOF_STATUS_EMERGENCY_STOP: return "emergency stop";
        case kStatusClosed: return "closed";
        default: return "unknown";
    }
}
