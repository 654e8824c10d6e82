// The simulated platforms as a state machine: commands, motion targets,
// motion parameters, rumble and status, and the actuators brought up to a
// time the caller gives (integer nanoseconds since the session began). It
// reads no clock and writes no trace, so the driver and a replay of its
// trace, given the same calls at the same times, end in the same state to
// the last bit.
#ifndef ZOR3DOF_SIM_PLATFORM_MODEL_H
#define ZOR3DOF_SIM_PLATFORM_MODEL_H

#include <cstdint>
#include <string>

#include "ZOR3DOF_ENTRY_POINTS.h"
#include "kinematics.h"
#include "unit_profile.h"

constexpr int kMaxPlatforms = ZOR3DOF_SIM_MAX_PLATFORMS;
constexpr int kDefaultPlatform = 1;  // the platform a getter reads for ZOR3DOF_DEFAULT_PLATFORM

// One actuator's servo, for a unit with a profile: the loop's own stroke
// and speed and the input it follows (the target once the delay has
// passed, with the axis's gain and offset); the actuator's position is the
// stroke that reaches the seat, through any play.
struct ServoState {
    double loopStroke;
    double loopVelocity;
    double input;
};

// A target on its way to the loop: the strokes asked and when the loop takes them.
struct PendingTarget {
    std::int64_t due;  // nanoseconds since the session began
    double strokes[kAxisCount];
};
// Enough for a target every millisecond over a delay of a tenth of a
// second; past it the newest target waiting takes the place of the one before.
constexpr int kPendingTargets = 128;

// What a platform is set to, as the setters leave it and the getters answer
// it; the viewer's replay keeps the same for a session without a model.
struct PlatformSettings {
    int motionType;
    int optimization;
    float baseSpeed;
    float accelerationCurve;
    int rumbleMode;
    float rumbleFrequency;
    float rumbleIntensity;
};

// The getter that answers each setting, as rows
//     X(getter entry point, field of PlatformSettings)
#define ZOR3DOF_SETTING_GETTERS(X) \
    X(getMotionType_ZOR3DOF, motionType) \
    X(getOptimizationType_ZOR3DOF, optimization) \
    X(getBaseSpeed_ZOR3DOF, baseSpeed) \
    X(getBaseAccelerationCurve_ZOR3DOF, accelerationCurve) \
    X(getRumbleMode_ZOR3DOF, rumbleMode) \
    X(getRumbleFreq_ZOR3DOF, rumbleFrequency) \
    X(getRumbleIntensity_ZOR3DOF, rumbleIntensity)

// What updateMotionParameters_ZOR3DOF and updateRumble_ZOR3DOF do to each
// platform they change: every value kept as it was sent.
inline void settingsSetMotion(PlatformSettings& settings, int optimization, int motionType, float baseSpeed,
                              float accelerationCurve) {
    settings.optimization = optimization;
    settings.motionType = motionType;
    settings.baseSpeed = baseSpeed;
    settings.accelerationCurve = accelerationCurve;
}

inline void settingsSetRumble(PlatformSettings& settings, int mode, float frequency, float intensity) {
    settings.rumbleMode = mode;
    settings.rumbleFrequency = frequency;
    settings.rumbleIntensity = intensity;
}

struct SimPlatform {
    bool parkRequested;
    bool emergencyStop;
    PlatformSettings settings;
    Actuator axes[kAxisCount];
    // A unit with a profile: its actuators follow a servo each.
    bool servoed;
    ServoState servo[kAxisCount];
    double sentStrokes[kAxisCount];  // the newest target sent to the loops (NaN: none to repeat)
    int pendingFirst;                // in the model's pending[] of the platform
    int pendingCount;
};

struct PlatformModel {
    int platformCount;
    std::int64_t lastUpdate;  // nanoseconds since the session began
    SimPlatform platforms[kMaxPlatforms];
    std::string problem;  // the last problem met, empty when none
    // The targets on their way to each platform's loops, apart from the
    // platforms so that what every call reads of them stays close together.
    PendingTarget pending[kMaxPlatforms][kPendingTargets];
    const UnitProfile* profile = nullptr;  // nullptr: the actuators move straight to their targets
    std::uint64_t noiseSeed = 0;
};

// What became of a motion target (bits, 0 when every platform took it as sent).
enum TargetOutcome {
    kTargetClamped = 1,    // a stroke was beyond the travel and was clamped
    kTargetNotFinite = 2,  // a value was not finite: ignored by every platform
    kTargetRefused = 4,    // a parked or stopped platform ignored it
};

// Reads the platform count of a start text: "1" to "8".
bool parsePlatformCount(const char* text, int* count);

// Every platform ready in its level pose, at the time, as a unit of the
// profile (nullptr: actuators that move straight to their targets), its
// readings' noise drawn from the seed.
void modelOpen(PlatformModel& model, int platformCount, std::int64_t now, const UnitProfile* profile = nullptr,
               std::uint64_t noiseSeed = 0);

// Moves the actuators from the last update to the time; a time not after
// the last update changes nothing. Any two times of the type are valid.
void modelAdvance(PlatformModel& model, std::int64_t now);

// Stops the rumble and parks every platform but those in emergency stop,
// which stay where they are until a reset.
void modelClose(PlatformModel& model);

void modelSendCommand(PlatformModel& model, int command, int platformId);
int modelSetTarget(PlatformModel& model, float frontalPitch, float lateralPitch, float accelerationX,
                   float accelerationY, float accelerationZ);
void modelSetMotionParameters(PlatformModel& model, int optimization, int motionType, float baseSpeed,
                              float accelerationCurve, int platformId);
void modelSetRumble(PlatformModel& model, int mode, float frequency, float intensity);
void modelPlayRumble(PlatformModel& model, int effectNumber, float modulationFactor);

// The platform a getter reads (0 is the default platform), or nullptr with
// the problem reported when the id is unknown.
const SimPlatform* modelPlatformToRead(PlatformModel& model, int platformId);

// Inline: a replay shown or plotted asks it of every platform after every call.
inline bool servoSettled(const ServoState& servo) {
    return std::fabs(servo.input - servo.loopStroke) < kArrivedStroke && std::fabs(servo.loopVelocity) < 1e-3;
}

inline int modelStatus(const SimPlatform& platform) {
    if (platform.emergencyStop) return ZOR3DOF_STATUS_EMERGENCY_STOP;
    bool settled = true;
    if (platform.servoed) {
        settled = platform.pendingCount == 0;
        for (const ServoState& servo : platform.servo) settled = settled && servoSettled(servo);
    } else {
        for (const Actuator& axis : platform.axes) settled = settled && isSettled(axis);
    }
    if (platform.parkRequested) return settled ? ZOR3DOF_STATUS_PARKED : ZOR3DOF_STATUS_PARKING;
    return settled ? ZOR3DOF_STATUS_READY : ZOR3DOF_STATUS_MOVING;
}

// The stroke of axis 1 to 3 as the driver answers it (with the reading's
// noise of a noisy unit, drawn from the seed, the platform, the axis and
// the model's time, so a replay reads the same); 0 with the problem
// reported for another axis.
float modelAxisPosition(PlatformModel& model, const SimPlatform& platform, int axis);

// Sets the problem text, as printf formats it.
void modelReport(PlatformModel& model, const char* format, ...);

#endif
