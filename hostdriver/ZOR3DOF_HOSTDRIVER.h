/*
 * Entry points of the ZOR3DOF host driver library.
 *
 * The console and every driver library (the vendor's, the simulator, the
 * recording test driver) are built from this one header, so any library that
 * exports these names can stand in for another through the system loader.
 *
 * All calls are synchronous and are made from one thread. Texts are
 * zero-terminated. A platform id of 0 means every platform for the calls
 * that change state and the default platform for the getters. Until a
 * start succeeds, and after close_ZOR3DOF, every other call changes nothing,
 * getters answer as they do for an unknown id, and the driver reports it in
 * getLastCommError_ZOR3DOF. Units: strokes from 0 to 1 of the 200 mm travel;
 * every other floating value is a fraction in [0, 1] of its range.
 */
#ifndef ZOR3DOF_HOSTDRIVER_H
#define ZOR3DOF_HOSTDRIVER_H

// The nesting stays shown after the hash.
// clang-format off
#if defined(_WIN32)
#  if defined(ZOR3DOF_BUILDING_DRIVER)
#    define ZOR3DOF_API __declspec(dllexport)
#  else
#    define ZOR3DOF_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define ZOR3DOF_API __attribute__((visibility("default")))
#else
#  define ZOR3DOF_API
#endif
// clang-format on

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the driver with its built-in set-up. Returns 1 when started and any
 * other value when not (then getLastCommError_ZOR3DOF says why). Starting a
 * driver that is already started fails. */
ZOR3DOF_API int start_ZOR3DOF(void);

/* Opens the driver with three set-up texts taken from the command line, in
 * their order; their meaning is the driver's own (the simulator: connection
 * "SIM", number of platforms 1 to 8, trace file path or "-"). Returns 1 when
 * started, any other value when not. */
ZOR3DOF_API int start_ZOR3DOF2(const char* first, const char* second, const char* third);
/* What the stand-in driver's three texts mean: its connection, the range of
 * its platform count and the trace path that asks for no trace. */
#define ZOR3DOF_SIM_CONNECTION "SIM"
#define ZOR3DOF_SIM_MIN_PLATFORMS 1
#define ZOR3DOF_SIM_MAX_PLATFORMS 8
#define ZOR3DOF_SIM_NO_TRACE "-"

/* Stops the rumble, parks the platforms and releases the driver. Does
 * nothing when the driver is not started. */
ZOR3DOF_API void close_ZOR3DOF(void);

/* Sends a command to a platform, or to every platform with id 0. Codes:
 * 1 park, 2 leave park, 3 emergency stop, 4 reset after an emergency stop;
 * other codes and unknown ids change nothing and are reported. */
ZOR3DOF_API void sendCommand_ZOR3DOF(signed char commandCode, int platformId);
enum ZOR3DOF_Command {
    ZOR3DOF_COMMAND_PARK = 1,
    ZOR3DOF_COMMAND_LEAVE_PARK = 2,
    ZOR3DOF_COMMAND_EMERGENCY_STOP = 3,
    ZOR3DOF_COMMAND_RESET = 4
};
/* The platform id of the calls that change state that names every platform. */
#define ZOR3DOF_EVERY_PLATFORM 0

/* Sets the motion target of every platform. Each value is 0.5 for level and
 * still and 0 and 1 for the ends of its range: pitch and roll, then surge,
 * sway and heave. Strokes beyond the travel are clamped and reported; a
 * target with a value that is not finite is ignored and reported. */
ZOR3DOF_API void updateMotion_ZOR3DOF(float frontalPitch, float lateralPitch, float accelerationX, float accelerationY,
                                      float accelerationZ);

/* Sets the motion parameters of a platform, or of every platform with id 0:
 * optimization 0 or 1, motion type 0, 1 or 2, base speed and acceleration
 * curve in [0, 1]. Values outside are kept and reported. Note the order,
 * which differs from the order in which the console asks for them. */
ZOR3DOF_API void updateMotionParameters_ZOR3DOF(int optimization, int motionType, float baseSpeed,
                                                float accelerationCurve, int platformId);
#define ZOR3DOF_OPTIMIZATION_MAX 1
#define ZOR3DOF_MOTION_TYPE_MAX 2

/* Status of a platform (id 0: the default platform): 0 parked, 1 ready at
 * rest, 2 ready and moving, 3 parking, 4 emergency stop; -1 when the driver
 * is not started or the id is unknown. */
ZOR3DOF_API int getStatus_ZOR3DOF(int platformId);
enum ZOR3DOF_Status {
    ZOR3DOF_STATUS_UNKNOWN = -1,
    ZOR3DOF_STATUS_PARKED = 0,
    ZOR3DOF_STATUS_READY = 1,
    ZOR3DOF_STATUS_MOVING = 2,
    ZOR3DOF_STATUS_PARKING = 3,
    ZOR3DOF_STATUS_EMERGENCY_STOP = 4
};

/* The last problem the driver met since the text was last read, or
 * "SIN ERRORES" when there was none. The text belongs to the driver and
 * stays valid until the next call. */
ZOR3DOF_API const char* getLastCommError_ZOR3DOF(void);
#define ZOR3DOF_NO_ERROR_TEXT "SIN ERRORES"

/* The getters below read one platform (id 0: the default platform). When
 * the driver is not started or the id is unknown they answer -1 (integers)
 * or 0 (floating values) and the reason is reported. */
#define ZOR3DOF_DEFAULT_PLATFORM 0

/* Motion type as last set: 0, 1 or 2 (or what was set outside that). */
ZOR3DOF_API int getMotionType_ZOR3DOF(int platformId);
/* Rumble mode now playing: 0 off, 1 to 10 patterns. */
ZOR3DOF_API int getRumbleMode_ZOR3DOF(int platformId);
/* Base speed as last set, nominally in [0, 1]. */
ZOR3DOF_API float getBaseSpeed_ZOR3DOF(int platformId);
/* Acceleration curve as last set, nominally in [0, 1]. */
ZOR3DOF_API float getBaseAccelerationCurve_ZOR3DOF(int platformId);
/* Rumble frequency now playing, nominally in [0, 1]. */
ZOR3DOF_API float getRumbleFreq_ZOR3DOF(int platformId);
/* Rumble intensity now playing, nominally in [0, 1]. */
ZOR3DOF_API float getRumbleIntensity_ZOR3DOF(int platformId);

/* Stroke of actuator 1 (front left), 2 (front right) or 3 (rear centre),
 * from 0 fully retracted to 1 fully extended; 0.5 is the level pose. An
 * unknown axis answers 0 and is reported. */
ZOR3DOF_API float getAxisPosition_ZOR3DOF(int axis, int platformId);
#define ZOR3DOF_AXIS_COUNT 3

/* Sets the rumble of every platform: mode 0 off or 1 to 10, frequency and
 * intensity in [0, 1]. Values outside are kept and reported. */
ZOR3DOF_API void updateRumble_ZOR3DOF(int rumbleMode, float frequency, float intensity);
#define ZOR3DOF_RUMBLE_OFF 0
#define ZOR3DOF_RUMBLE_MODE_MAX 10

/* Plays numbered rumble effect 0 to 9 on every platform, its intensity
 * scaled by the modulation factor. An unknown effect changes nothing and
 * is reported. */
ZOR3DOF_API void playRumble_ZOR3DOF(int effectNumber, float modulationFactor);
#define ZOR3DOF_RUMBLE_EFFECT_COUNT 10

#ifdef __cplusplus
}

/* The vendor's library exports this one entry point under its type-decorated
 * C++ name, so it is declared outside the C block on purpose. MSVC decorates
 * it that way by itself. MinGW decorates C++ names its own way, so there the
 * driver DLLs export it through ZOR3DOF_HOSTDRIVER.def under the vendor's
 * name, and programs import it under that name, from either DLL.
 * Motion optimization as last set: 0 or 1 (or what was set outside that);
 * -1 when the driver is not started or the id is unknown. */
#if defined(__MINGW32__)
int getOptimizationType_ZOR3DOF(int platformId);
#else
ZOR3DOF_API int getOptimizationType_ZOR3DOF(int platformId);
#endif
#endif

#endif
