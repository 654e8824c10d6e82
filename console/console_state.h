#ifndef ZOR3DOF_CONSOLE_STATE_H
#define ZOR3DOF_CONSOLE_STATE_H

// The values the console holds for the whole run. Each action overwrites
// only the values it reads; the rest carry over.
struct ConsoleState {
    int platformId = 0;
    int commandCode = 0;
    float frontalPitch = 0.0f;
    float lateralPitch = 0.0f;
    float accelerationX = 0.0f;
    float accelerationY = 0.0f;
    float accelerationZ = 0.0f;
    int optimization = 0;
    int motionType = 0;
    float baseSpeed = 0.0f;
    float accelerationCurve = 0.0f;
    int rumbleMode = 0;  // also the effect number of the rumble effects
    float rumbleFrequency = 0.0f;
    float rumbleIntensity = 0.0f;
    float modulationFactor = 0.0f;
};

#endif
