// A driver for the tests: it appends every call, with its arguments, to the
// file named by ZOR3DOF_REC_LOG and answers with results the test chooses.
//   ZOR3DOF_REC_START    result of both start calls (default 1)
//   ZOR3DOF_REC_ERROR    text of getLastCommError_ZOR3DOF; "<null>" for none
//   ZOR3DOF_REC_BLOCK    name of one entry point that waits, before it
//                        returns, until the file ZOR3DOF_REC_RELEASE exists
// The getters answer fixed values, distinct so that a test can tell them apart.
// Built with ZOR3DOF_REC_FAULTS it is the faulty driver (faulty_driver.cpp).
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ZOR3DOF_HOSTDRIVER.h"
#ifdef ZOR3DOF_REC_FAULTS
#include "faulty_driver.h"
#endif

namespace {

const char* setting(const char* name) { return std::getenv(name); }

void waitIfBlocked(const char* entryPoint) {
    const char* blocked = setting("ZOR3DOF_REC_BLOCK");
    const char* release = setting("ZOR3DOF_REC_RELEASE");
    if (blocked == nullptr || release == nullptr || std::strcmp(blocked, entryPoint) != 0) return;
    for (int tries = 0; tries < 2000; ++tries) {
        if (FILE* file = std::fopen(release, "r")) {
            std::fclose(file);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void record(const char* entryPoint, const char* format, ...) {
    const char* path = setting("ZOR3DOF_REC_LOG");
    if (path != nullptr) {
        if (FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "%s(", entryPoint);
            va_list args;
            va_start(args, format);
            std::vfprintf(log, format, args);
            va_end(args);
            std::fputs(")\n", log);
            std::fclose(log);
        }
    }
    waitIfBlocked(entryPoint);
#ifdef ZOR3DOF_REC_FAULTS
    faultIfAsked(entryPoint);
#endif
}

double wide(float value) { return static_cast<double>(value); }

}  // namespace

int start_ZOR3DOF(void) {
    record("start_ZOR3DOF", "");
    const char* result = setting("ZOR3DOF_REC_START");
    return result != nullptr ? std::atoi(result) : 1;
}

int start_ZOR3DOF2(const char* first, const char* second, const char* third) {
    record("start_ZOR3DOF2", "<%s>,<%s>,<%s>", first, second, third);
    const char* result = setting("ZOR3DOF_REC_START");
    return result != nullptr ? std::atoi(result) : 1;
}

void close_ZOR3DOF(void) { record("close_ZOR3DOF", ""); }

void sendCommand_ZOR3DOF(signed char commandCode, int platformId) {
    record("sendCommand_ZOR3DOF", "%d,%d", commandCode, platformId);
}

void updateMotion_ZOR3DOF(float frontalPitch, float lateralPitch, float accelerationX,
                          float accelerationY, float accelerationZ) {
    record("updateMotion_ZOR3DOF", "%.9g,%.9g,%.9g,%.9g,%.9g", wide(frontalPitch),
           wide(lateralPitch), wide(accelerationX), wide(accelerationY), wide(accelerationZ));
}

void updateMotionParameters_ZOR3DOF(int optimization, int motionType, float baseSpeed,
                                    float accelerationCurve, int platformId) {
    record("updateMotionParameters_ZOR3DOF", "%d,%d,%.9g,%.9g,%d", optimization, motionType,
           wide(baseSpeed), wide(accelerationCurve), platformId);
}

int getStatus_ZOR3DOF(int platformId) {
    record("getStatus_ZOR3DOF", "%d", platformId);
    return 7;
}

const char* getLastCommError_ZOR3DOF(void) {
    record("getLastCommError_ZOR3DOF", "");
    const char* text = setting("ZOR3DOF_REC_ERROR");
    if (text == nullptr) return "SIN ERRORES";
    if (std::strcmp(text, "<null>") == 0) return nullptr;
    return text;
}

int getMotionType_ZOR3DOF(int platformId) {
    record("getMotionType_ZOR3DOF", "%d", platformId);
    return 2;
}

int getOptimizationType_ZOR3DOF(int platformId) {
    record("getOptimizationType_ZOR3DOF", "%d", platformId);
    return 1;
}

int getRumbleMode_ZOR3DOF(int platformId) {
    record("getRumbleMode_ZOR3DOF", "%d", platformId);
    return 5;
}

float getBaseSpeed_ZOR3DOF(int platformId) {
    record("getBaseSpeed_ZOR3DOF", "%d", platformId);
    return 0.25f;
}

float getBaseAccelerationCurve_ZOR3DOF(int platformId) {
    record("getBaseAccelerationCurve_ZOR3DOF", "%d", platformId);
    return 0.75f;
}

float getRumbleFreq_ZOR3DOF(int platformId) {
    record("getRumbleFreq_ZOR3DOF", "%d", platformId);
    return 0.125f;
}

float getRumbleIntensity_ZOR3DOF(int platformId) {
    record("getRumbleIntensity_ZOR3DOF", "%d", platformId);
    return 0.0625f;
}

float getAxisPosition_ZOR3DOF(int axis, int platformId) {
    record("getAxisPosition_ZOR3DOF", "%d,%d", axis, platformId);
    return static_cast<float>(axis) + 0.5f;
}

void updateRumble_ZOR3DOF(int rumbleMode, float frequency, float intensity) {
    record("updateRumble_ZOR3DOF", "%d,%.9g,%.9g", rumbleMode, wide(frequency), wide(intensity));
}

void playRumble_ZOR3DOF(int effectNumber, float modulationFactor) {
    record("playRumble_ZOR3DOF", "%d,%.9g", effectNumber, wide(modulationFactor));
}
