#include "platform_model.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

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

SimPlatform freshPlatform() {
    SimPlatform platform = {};
    platform.settings.baseSpeed = 0.5f;
    platform.settings.accelerationCurve = 0.5f;
    for (Actuator& axis : platform.axes) axis = {kNeutralStroke, 0.0, kNeutralStroke};
    return platform;
}

bool knownPlatform(PlatformModel& model, int platformId) {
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

void setTargets(SimPlatform& platform, double stroke) {
    for (Actuator& axis : platform.axes) axis.target = stroke;
}

void holdWhereTheyAre(SimPlatform& platform) {
    for (Actuator& axis : platform.axes) {
        axis.target = axis.position;
        axis.velocity = 0.0;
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
            setTargets(platform, 0.0);
            break;
        case ZOR3DOF_COMMAND_LEAVE_PARK:
            if (platform.parkRequested) setTargets(platform, kNeutralStroke);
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
        default:
            break;
    }
}

bool knownCommand(int command) { return command >= ZOR3DOF_COMMAND_PARK && command <= ZOR3DOF_COMMAND_RESET; }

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
            std::snprintf(text, sizeof text, "%seje %d limitado a %f", report.empty() ? "" : ", ", axis + 1,
                          clamped);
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

void modelOpen(PlatformModel& model, int platformCount, std::int64_t now) {
    model.platformCount = platformCount;
    for (SimPlatform& platform : model.platforms) platform = freshPlatform();
    model.lastUpdate = now;
    model.problem.clear();
}

void modelAdvance(PlatformModel& model, std::int64_t now) {
    bool later = now > model.lastUpdate;
    // The difference of two int64 times always fits in their unsigned type.
    std::uint64_t elapsed = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(model.lastUpdate);
    model.lastUpdate = now;
    if (!later) return;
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
        setTargets(platform, 0.0);
    }
}

void modelSendCommand(PlatformModel& model, int command, int platformId) {
    int first = 0;
    int last = -1;
    if (!platformsToChange(model, platformId, &first, &last)) return;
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
    strokesForPose(poseFromTarget(frontalPitch, lateralPitch, accelerationX, accelerationY, accelerationZ),
                   strokes);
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
    return static_cast<float>(platform.axes[axis - 1].position);
}
