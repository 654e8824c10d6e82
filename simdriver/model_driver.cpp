/*
 * Answers the driver's entry points from a PlatformModel held in the ModelDriver that arrives as
 * the context pointer. modelDriverInit must run first, as it supplies the clock; a start then
 * opens the model, and close ends the session. In between, calls go through beginCall, which
 * brings the model up to date before they change or read it. Problems are left as text in the
 * model until getLastCommError takes them.
 */
#include "model_driver.h"

#include <cstring>
#include <type_traits>

namespace {

// The cast is unchecked: the context must be the ModelDriver given to modelDriverApi.
ModelDriver& self(void* context) { return *static_cast<ModelDriver*>(context); }

// Every call but the starts and the error text begins here: false, with the
// reason reported, when the driver is not started; else the actuators are
// brought up to the clock's time.
bool beginCall(ModelDriver& driver, EntryPoint entryPoint) {
    if (!driver.started) {
        modelReport(driver.model, "%s: driver no arrancado", kEntryPointNames[entryPoint]);
        return false;
    }
    // Time passes before the call takes effect, so the interval since the last call runs under the
    // old targets and settings. New servo targets also count their delay from this time.
    modelAdvance(driver.model, driver.now(driver.clockContext));
    return true;
}

// "good, slow-axis, ...": what a connection text may name.
std::string profileNames() {
    std::string names;
    for (int index = 0; index < kUnitProfileCount; ++index) {
        if (index > 0) names += ", ";
        names += kUnitProfiles[index].name;
    }
    return names;
}

// True means refused; the running session is left untouched.
bool refuseSecondStart(ModelDriver& driver) {
    if (driver.started) modelReport(driver.model, "el driver ya esta arrancado");
    return driver.started;
}

int start(void* context) {
    ModelDriver& driver = self(context);
    if (refuseSecondStart(driver)) return 0;
    // One platform without a unit profile, so its actuators move by advanceActuator, with no servo
    // loop, delay or reading noise.
    modelDriverOpen(&driver, 1);
    return 1;
}

// The trace path is the stand-in library's: the model has no trace.
int startWith(void* context, const char* connection, const char* platforms, const char* tracePath) {
    ModelDriver& driver = self(context);
    if (refuseSecondStart(driver)) return 0;
    // The trace path is required although it is not used further here.
    if (connection == nullptr || platforms == nullptr || tracePath == nullptr) {
        modelReport(driver.model, "start_ZOR3DOF2: faltan textos de arranque");
        return 0;
    }
    const UnitProfile* profile = nullptr;
    std::uint64_t seed = 0;
    bool unknownName = false;
    if (!parseSimConnection(connection, &profile, &seed, &unknownName)) {
        if (unknownName) {
            // modelReport keeps at most 159 characters, so the echoed text is capped to leave room
            // for the profile names.
            modelReport(driver.model, "perfil de unidad desconocido: \"%.60s\" (%s)", connection,
                        profileNames().c_str());
        } else {
            modelReport(driver.model, "conexion no soportada: \"%.60s\" (use " ZOR3DOF_SIM_CONNECTION ")", connection);
        }
        return 0;
    }
    int count = 0;
    // The whole text must be a number in range: "2x" and an empty text are both refused. Nothing
    // has been opened yet, so a refusal leaves the driver not started.
    if (!parsePlatformCount(platforms, &count)) {
        modelReport(driver.model, "numero de plataformas no valido: \"%.40s\" (%d a %d)", platforms,
                    ZOR3DOF_SIM_MIN_PLATFORMS, ZOR3DOF_SIM_MAX_PLATFORMS);
        return 0;
    }
    modelDriverOpen(&driver, count, profile, seed);
    return 1;
}

void close(void* context) {
    ModelDriver& driver = self(context);
    if (!beginCall(driver, kEntry_close_ZOR3DOF)) return;
    modelClose(driver.model);
    // Cleared last, since beginCall needs it set. A second close is then refused and reported.
    driver.started = false;
}

void sendCommand(void* context, signed char commandCode, int platformId) {
    ModelDriver& driver = self(context);
    if (beginCall(driver, kEntry_sendCommand_ZOR3DOF)) modelSendCommand(driver.model, commandCode, platformId);
}

void updateMotion(void* context, float frontalPitch, float lateralPitch, float accelerationX, float accelerationY,
                  float accelerationZ) {
    ModelDriver& driver = self(context);
    // Cleared before beginCall, so a call refused for want of a start does not leave the previous
    // target's outcome showing.
    driver.targetOutcome = 0;
    driver.targetRefusedBy = 0;
    if (!beginCall(driver, kEntry_updateMotion_ZOR3DOF)) return;
    unsigned refusable = 0;
    for (int index = 0; index < driver.model.platformCount; ++index) {
        const SimPlatform& platform = driver.model.platforms[index];
        // The same test modelSetTarget uses to skip a platform. Platform 2 alone gives 1u << 1 =
        // 2.
        if (platform.emergencyStop || platform.parkRequested) refusable |= 1u << index;
    }
    driver.targetOutcome =
        modelSetTarget(driver.model, frontalPitch, lateralPitch, accelerationX, accelerationY, accelerationZ);
    // A target that is not finite is dropped before any platform is looked at, so the mask stays 0
    // even if some are parked.
    if (driver.targetOutcome & kTargetRefused) driver.targetRefusedBy = refusable;
}

void updateMotionParameters(void* context, int optimization, int motionType, float baseSpeed, float accelerationCurve,
                            int platformId) {
    ModelDriver& driver = self(context);
    if (!beginCall(driver, kEntry_updateMotionParameters_ZOR3DOF)) return;
    modelSetMotionParameters(driver.model, optimization, motionType, baseSpeed, accelerationCurve, platformId);
}

// The platform a getter reads at the clock's time, or nullptr with the
// problem reported.
const SimPlatform* platformToRead(ModelDriver& driver, EntryPoint entryPoint, int platformId) {
    // The pointer returned leads into the driver's own model: later calls change what it shows.
    if (!beginCall(driver, entryPoint)) return nullptr;
    return modelPlatformToRead(driver.model, platformId);
}

int getStatus(void* context, int platformId) {
    const SimPlatform* platform = platformToRead(self(context), kEntry_getStatus_ZOR3DOF, platformId);
    return platform != nullptr ? modelStatus(*platform) : ZOR3DOF_STATUS_UNKNOWN;
}

// A setting's getter: -1 or 0 when the platform cannot be read.
template <EntryPoint entryPoint, auto field>
auto readSetting(void* context, int platformId) {
    using Value = std::remove_reference_t<decltype(PlatformSettings().*field)>;
    const SimPlatform* platform = platformToRead(self(context), entryPoint, platformId);
    // The cast gives both returns the same type, which the deduced return type requires; a bare -1
    // or 0 would be an int even for a float setting.
    if (platform == nullptr) return static_cast<Value>(std::is_same<Value, int>::value ? -1 : 0);
    return platform->settings.*field;
}

float getAxisPosition(void* context, int axis, int platformId) {
    ModelDriver& driver = self(context);
    const SimPlatform* platform = platformToRead(driver, kEntry_getAxisPosition_ZOR3DOF, platformId);
    // 0 is also the stroke of a retracted axis, so only the problem text tells a failed read
    // apart. Axes count from 1, and with a noisy profile two reads at one clock time agree.
    return platform != nullptr ? modelAxisPosition(driver.model, *platform, axis) : 0.0f;
}

// The problem text is read once: it describes the problems since the last
// look. It reads no clock and leaves the actuators where they are.
const char* getLastCommError(void* context) {
    ModelDriver& driver = self(context);
    if (driver.model.problem.empty()) {
        driver.shownProblem = ZOR3DOF_NO_ERROR_TEXT;
    } else {
        // The swap leaves the previously shown text in the model, and the clear below removes it;
        // without that the next call would report it again.
        driver.shownProblem.swap(driver.model.problem);
    }
    driver.model.problem.clear();
    // The pointer holds until the next call of this function or modelDriverInit; other entry
    // points write only the model's own text.
    return driver.shownProblem.c_str();
}

void updateRumble(void* context, int rumbleMode, float frequency, float intensity) {
    ModelDriver& driver = self(context);
    if (beginCall(driver, kEntry_updateRumble_ZOR3DOF)) modelSetRumble(driver.model, rumbleMode, frequency, intensity);
}

void playRumble(void* context, int effectNumber, float modulationFactor) {
    ModelDriver& driver = self(context);
    // The factor scales the effect's intensity without a clamp: effect 4 has 0.8, so a factor of 2
    // stores 1.6 and reports it as out of range.
    if (beginCall(driver, kEntry_playRumble_ZOR3DOF)) modelPlayRumble(driver.model, effectNumber, modulationFactor);
}

struct ModelEntries {
    static constexpr auto start_ZOR3DOF = start;
    static constexpr auto start_ZOR3DOF2 = startWith;
    static constexpr auto close_ZOR3DOF = close;
    static constexpr auto sendCommand_ZOR3DOF = sendCommand;
    static constexpr auto updateMotion_ZOR3DOF = updateMotion;
    static constexpr auto updateMotionParameters_ZOR3DOF = updateMotionParameters;
    static constexpr auto getStatus_ZOR3DOF = getStatus;
    static constexpr auto getLastCommError_ZOR3DOF = getLastCommError;
// The getter's name is pasted into its kEntry_ constant, so each listed getter needs an EntryPoint
// of that name and a PlatformSettings field to compile.
#define ZOR3DOF_MODEL_SETTING(getter, field) \
    static constexpr auto getter = readSetting<kEntry_##getter, &PlatformSettings::field>;
    ZOR3DOF_SETTING_GETTERS(ZOR3DOF_MODEL_SETTING)
#undef ZOR3DOF_MODEL_SETTING
    static constexpr auto getAxisPosition_ZOR3DOF = getAxisPosition;
    static constexpr auto updateRumble_ZOR3DOF = updateRumble;
    static constexpr auto playRumble_ZOR3DOF = playRumble;
};

}  // namespace

void modelDriverInit(ModelDriver* driver, std::int64_t (*now)(void* context), void* clockContext) {
    driver->model = PlatformModel();
    driver->started = false;
    driver->now = now;
    driver->clockContext = clockContext;
    driver->shownProblem.clear();
    driver->targetOutcome = 0;
    driver->targetRefusedBy = 0;
}

void modelDriverOpen(ModelDriver* driver, int platformCount, const UnitProfile* profile, std::uint64_t noiseSeed) {
    // The model keeps the profile pointer, so the profile must outlive the session. The count is
    // not checked here, and opening again resets every platform to level and clears the problem
    // text.
    modelOpen(driver->model, platformCount, driver->now(driver->clockContext), profile, noiseSeed);
    driver->started = true;
}

// The driver must stay at its address for as long as the returned entry points are used.
DriverApi modelDriverApi(ModelDriver* driver) { return driverApiOf<ModelEntries>(driver); }
