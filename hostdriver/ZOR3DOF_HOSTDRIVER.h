/*
 * Entry points of the ZOR3DOF host driver library.
 *
 * The console and every driver library (the vendor's, the simulator, the
 * recording test driver) are built from this one header, so any library that
 * exports these names can stand in for another through the system loader.
 *
 * All calls are synchronous and are made from one thread. Texts are
 * zero-terminated. A platform id of 0 means every platform for the calls
 * that change state and the default platform for the getters.
 */
#ifndef ZOR3DOF_HOSTDRIVER_H
#define ZOR3DOF_HOSTDRIVER_H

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

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the driver with its built-in set-up. Returns 1 when started. */
ZOR3DOF_API int start_ZOR3DOF(void);

/* Opens the driver with three set-up texts taken from the command line.
 * Returns 1 when started. */
ZOR3DOF_API int start_ZOR3DOF2(const char* first, const char* second, const char* third);

/* Stops the rumble, parks the platforms and releases the driver. */
ZOR3DOF_API void close_ZOR3DOF(void);

ZOR3DOF_API void sendCommand_ZOR3DOF(signed char commandCode, int platformId);

ZOR3DOF_API void updateMotion_ZOR3DOF(float frontalPitch, float lateralPitch,
                                      float accelerationX, float accelerationY,
                                      float accelerationZ);

ZOR3DOF_API void updateMotionParameters_ZOR3DOF(int optimization, int motionType,
                                                float baseSpeed, float accelerationCurve,
                                                int platformId);

ZOR3DOF_API int getStatus_ZOR3DOF(int platformId);

/* The last problem the driver met, or a fixed text when there was none.
 * The text belongs to the driver and stays valid until the next call. */
ZOR3DOF_API const char* getLastCommError_ZOR3DOF(void);

ZOR3DOF_API int getMotionType_ZOR3DOF(int platformId);
ZOR3DOF_API int getRumbleMode_ZOR3DOF(int platformId);
ZOR3DOF_API float getBaseSpeed_ZOR3DOF(int platformId);
ZOR3DOF_API float getBaseAccelerationCurve_ZOR3DOF(int platformId);
ZOR3DOF_API float getRumbleFreq_ZOR3DOF(int platformId);
ZOR3DOF_API float getRumbleIntensity_ZOR3DOF(int platformId);

/* Position of actuator 1, 2 or 3 of the platform. */
ZOR3DOF_API float getAxisPosition_ZOR3DOF(int axis, int platformId);

ZOR3DOF_API void updateRumble_ZOR3DOF(int rumbleMode, float frequency, float intensity);
ZOR3DOF_API void playRumble_ZOR3DOF(int effectNumber, float modulationFactor);

#ifdef __cplusplus
}

/* The vendor's library exports this one entry point under its type-decorated
 * C++ name, so it is declared outside the C block on purpose. MSVC decorates
 * it that way by itself. MinGW decorates C++ names its own way, so there the
 * driver DLLs export it through ZOR3DOF_HOSTDRIVER.def under the vendor's
 * name, and programs import it under that name, from either DLL. */
#if defined(__MINGW32__)
int getOptimizationType_ZOR3DOF(int platformId);
#else
ZOR3DOF_API int getOptimizationType_ZOR3DOF(int platformId);
#endif
#endif

#endif
