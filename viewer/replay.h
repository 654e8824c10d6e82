// A session of a trace played back call by call. A session the simulator
// wrote runs through the platform model at the recorded times, so the
// positions between calls are known and every recorded result can be
// checked; any other session only shows what its calls and results say.
#ifndef ZOR3DOF_VIEW_REPLAY_H
#define ZOR3DOF_VIEW_REPLAY_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "driver_api.h"
#include "model_driver.h"
#include "platform_model.h"
#include "trace_format.h"

// What the viewer shows of one platform at one time. NaN or -1 where the
// trace does not tell.
struct PlatformState {
    double position[kAxisCount];
    double target[kAxisCount];
    int status;
    PlatformSettings settings;
};

enum MarkKind { kMarkCommand, kMarkParameters, kMarkClamped, kMarkIgnored, kMarkClose };

// Something worth a labelled mark on the plot. The label lasts as long as
// the call that takes the mark.
struct ReplayMark {
    std::int64_t time;
    int platformId;  // 0: every platform
    MarkKind kind;
    const char* label;
};

struct Replay {
    bool modelled = false;  // the platform model runs
    bool started = false;   // the start call was seen
    bool closed = false;
    int platformCount = 0;
    std::int64_t now = 0;                   // time of the last call
    ModelDriver driver = {};                // the model at the recorded times, for modelled sessions
    PlatformState recorded[kMaxPlatforms];  // sessions without a model
    std::string lastProblem;
    std::size_t calls = 0;
    EntryPoint lastEntry = kEntryPointCount;  // the entry point of the last call played
    std::size_t checked = 0;                  // results compared with the model's
    std::size_t mismatchLine = 0;             // the first that differed, 0 for none
    std::string mismatch;
    std::function<void(const ReplayMark&)> takeMark;  // given each mark as its call is played, when set
    const TraceRecord* playing = nullptr;             // the call being played, for its recorded result
    std::size_t playingLine = 0;
};

// A session from its header: source=simulator replays through the model.
void replayBegin(Replay& replay, const TraceRecord& header);

// Plays one call line. False, with the reason, when its arguments or result
// do not fit its entry point; the call is then left out.
bool replayCall(Replay& replay, const TraceRecord& call, std::size_t lineNumber, std::string* error);

// Parses one line of the session into *record and plays it when it is a
// call; a note line is passed over. False, with the reason, when the line
// does not parse or does not fit its entry point.
bool replayLine(Replay& replay, const std::string& line, std::size_t lineNumber, TraceRecord* record,
                std::string* error);

// What a platform of a closed session reads once its actuators are down.
constexpr int kStatusClosed = 5;

// A copy of the session's model moved on from the last call to the time
// (a time not after it leaves the copy as the model is), the replay left
// as it is: every look ahead of the last call starts here. kEveryPlatform
// moves them all; a platform's index (0 to 7) moves that one alone, as the
// copy's only platform (its index 0).
constexpr int kEveryPlatform = -1;
void replayModelAt(const Replay& replay, std::int64_t time, int platformIndex, PlatformModel* moved);

// The platform (index 0 to 7) after the last call.
PlatformState replayState(const Replay& replay, int index);

// The platform at a later time, the actuators moved on from the last call
// by a copy of the model. After a close the park goes on to its end and
// the status reads kStatusClosed once the actuators are down (a platform
// in emergency stop stays where it is). Unchanged for sessions without a
// model.
PlatformState replayStateAt(const Replay& replay, int index, std::int64_t time);

// The time by which every platform has come to rest after the last call
// (at most a few milliseconds late), the last call's time when they are at
// rest already or the session has no model.
std::int64_t replayMotionEnd(const Replay& replay);

// A platform of the model as the viewer shows it.
PlatformState platformState(const SimPlatform& platform);

bool stateMoving(const PlatformState& state);

// "parked", "ready", "moving", "parking", "emergency stop", "closed" or "unknown".
const char* statusName(int status);

#endif
