// The stand-in ZOR3DOF driver: simulated platforms behind the vendor's
// entry points. There is no thread and no timer; every call first brings
// the actuators up to the present from the clock.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "kinematics.h"
#include "sim_clock.h"

namespace {

constexpr int kMaxPlatforms = 8;
constexpr int kDefaultPlatform = 1;
constexpr int kAllPlatforms = 0;
const char kNoProblem[] = "SIN ERRORES";

enum Status {
    kStatusUnknown = -1,
    kStatusParked = 0,
    kStatusReady = 1,
    kStatusMoving = 2,
    kStatusParking = 3,
    kStatusEmergencyStop = 4,
};

enum Command {
    kCommandPark = 1,
    kCommandReady = 2,
    kCommandEmergencyStop = 3,
    kCommandReset = 4,
};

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

struct Platform {
    bool parkRequested;
    bool emergencyStop;
    int motionType;
    int optimization;
    float baseSpeed;
    float accelerationCurve;
    int rumbleMode;
    float rumbleFrequency;
    float rumbleIntensity;
    Actuator axes[kAxisCount];
};

struct Driver {
    bool started;
    int platformCount;
    double startTime;
    double lastUpdate;
    FILE* trace;
    Platform platforms[kMaxPlatforms];
    std::string problem;
    std::string shownProblem;
};

Driver gDriver;

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

SimClock gClock = monotonicSeconds;

void report(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gDriver.problem = text;
}

void trace(const char* format, ...) {
    if (gDriver.trace == nullptr) return;
    std::fprintf(gDriver.trace, "%.6f ", gClock() - gDriver.startTime);
    va_list args;
    va_start(args, format);
    std::vfprintf(gDriver.trace, format, args);
    va_end(args);
    std::fputc('\n', gDriver.trace);
    std::fflush(gDriver.trace);
}

double wide(float value) { return static_cast<double>(value); }

Platform freshPlatform() {
    Platform platform = {};
    platform.baseSpeed = 0.5f;
    platform.accelerationCurve = 0.5f;
    for (Actuator& axis : platform.axes) axis = {kNeutralStroke, 0.0, kNeutralStroke};
    return platform;
}

void bringUpToDate() {
    double now = gClock();
    double elapsed = now - gDriver.lastUpdate;
    gDriver.lastUpdate = now;
    if (elapsed <= 0.0) return;
    for (int index = 0; index < gDriver.platformCount; ++index) {
        Platform& platform = gDriver.platforms[index];
        if (platform.emergencyStop) continue;
        MotionLimits limits = limitsFor(platform.baseSpeed, platform.accelerationCurve);
        for (Actuator& axis : platform.axes) advanceActuator(axis, limits, elapsed);
    }
}

bool axesSettled(const Platform& platform) {
    for (const Actuator& axis : platform.axes) {
        if (!isSettled(axis)) return false;
    }
    return true;
}

int statusOf(const Platform& platform) {
    if (platform.emergencyStop) return kStatusEmergencyStop;
    bool settled = axesSettled(platform);
    if (platform.parkRequested) return settled ? kStatusParked : kStatusParking;
    return settled ? kStatusReady : kStatusMoving;
}

// Every call but the starts goes through here: false when the driver
// cannot answer, with the reason left in the error text.
bool ready(const char* entryPoint) {
    if (gDriver.started) {
        bringUpToDate();
        return true;
    }
    report("%s: driver no arrancado", entryPoint);
    return false;
}

bool knownPlatform(int platformId) {
    if (platformId >= 1 && platformId <= gDriver.platformCount) return true;
    report("plataforma desconocida: %d", platformId);
    return false;
}

// The platform a getter reads: 0 is the default platform.
Platform* platformToRead(const char* entryPoint, int platformId) {
    if (!ready(entryPoint)) return nullptr;
    int id = platformId == kAllPlatforms ? kDefaultPlatform : platformId;
    if (!knownPlatform(id)) return nullptr;
    return &gDriver.platforms[id - 1];
}

// The platforms a setter changes: 0 is every platform. Sets *first and *last
// to a range of indexes, empty when the id is unknown.
bool platformsToChange(int platformId, int* first, int* last) {
    if (platformId == kAllPlatforms) {
        *first = 0;
        *last = gDriver.platformCount - 1;
        return true;
    }
    if (!knownPlatform(platformId)) return false;
    *first = *last = platformId - 1;
    return true;
}

void setTargets(Platform& platform, double stroke) {
    for (Actuator& axis : platform.axes) axis.target = stroke;
}

void holdWhereTheyAre(Platform& platform) {
    for (Actuator& axis : platform.axes) {
        axis.target = axis.position;
        axis.velocity = 0.0;
    }
}

void applyCommand(Platform& platform, int platformNumber, int command) {
    if (platform.emergencyStop && command != kCommandReset && command != kCommandEmergencyStop) {
        report("plataforma %d en parada de emergencia: comando %d ignorado", platformNumber, command);
        return;
    }
    switch (command) {
        case kCommandPark:
            platform.parkRequested = true;
            setTargets(platform, 0.0);
            break;
        case kCommandReady:
            if (platform.parkRequested) setTargets(platform, kNeutralStroke);
            platform.parkRequested = false;
            break;
        case kCommandEmergencyStop:
            platform.emergencyStop = true;
            holdWhereTheyAre(platform);
            break;
        case kCommandReset:
            if (platform.emergencyStop) holdWhereTheyAre(platform);
            platform.emergencyStop = false;
            break;
        default:
            break;
    }
}

bool knownCommand(int command) { return command >= kCommandPark && command <= kCommandReset; }

bool parseDriverCount(const char* text, int* count) {
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > kMaxPlatforms) return false;
    *count = static_cast<int>(value);
    return true;
}

void openPlatforms(int count) {
    gDriver.platformCount = count;
    for (int index = 0; index < kMaxPlatforms; ++index) gDriver.platforms[index] = freshPlatform();
    gDriver.startTime = gDriver.lastUpdate = gClock();
    gDriver.started = true;
    gDriver.problem.clear();
}

bool outsideUnit(double value) { return !(value >= 0.0 && value <= 1.0); }

void reportUnitRange(const char* what, double value) {
    if (outsideUnit(value)) report("%s fuera de [0,1]: %f, limitado", what, value);
}

// Clamps each stroke to the travel, reporting the first axis clamped.
void clampToTravel(double strokes[kAxisCount]) {
    for (int axis = 0; axis < kAxisCount; ++axis) {
        double clamped = std::fmin(1.0, std::fmax(0.0, strokes[axis]));
        if (clamped != strokes[axis]) {
            report("objetivo fuera de recorrido: eje %d limitado a %f", axis + 1, clamped);
        }
        strokes[axis] = clamped;
    }
}

bool finiteTarget(float a, float b, float c, float d, float e) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e);
}

void setRumble(int mode, float frequency, float intensity) {
    for (int index = 0; index < gDriver.platformCount; ++index) {
        Platform& platform = gDriver.platforms[index];
        platform.rumbleMode = mode;
        platform.rumbleFrequency = frequency;
        platform.rumbleIntensity = intensity;
    }
    if (mode < 0 || mode > 10) report("modo de rumble fuera de 0-10: %d", mode);
    reportUnitRange("frecuencia de rumble", wide(frequency));
    reportUnitRange("intensidad de rumble", wide(intensity));
}

}  // namespace

void simUseClock(SimClock clock) { gClock = clock != nullptr ? clock : monotonicSeconds; }

int start_ZOR3DOF(void) {
    if (gDriver.started) {
        report("el driver ya esta arrancado");
        return 0;
    }
    openPlatforms(1);
    return 1;
}

int start_ZOR3DOF2(const char* connection, const char* platforms, const char* tracePath) {
    if (gDriver.started) {
        report("el driver ya esta arrancado");
        return 0;
    }
    if (connection == nullptr || platforms == nullptr || tracePath == nullptr) {
        report("start_ZOR3DOF2: faltan textos de arranque");
        return 0;
    }
    if (std::strcmp(connection, "SIM") != 0) {
        report("conexion no soportada: \"%.60s\" (use SIM)", connection);
        return 0;
    }
    int count = 0;
    if (!parseDriverCount(platforms, &count)) {
        report("numero de plataformas no valido: \"%.40s\" (1 a %d)", platforms, kMaxPlatforms);
        return 0;
    }
    FILE* traceFile = nullptr;
    if (std::strcmp(tracePath, "-") != 0) {
        traceFile = std::fopen(tracePath, "a");
        if (traceFile == nullptr) {
            report("no se puede abrir la traza \"%.80s\": %s", tracePath, std::strerror(errno));
            return 0;
        }
    }
    openPlatforms(count);
    gDriver.trace = traceFile;
    trace("start_ZOR3DOF2(\"%s\",\"%s\",\"%s\") -> 1", connection, platforms, tracePath);
    return 1;
}

void close_ZOR3DOF(void) {
    if (!ready("close_ZOR3DOF")) return;
    for (int index = 0; index < gDriver.platformCount; ++index) {
        Platform& platform = gDriver.platforms[index];
        platform.rumbleMode = 0;
        platform.rumbleFrequency = 0.0f;
        platform.rumbleIntensity = 0.0f;
        platform.emergencyStop = false;
        platform.parkRequested = true;
        setTargets(platform, 0.0);
    }
    trace("close_ZOR3DOF()");
    if (gDriver.trace != nullptr) std::fclose(gDriver.trace);
    gDriver.trace = nullptr;
    gDriver.started = false;
}

void sendCommand_ZOR3DOF(signed char commandCode, int platformId) {
    if (!ready("sendCommand_ZOR3DOF")) return;
    trace("sendCommand_ZOR3DOF(%d,%d)", commandCode, platformId);
    int first = 0;
    int last = -1;
    if (!platformsToChange(platformId, &first, &last)) return;
    if (!knownCommand(commandCode)) {
        report("comando desconocido: %d", commandCode);
        return;
    }
    for (int index = first; index <= last; ++index) {
        applyCommand(gDriver.platforms[index], index + 1, commandCode);
    }
}

void updateMotion_ZOR3DOF(float frontalPitch, float lateralPitch, float accelerationX,
                          float accelerationY, float accelerationZ) {
    if (!ready("updateMotion_ZOR3DOF")) return;
    trace("updateMotion_ZOR3DOF(%.9g,%.9g,%.9g,%.9g,%.9g)", wide(frontalPitch), wide(lateralPitch),
          wide(accelerationX), wide(accelerationY), wide(accelerationZ));
    if (!finiteTarget(frontalPitch, lateralPitch, accelerationX, accelerationY, accelerationZ)) {
        report("objetivo no valido (no finito): ignorado");
        return;
    }
    double strokes[kAxisCount];
    strokesForPose(poseFromTarget(frontalPitch, lateralPitch, accelerationX, accelerationY, accelerationZ),
                   strokes);
    clampToTravel(strokes);
    for (int index = 0; index < gDriver.platformCount; ++index) {
        Platform& platform = gDriver.platforms[index];
        if (platform.emergencyStop || platform.parkRequested) {
            report("plataforma %d %s: objetivo ignorado", index + 1,
                   platform.emergencyStop ? "en parada de emergencia" : "aparcada");
            continue;
        }
        for (int axis = 0; axis < kAxisCount; ++axis) platform.axes[axis].target = strokes[axis];
    }
}

void updateMotionParameters_ZOR3DOF(int optimization, int motionType, float baseSpeed,
                                    float accelerationCurve, int platformId) {
    if (!ready("updateMotionParameters_ZOR3DOF")) return;
    trace("updateMotionParameters_ZOR3DOF(%d,%d,%.9g,%.9g,%d)", optimization, motionType, wide(baseSpeed),
          wide(accelerationCurve), platformId);
    int first = 0;
    int last = -1;
    if (!platformsToChange(platformId, &first, &last)) return;
    for (int index = first; index <= last; ++index) {
        Platform& platform = gDriver.platforms[index];
        platform.optimization = optimization;
        platform.motionType = motionType;
        platform.baseSpeed = baseSpeed;
        platform.accelerationCurve = accelerationCurve;
    }
    if (optimization < 0 || optimization > 1) report("optimizacion fuera de 0-1: %d", optimization);
    if (motionType < 0 || motionType > 2) report("tipo de movimiento fuera de 0-2: %d", motionType);
    reportUnitRange("velocidad base", wide(baseSpeed));
    reportUnitRange("curva de aceleracion", wide(accelerationCurve));
}

int getStatus_ZOR3DOF(int platformId) {
    Platform* platform = platformToRead("getStatus_ZOR3DOF", platformId);
    int status = platform != nullptr ? statusOf(*platform) : kStatusUnknown;
    trace("getStatus_ZOR3DOF(%d) -> %d", platformId, status);
    return status;
}

const char* getLastCommError_ZOR3DOF(void) {
    // The text is read once: it describes the problems since the last look.
    gDriver.shownProblem = gDriver.problem.empty() ? kNoProblem : gDriver.problem;
    gDriver.problem.clear();
    trace("getLastCommError_ZOR3DOF() -> \"%s\"", gDriver.shownProblem.c_str());
    return gDriver.shownProblem.c_str();
}

#define ZOR3DOF_INT_GETTER(entryPoint, field)                                \
    int entryPoint(int platformId) {                                         \
        Platform* platform = platformToRead(#entryPoint, platformId);        \
        int value = platform != nullptr ? platform->field : -1;              \
        trace(#entryPoint "(%d) -> %d", platformId, value);                  \
        return value;                                                        \
    }

#define ZOR3DOF_FLOAT_GETTER(entryPoint, field)                              \
    float entryPoint(int platformId) {                                       \
        Platform* platform = platformToRead(#entryPoint, platformId);        \
        float value = platform != nullptr ? platform->field : 0.0f;          \
        trace(#entryPoint "(%d) -> %.9g", platformId, wide(value));          \
        return value;                                                        \
    }

ZOR3DOF_INT_GETTER(getMotionType_ZOR3DOF, motionType)
ZOR3DOF_INT_GETTER(getOptimizationType_ZOR3DOF, optimization)
ZOR3DOF_INT_GETTER(getRumbleMode_ZOR3DOF, rumbleMode)
ZOR3DOF_FLOAT_GETTER(getBaseSpeed_ZOR3DOF, baseSpeed)
ZOR3DOF_FLOAT_GETTER(getBaseAccelerationCurve_ZOR3DOF, accelerationCurve)
ZOR3DOF_FLOAT_GETTER(getRumbleFreq_ZOR3DOF, rumbleFrequency)
ZOR3DOF_FLOAT_GETTER(getRumbleIntensity_ZOR3DOF, rumbleIntensity)

float getAxisPosition_ZOR3DOF(int axis, int platformId) {
    Platform* platform = platformToRead("getAxisPosition_ZOR3DOF", platformId);
    float position = 0.0f;
    if (platform != nullptr && (axis < 1 || axis > kAxisCount)) {
        report("eje desconocido: %d (1 a %d)", axis, kAxisCount);
    } else if (platform != nullptr) {
        position = static_cast<float>(platform->axes[axis - 1].position);
    }
    trace("getAxisPosition_ZOR3DOF(%d,%d) -> %.9g", axis, platformId, wide(position));
    return position;
}

void updateRumble_ZOR3DOF(int rumbleMode, float frequency, float intensity) {
    if (!ready("updateRumble_ZOR3DOF")) return;
    trace("updateRumble_ZOR3DOF(%d,%.9g,%.9g)", rumbleMode, wide(frequency), wide(intensity));
    setRumble(rumbleMode, frequency, intensity);
}

void playRumble_ZOR3DOF(int effectNumber, float modulationFactor) {
    if (!ready("playRumble_ZOR3DOF")) return;
    trace("playRumble_ZOR3DOF(%d,%.9g)", effectNumber, wide(modulationFactor));
    if (effectNumber < 0 || effectNumber >= kEffectCount) {
        report("efecto de rumble desconocido: %d (0 a %d)", effectNumber, kEffectCount - 1);
        return;
    }
    const RumbleEffect& effect = kRumbleEffects[effectNumber];
    setRumble(effect.mode, effect.frequency, effect.intensity * modulationFactor);
}
