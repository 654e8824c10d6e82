#include "platform_model.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

// What modelPlayRumble hands to modelSetRumble for an effect number; only the intensity is scaled
// on the way.
struct RumbleEffect {
    int mode;
    float frequency;
    float intensity;
};

// Effects 0 to 9: engine idle, engine at high revs, rough road, gravel,
// kerbs, impact, gunfire, explosion, turbulence, heartbeat.
const RumbleEffect kRumbleEffects[] = {
    {1, 0.20f, 0.30f}, {1, 0.80f, 0.50f}, {5, 0.50f, 0.40f}, {5, 0.70f, 0.60f}, {2, 0.40f, 0.80f},
    {3, 0.10f, 1.00f}, {2, 0.90f, 0.70f}, {4, 0.05f, 1.00f}, {5, 0.30f, 0.50f}, {2, 0.15f, 0.40f},
};
constexpr int kEffectCount = static_cast<int>(sizeof kRumbleEffects / sizeof kRumbleEffects[0]);
static_assert(kEffectCount == ZOR3DOF_RUMBLE_EFFECT_COUNT, "one effect per number the driver plays");

double wide(float value) { return static_cast<double>(value); }

constexpr std::int64_t kNanoseconds = 1000000000;
// The longest interval the servo is moved over in one piece: the limits
// and the play are looked at once a piece.
constexpr std::int64_t kServoPieceNs = 1000000;
// The piece of a servo moving at a limit, integrated step by step.
constexpr double kLimitedStepSeconds = 0.0001;

// The stroke a servo's loop follows for a stroke asked, with the axis's
// gain and offset, within the travel.
double loopInput(const AxisServo& axis, double stroke) {
    double input = kNeutralStroke + axis.gain * (stroke - kNeutralStroke) + axis.offsetStroke;
    return std::fmin(1.0, std::fmax(0.0, input));
}

void freshPlatform(SimPlatform& platform, const UnitProfile* profile) {
    platform = SimPlatform();
    platform.settings.baseSpeed = 0.5f;
    platform.settings.accelerationCurve = 0.5f;
    for (Actuator& axis : platform.axes) axis = {kNeutralStroke, 0.0, kNeutralStroke};
    platform.servoed = profile != nullptr;
    if (!platform.servoed) return;
    // The loop holds the level pose as its axis takes it, at rest.
    for (int axis = 0; axis < kAxisCount; ++axis) {
        double level = loopInput(profile->axes[axis], kNeutralStroke);
        platform.servo[axis] = {level, 0.0, level};
        platform.axes[axis].position = level;
        platform.sentStrokes[axis] = kNeutralStroke;
    }
}

std::int64_t delayNanoseconds(const UnitProfile& profile) {
    return static_cast<std::int64_t>(std::llround(profile.delaySeconds * static_cast<double>(kNanoseconds)));
}

// Sends the strokes to a servoed platform's loops, to be taken after the
// delay. A target the same as the one before changes nothing and waits for
// nothing, so a platform sent one target again and again comes to rest.
void sendToServo(PlatformModel& model, SimPlatform& platform, const double strokes[kAxisCount]) {
    PendingTarget* pending = model.pending[&platform - model.platforms];
    bool same = true;
    for (int axis = 0; axis < kAxisCount; ++axis) same = same && strokes[axis] == platform.sentStrokes[axis];
    if (same) return;
    for (int axis = 0; axis < kAxisCount; ++axis) platform.sentStrokes[axis] = strokes[axis];
    std::int64_t delay = delayNanoseconds(*model.profile);
    // A target sent at the end of time's range falls due there.
    std::int64_t due = model.lastUpdate > INT64_MAX - delay ? INT64_MAX : model.lastUpdate + delay;
    int slot;
    if (platform.pendingCount == kPendingTargets) {
        slot = (platform.pendingFirst + platform.pendingCount - 1) % kPendingTargets;
        due = pending[slot].due;
    } else {
        slot = (platform.pendingFirst + platform.pendingCount) % kPendingTargets;
        ++platform.pendingCount;
    }
    pending[slot].due = due;
    for (int axis = 0; axis < kAxisCount; ++axis) pending[slot].strokes[axis] = strokes[axis];
}

// The loops take every target due by the time.
void takeDueTargets(const UnitProfile& profile, SimPlatform& platform, const PendingTarget* pending,
                    std::int64_t time) {
    while (platform.pendingCount > 0 && pending[platform.pendingFirst].due <= time) {
        const PendingTarget& target = pending[platform.pendingFirst];
        for (int axis = 0; axis < kAxisCount; ++axis)
            platform.servo[axis].input = loopInput(profile.axes[axis], target.strokes[axis]);
        platform.pendingFirst = (platform.pendingFirst + 1) % kPendingTargets;
        --platform.pendingCount;
    }
}

// Past a limit the loop's acceleration and speed are cut to it, in small
// steps (only the linear loop has an exact solution), and it brakes at the
// acceleration limit once it must to stop at its input: a stiff loop cut
// to a low acceleration would otherwise swing about its input for good.
void advanceLimited(const ServoLoop& loop, const MotionLimits& limits, ServoState& servo, double seconds) {
    double left = seconds;
    while (left > 0.0) {
        double dt = std::fmin(kLimitedStepSeconds, left);
        double distance = servo.input - servo.loopStroke;
        double wanted = servoLoopAcceleration(loop, servo.input, servo.loopStroke, servo.loopVelocity);
        double acceleration = std::fmin(limits.acceleration, std::fmax(-limits.acceleration, wanted));
        bool closing = servo.loopVelocity * distance > 0.0;
        if (closing && servo.loopVelocity * servo.loopVelocity > 2.0 * limits.acceleration * std::fabs(distance))
            acceleration = -std::copysign(limits.acceleration, servo.loopVelocity);
        double velocity = servo.loopVelocity + acceleration * dt;
        velocity = std::fmin(limits.topSpeed, std::fmax(-limits.topSpeed, velocity));
        servo.loopStroke += 0.5 * (servo.loopVelocity + velocity) * dt;
        servo.loopVelocity = velocity;
        left -= dt;
    }
}

bool withinLimits(const ServoLoop& loop, const MotionLimits& limits, const ServoState& servo) {
    double acceleration = servoLoopAcceleration(loop, servo.input, servo.loopStroke, servo.loopVelocity);
    return std::fabs(acceleration) <= limits.acceleration && std::fabs(servo.loopVelocity) <= limits.topSpeed;
}

// Moves one servo over the piece with its input held: exactly while the
// loop stays within the limits at both ends, else at the limits. The seat
// follows the loop's stroke through the play, and the travel's ends stop both.
void advanceServo(const ServoLoop& loop, const AxisServo& axis, const MotionLimits& limits, ServoState& servo,
                  Actuator& actuator, double seconds) {
    ServoState moved = servo;
    servoLoopAdvance(loop, moved.input, seconds, &moved.loopStroke, &moved.loopVelocity);
    if (withinLimits(loop, limits, servo) && withinLimits(loop, limits, moved)) {
        servo = moved;
    } else {
        advanceLimited(loop, limits, servo, seconds);
    }
    if (servo.loopStroke < 0.0 || servo.loopStroke > 1.0) {
        servo.loopStroke = std::fmin(1.0, std::fmax(0.0, servo.loopStroke));
        servo.loopVelocity = 0.0;
    }
    double play = 0.5 * axis.deadBandStroke;
    if (servo.loopStroke - actuator.position > play) actuator.position = servo.loopStroke - play;
    if (actuator.position - servo.loopStroke > play) actuator.position = servo.loopStroke + play;
    actuator.velocity = servo.loopVelocity;
}

// A loop this close to its input and this slow has stopped: it is put at
// its input, and a platform whose loops have all stopped is not moved
// again until its next target falls due, however long the wait.
bool loopAtRest(const ServoState& servo) {
    return std::fabs(servo.input - servo.loopStroke) < 1e-9 && std::fabs(servo.loopVelocity) < 1e-6;
}

bool loopsCameToRest(const UnitProfile& profile, SimPlatform& platform) {
    for (const ServoState& servo : platform.servo)
        if (!loopAtRest(servo)) return false;
    for (int axis = 0; axis < kAxisCount; ++axis) {
        ServoState& servo = platform.servo[axis];
        servo.loopStroke = servo.input;
        servo.loopVelocity = 0.0;
        double play = 0.5 * profile.axes[axis].deadBandStroke;
        Actuator& actuator = platform.axes[axis];
        actuator.position = std::fmin(servo.loopStroke + play, std::fmax(servo.loopStroke - play, actuator.position));
        actuator.velocity = 0.0;
    }
    return true;
}

// Moves a servoed platform from one time to a later one, the loops taking
// each target as it falls due.
void advanceServoPlatform(const UnitProfile& profile, SimPlatform& platform, const PendingTarget* pending,
                          std::int64_t from, std::int64_t to) {
    MotionLimits limits = limitsFor(platform.settings.baseSpeed, platform.settings.accelerationCurve);
    ServoLoop loops[kAxisCount];
    for (int axis = 0; axis < kAxisCount; ++axis) loops[axis] = unitProfileLoop(profile, axis);
    std::int64_t time = from;
    while (time < to) {
        takeDueTargets(profile, platform, pending, time);
        if (loopsCameToRest(profile, platform)) {
            if (platform.pendingCount == 0 || pending[platform.pendingFirst].due >= to) break;
            time = pending[platform.pendingFirst].due;
            continue;
        }
        // Any two times of the type are apart by at most the unsigned type's range.
        std::uint64_t left = static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(time);
        std::int64_t end = left > static_cast<std::uint64_t>(kServoPieceNs) ? time + kServoPieceNs : to;
        if (platform.pendingCount > 0 && pending[platform.pendingFirst].due < end)
            end = pending[platform.pendingFirst].due;
        double seconds = static_cast<double>(end - time) / static_cast<double>(kNanoseconds);
        for (int axis = 0; axis < kAxisCount; ++axis)
            advanceServo(loops[axis], profile.axes[axis], limits, platform.servo[axis], platform.axes[axis], seconds);
        time = end;
    }
    takeDueTargets(profile, platform, pending, to);
}

// A reading's noise: a draw of unit variance (four uniform draws summed),
// a function of the seed, the platform, the axis and the time alone.
double readingNoise(std::uint64_t seed, int platformIndex, int axis, std::int64_t time) {
    std::uint64_t state = seed ^ (static_cast<std::uint64_t>(platformIndex) << 56) ^
                          (static_cast<std::uint64_t>(axis) << 48) ^ static_cast<std::uint64_t>(time);
    double sum = 0.0;
    for (int draw = 0; draw < 4; ++draw) {
        // splitmix64
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        sum += static_cast<double>(z >> 11) / 9007199254740992.0 - 0.5;
    }
    return sum * 1.7320508075688772;
}

bool knownPlatform(PlatformModel& model, int platformId) {
    // Ids count from 1 and indexes from 0. Id 0 is refused here, so callers that give it a meaning
    // handle it first.
    if (platformId >= 1 && platformId <= model.platformCount) return true;
    modelReport(model, "plataforma desconocida: %d", platformId);
    return false;
}

// The platforms a setter changes: 0 is every platform. Sets *first and *last
// to a range of indexes, empty when the id is unknown.
bool platformsToChange(PlatformModel& model, int platformId, int* first, int* last) {
    if (platformId == ZOR3DOF_EVERY_PLATFORM) {
        *first = 0;
        *last = model.platformCount - 1;
        return true;
    }
    if (!knownPlatform(model, platformId)) return false;
    *first = *last = platformId - 1;
    return true;
}

void setTargets(PlatformModel& model, SimPlatform& platform, double stroke) {
    for (Actuator& axis : platform.axes) axis.target = stroke;
    if (!platform.servoed) return;
    double strokes[kAxisCount] = {stroke, stroke, stroke};
    sendToServo(model, platform, strokes);
}

// A servo stops where its loop is: targets on their way are dropped.
void holdWhereTheyAre(SimPlatform& platform) {
    for (Actuator& axis : platform.axes) {
        axis.target = axis.position;
        axis.velocity = 0.0;
    }
    platform.pendingCount = 0;
    for (double& stroke : platform.sentStrokes) stroke = std::nan("");
    for (ServoState& servo : platform.servo) {
        servo.input = servo.loopStroke;
        servo.loopVelocity = 0.0;
    }
}

void applyCommand(PlatformModel& model, SimPlatform& platform, int platformNumber, int command) {
    if (platform.emergencyStop && command != ZOR3DOF_COMMAND_RESET && command != ZOR3DOF_COMMAND_EMERGENCY_STOP) {
        modelReport(model, "plataforma %d en parada de emergencia: comando %d ignorado", platformNumber, command);
        return;
    }
    switch (command) {
        case ZOR3DOF_COMMAND_PARK:
            platform.parkRequested = true;
            setTargets(model, platform, 0.0);
            break;
        case ZOR3DOF_COMMAND_LEAVE_PARK:
            if (platform.parkRequested) setTargets(model, platform, kNeutralStroke);
            platform.parkRequested = false;
            break;
        case ZOR3DOF_COMMAND_EMERGENCY_STOP:
            platform.emergencyStop = true;
            holdWhereTheyAre(platform);
            break;
        case ZOR3DOF_COMMAND_RESET:
            if (platform.emergencyStop) holdWhereTheyAre(platform);
            platform.emergencyStop = false;
            break;
        default: break;
    }
}

bool knownCommand(int command) { return command >= ZOR3DOF_COMMAND_PARK && command <= ZOR3DOF_COMMAND_RESET; }

// Written as a negated range so that a NaN, which fails both comparisons, counts as outside.
bool outsideUnit(double value) { return !(value >= 0.0 && value <= 1.0); }

// A motion parameter outside [0, 1] is kept but used clamped; a rumble
// value is kept and played as it is.
void reportClampedParameter(PlatformModel& model, const char* what, double value) {
    if (outsideUnit(value)) modelReport(model, "%s fuera de [0,1]: %f, limitado", what, value);
}

void reportKeptValue(PlatformModel& model, const char* what, double value) {
    if (outsideUnit(value)) modelReport(model, "%s fuera de [0,1]: %f", what, value);
}

// Clamps each stroke to the travel, reporting every axis clamped.
bool clampToTravel(PlatformModel& model, double strokes[kAxisCount]) {
    std::string report;
    for (int axis = 0; axis < kAxisCount; ++axis) {
        double clamped = std::fmin(1.0, std::fmax(0.0, strokes[axis]));
        if (clamped != strokes[axis]) {
            char text[48];
            std::snprintf(text, sizeof text, "%seje %d limitado a %f", report.empty() ? "" : ", ", axis + 1, clamped);
            report += text;
        }
        strokes[axis] = clamped;
    }
    if (!report.empty()) modelReport(model, "objetivo fuera de recorrido: %s", report.c_str());
    return !report.empty();
}

bool finiteTarget(float a, float b, float c, float d, float e) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e);
}

}  // namespace

void modelReport(PlatformModel& model, const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    // Text beyond 159 characters is cut. Formatting into a local buffer first lets an argument
    // point into the old problem text.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    model.problem = text;
}

bool parsePlatformCount(const char* text, int* count) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return false;
    if (value < ZOR3DOF_SIM_MIN_PLATFORMS || value > ZOR3DOF_SIM_MAX_PLATFORMS) return false;
    *count = static_cast<int>(value);
    return true;
}

void modelOpen(PlatformModel& model, int platformCount, std::int64_t now, const UnitProfile* profile,
               std::uint64_t noiseSeed) {
    model.platformCount = platformCount;
    for (SimPlatform& platform : model.platforms) freshPlatform(platform, profile);
    model.lastUpdate = now;
    model.problem.clear();
    model.profile = profile;
    model.noiseSeed = noiseSeed;
}

void modelAdvance(PlatformModel& model, std::int64_t now) {
    bool later = now > model.lastUpdate;
    // The difference of two int64 times always fits in their unsigned type.
    std::uint64_t elapsed = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(model.lastUpdate);
    std::int64_t from = model.lastUpdate;
    model.lastUpdate = now;
    if (!later) return;
    if (model.profile != nullptr) {
        for (int index = 0; index < model.platformCount; ++index) {
            SimPlatform& platform = model.platforms[index];
            if (!platform.emergencyStop)
                advanceServoPlatform(*model.profile, platform, model.pending[index], from, now);
        }
        return;
    }
    double seconds = static_cast<double>(elapsed) / 1e9;
    for (int index = 0; index < model.platformCount; ++index) {
        SimPlatform& platform = model.platforms[index];
        if (platform.emergencyStop) continue;
        MotionLimits limits = limitsFor(platform.settings.baseSpeed, platform.settings.accelerationCurve);
        for (Actuator& axis : platform.axes) advanceActuator(axis, limits, seconds);
    }
}

void modelClose(PlatformModel& model) {
    for (int index = 0; index < model.platformCount; ++index) {
        SimPlatform& platform = model.platforms[index];
        settingsSetRumble(platform.settings, ZOR3DOF_RUMBLE_OFF, 0.0f, 0.0f);
        if (platform.emergencyStop) continue;
        platform.parkRequested = true;
        setTargets(model, platform, 0.0);
    }
}

void modelSendCommand(PlatformModel& model, int command, int platformId) {
    int first = 0;
    int last = -1;
    if (!platformsToChange(model, platformId, &first, &last)) return;
    // Checked after the id, so when both are wrong only the platform is reported.
    if (!knownCommand(command)) {
        modelReport(model, "comando desconocido: %d", command);
        return;
    }
    for (int index = first; index <= last; ++index) applyCommand(model, model.platforms[index], index + 1, command);
}

int modelSetTarget(PlatformModel& model, float frontalPitch, float lateralPitch, float accelerationX,
                   float accelerationY, float accelerationZ) {
    if (!finiteTarget(frontalPitch, lateralPitch, accelerationX, accelerationY, accelerationZ)) {
        modelReport(model, "objetivo no valido (no finito): ignorado");
        return kTargetNotFinite;
    }
    double strokes[kAxisCount];
    strokesForPose(poseFromTarget(frontalPitch, lateralPitch, accelerationX, accelerationY, accelerationZ), strokes);
    int outcome = clampToTravel(model, strokes) ? kTargetClamped : 0;
    int refused = -1;  // the last platform that ignored it: its text is the one reported
    for (int index = 0; index < model.platformCount; ++index) {
        SimPlatform& platform = model.platforms[index];
        if (platform.emergencyStop || platform.parkRequested) {
            refused = index;
            outcome |= kTargetRefused;
            continue;
        }
        for (int axis = 0; axis < kAxisCount; ++axis) platform.axes[axis].target = strokes[axis];
        if (platform.servoed) sendToServo(model, platform, strokes);
    }
    if (refused >= 0) {
        modelReport(model, "plataforma %d %s: objetivo ignorado", refused + 1,
                    model.platforms[refused].emergencyStop ? "en parada de emergencia" : "aparcada");
    }
    return outcome;
}

void modelSetMotionParameters(PlatformModel& model, int optimization, int motionType, float baseSpeed,
                              float accelerationCurve, int platformId) {
    int first = 0;
    int last = -1;
    if (!platformsToChange(model, platformId, &first, &last)) return;
    for (int index = first; index <= last; ++index) {
        settingsSetMotion(model.platforms[index].settings, optimization, motionType, baseSpeed, accelerationCurve);
    }
    if (optimization < 0 || optimization > ZOR3DOF_OPTIMIZATION_MAX) {
        modelReport(model, "optimizacion fuera de 0-1: %d", optimization);
    }
    if (motionType < 0 || motionType > ZOR3DOF_MOTION_TYPE_MAX) {
        modelReport(model, "tipo de movimiento fuera de 0-2: %d", motionType);
    }
    reportClampedParameter(model, "velocidad base", wide(baseSpeed));
    reportClampedParameter(model, "curva de aceleracion", wide(accelerationCurve));
}

void modelSetRumble(PlatformModel& model, int mode, float frequency, float intensity) {
    for (int index = 0; index < model.platformCount; ++index) {
        settingsSetRumble(model.platforms[index].settings, mode, frequency, intensity);
    }
    if (mode < 0 || mode > ZOR3DOF_RUMBLE_MODE_MAX) modelReport(model, "modo de rumble fuera de 0-10: %d", mode);
    reportKeptValue(model, "frecuencia de rumble", wide(frequency));
    reportKeptValue(model, "intensidad de rumble", wide(intensity));
}

void modelPlayRumble(PlatformModel& model, int effectNumber, float modulationFactor) {
    if (effectNumber < 0 || effectNumber >= kEffectCount) {
        modelReport(model, "efecto de rumble desconocido: %d (0 a %d)", effectNumber, kEffectCount - 1);
        return;
    }
    const RumbleEffect& effect = kRumbleEffects[effectNumber];
    // Effect 0 with a factor of 2 plays at intensity 0.6. Effect 5 with 1.5 gives 1.5, which is
    // reported as outside the range but kept.
    modelSetRumble(model, effect.mode, effect.frequency, effect.intensity * modulationFactor);
}

const SimPlatform* modelPlatformToRead(PlatformModel& model, int platformId) {
    int id = platformId == ZOR3DOF_DEFAULT_PLATFORM ? kDefaultPlatform : platformId;
    if (!knownPlatform(model, id)) return nullptr;
    return &model.platforms[id - 1];
}

float modelAxisPosition(PlatformModel& model, const SimPlatform& platform, int axis) {
    if (axis < 1 || axis > kAxisCount) {
        modelReport(model, "eje desconocido: %d (1 a %d)", axis, kAxisCount);
        return 0.0f;
    }
    double stroke = platform.axes[axis - 1].position;
    if (model.profile != nullptr && model.profile->axes[axis - 1].noiseStroke > 0.0) {
        int index = static_cast<int>(&platform - model.platforms);
        stroke +=
            model.profile->axes[axis - 1].noiseStroke * readingNoise(model.noiseSeed, index, axis, model.lastUpdate);
        stroke = std::fmin(1.0, std::fmax(0.0, stroke));
    }
    return static_cast<float>(stroke);
}
