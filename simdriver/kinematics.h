// Geometry and actuator motion of the simulated platform. Pure functions:
// they know nothing of time sources, ids or the driver's state.
#ifndef ZOR3DOF_SIM_KINEMATICS_H
#define ZOR3DOF_SIM_KINEMATICS_H

#include <cmath>

#include "ZOR3DOF_HOSTDRIVER.h"

constexpr int kAxisCount = ZOR3DOF_AXIS_COUNT;
constexpr double kNeutralStroke = 0.5;  // stroke is 0 (retracted) to 1 (extended)
constexpr double kStrokeMm = 200.0;
constexpr double kMaxPitchDeg = 15.0;  // at a pitch value of 0 or 1
constexpr double kMaxAccelTiltDeg = 5.0;
constexpr double kMaxHeaveMm = 40.0;

// Where each actuator meets the seat frame, in millimetres from the pivot:
// x forward, y to the right. Axis 1 front left, 2 front right, 3 rear centre.
struct AxisMount {
    double xMm;
    double yMm;
};
constexpr AxisMount kAxisMounts[kAxisCount] = {{300.0, -250.0}, {300.0, 250.0}, {-350.0, 0.0}};

struct Pose {
    double pitchDeg;  // nose up is positive
    double rollDeg;   // right side up is positive
    double heaveMm;   // up is positive
};

// The pose asked for by a motion target; 0.5 is level and still for every value.
Pose poseFromTarget(double frontalPitch, double lateralPitch, double accelerationX, double accelerationY,
                    double accelerationZ);

// The stroke each actuator needs for the pose, before any clamping.
void strokesForPose(const Pose& pose, double strokes[kAxisCount]);

constexpr double kArrivedStroke = 1e-6;

struct Actuator {
    double position;  // stroke
    double velocity;  // stroke per second
    double target;    // stroke
};

struct MotionLimits {
    double topSpeed;      // stroke per second
    double acceleration;  // stroke per second squared
};

// The pose that puts the actuators at the strokes (the inverse of
// strokesForPose for strokes it can give).
Pose poseFromStrokes(const double strokes[kAxisCount]);

// Limits that follow the base speed and acceleration curve, each taken in [0, 1].
MotionLimits limitsFor(double baseSpeed, double accelerationCurve);

// Moves the actuator toward its target for the time, never faster than the
// limits allow, arriving at rest.
void advanceActuator(Actuator& actuator, const MotionLimits& limits, double seconds);

// At its target and at rest. Inline: the status of every platform asks it.
inline bool isSettled(const Actuator& actuator) {
    return std::fabs(actuator.target - actuator.position) < kArrivedStroke && std::fabs(actuator.velocity) < 1e-3;
}

#endif
