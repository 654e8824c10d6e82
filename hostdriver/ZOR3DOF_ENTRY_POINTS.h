/*
 * The eighteen entry points of ZOR3DOF_HOSTDRIVER.h as one table, for the
 * programs that must agree on the list and add nothing of their own per
 * entry point: the DriverApi table, the stand-in's exported entry points
 * and the recorder's forwarders, the stub drivers, the trace call decoder.
 * Each row is
 *     X(name, result type, (parameters), (arguments))
 * and a program expands the rows with a macro of its own. What each entry
 * point does is written out once, in the platform model's driver
 * (simdriver/model_driver.cpp). A new entry point goes into
 * ZOR3DOF_HOSTDRIVER.h, into this table and into the model's driver.
 */
#ifndef ZOR3DOF_ENTRY_POINTS_H
#define ZOR3DOF_ENTRY_POINTS_H

#include "ZOR3DOF_HOSTDRIVER.h"

#define ZOR3DOF_ENTRY_POINTS(X) \
    X(start_ZOR3DOF, int, (void), ()) \
    X(start_ZOR3DOF2, int, (const char* first, const char* second, const char* third), (first, second, third)) \
    X(close_ZOR3DOF, void, (void), ()) \
    X(sendCommand_ZOR3DOF, void, (signed char commandCode, int platformId), (commandCode, platformId)) \
    X(updateMotion_ZOR3DOF, void, \
      (float frontalPitch, float lateralPitch, float accelerationX, float accelerationY, float accelerationZ), \
      (frontalPitch, lateralPitch, accelerationX, accelerationY, accelerationZ)) \
    X(updateMotionParameters_ZOR3DOF, void, \
      (int optimization, int motionType, float baseSpeed, float accelerationCurve, int platformId), \
      (optimization, motionType, baseSpeed, accelerationCurve, platformId)) \
    X(getStatus_ZOR3DOF, int, (int platformId), (platformId)) \
    X(getLastCommError_ZOR3DOF, const char*, (void), ()) \
    X(getMotionType_ZOR3DOF, int, (int platformId), (platformId)) \
    X(getOptimizationType_ZOR3DOF, int, (int platformId), (platformId)) \
    X(getRumbleMode_ZOR3DOF, int, (int platformId), (platformId)) \
    X(getBaseSpeed_ZOR3DOF, float, (int platformId), (platformId)) \
    X(getBaseAccelerationCurve_ZOR3DOF, float, (int platformId), (platformId)) \
    X(getRumbleFreq_ZOR3DOF, float, (int platformId), (platformId)) \
    X(getRumbleIntensity_ZOR3DOF, float, (int platformId), (platformId)) \
    X(getAxisPosition_ZOR3DOF, float, (int axis, int platformId), (axis, platformId)) \
    X(updateRumble_ZOR3DOF, void, (int rumbleMode, float frequency, float intensity), \
      (rumbleMode, frequency, intensity)) \
    X(playRumble_ZOR3DOF, void, (int effectNumber, float modulationFactor), (effectNumber, modulationFactor))

#ifdef __cplusplus
#include <type_traits>

/* One enumerator per row, kEntry_<name>, in the table's order. */
#define ZOR3DOF_ENTRY_ENUMERATOR(name, Result, parameters, arguments) kEntry_##name,
enum EntryPoint { ZOR3DOF_ENTRY_POINTS(ZOR3DOF_ENTRY_ENUMERATOR) kEntryPointCount };
#undef ZOR3DOF_ENTRY_ENUMERATOR

/* The entry points' names, as a trace writes them, by EntryPoint. */
#define ZOR3DOF_ENTRY_NAME(name, Result, parameters, arguments) #name,
inline constexpr const char* kEntryPointNames[kEntryPointCount] = {ZOR3DOF_ENTRY_POINTS(ZOR3DOF_ENTRY_NAME)};
#undef ZOR3DOF_ENTRY_NAME

/* The table and the header's declarations agree, or nothing builds. */
#define ZOR3DOF_ENTRY_AGREES(name, Result, parameters, arguments) \
    static_assert(std::is_same<decltype(&name), Result(*) parameters>::value, #name " differs from the header");
ZOR3DOF_ENTRY_POINTS(ZOR3DOF_ENTRY_AGREES)
#undef ZOR3DOF_ENTRY_AGREES
#endif

#endif
