// A driver that does nothing, so that the benchmark times the console alone.
#include "ZOR3DOF_HOSTDRIVER.h"

int start_ZOR3DOF(void) { return 1; }
int start_ZOR3DOF2(const char*, const char*, const char*) { return 1; }
void close_ZOR3DOF(void) {}
void sendCommand_ZOR3DOF(signed char, int) {}
void updateMotion_ZOR3DOF(float, float, float, float, float) {}
void updateMotionParameters_ZOR3DOF(int, int, float, float, int) {}
int getStatus_ZOR3DOF(int) { return 1; }
const char* getLastCommError_ZOR3DOF(void) { return "SIN ERRORES"; }
int getMotionType_ZOR3DOF(int) { return 0; }
int getOptimizationType_ZOR3DOF(int) { return 0; }
int getRumbleMode_ZOR3DOF(int) { return 0; }
float getBaseSpeed_ZOR3DOF(int) { return 0.0f; }
float getBaseAccelerationCurve_ZOR3DOF(int) { return 0.0f; }
float getRumbleFreq_ZOR3DOF(int) { return 0.0f; }
float getRumbleIntensity_ZOR3DOF(int) { return 0.0f; }
float getAxisPosition_ZOR3DOF(int, int) { return 0.0f; }
void updateRumble_ZOR3DOF(int, float, float) {}
void playRumble_ZOR3DOF(int, float) {}
