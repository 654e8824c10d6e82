/*
 * Turns normalised motion targets into a seat pose, a pose into actuator strokes and back, and
 * moves actuators through time. A target passes through poseFromTarget and strokesForPose; the
 * caller clamps the strokes and stores them as actuator targets, and advanceActuator then closes
 * the gap under the limits from limitsFor. Nothing is kept between calls: the caller owns each
 * Actuator.
 */
#include "kinematics.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStepSeconds = 0.001;

double radians(double degrees) { return degrees * kPi / 180.0; }

// A value of 0.5 means none; 0 and 1 are the two ends of its range.
double centred(double value) { return (value - 0.5) * 2.0; }

// NaN becomes 0, because std::max keeps its first argument when the comparison fails.
double clampUnit(double value) { return std::min(1.0, std::max(0.0, value)); }

void stepActuator(Actuator& actuator, const MotionLimits& limits, double dt) {
    double distance = actuator.target - actuator.position;
    // The fastest speed that can still brake to rest in the distance left, sqrt(2ad). At
    // acceleration 5.25 and top speed 0.55, braking starts 0.3025 / 10.5 = 0.029 from the target.
    double wanted =
        std::copysign(std::min(limits.topSpeed, std::sqrt(2.0 * limits.acceleration * std::fabs(distance))), distance);
    double change = std::min(limits.acceleration * dt, std::fabs(wanted - actuator.velocity));
    actuator.velocity += std::copysign(change, wanted - actuator.velocity);
    double moved = actuator.velocity * dt;
    // A step away from the target, while old speed is still being shed, is no arrival however long
    // it is.
    if (std::fabs(moved) >= std::fabs(distance) && moved * distance >= 0.0) {
        actuator.position = actuator.target;
        actuator.velocity = 0.0;
        return;
    }
    actuator.position += moved;
}

}  // namespace

Pose poseFromTarget(double frontalPitch, double lateralPitch, double accelerationX, double accelerationY,
                    double accelerationZ) {
    Pose pose;
    // Surge and sway are felt as tilt: the seat leans back under forward
    // acceleration and away from the side it is pushed to.
    pose.pitchDeg = centred(frontalPitch) * kMaxPitchDeg + centred(accelerationX) * kMaxAccelTiltDeg;
    pose.rollDeg = centred(lateralPitch) * kMaxPitchDeg + centred(accelerationY) * kMaxAccelTiltDeg;
    pose.heaveMm = centred(accelerationZ) * kMaxHeaveMm;
    return pose;
}

void strokesForPose(const Pose& pose, double strokes[kAxisCount]) {
    double pitch = radians(pose.pitchDeg);
    double roll = radians(pose.rollDeg);
    for (int axis = 0; axis < kAxisCount; ++axis) {
        const AxisMount& mount = kAxisMounts[axis];
        double riseMm = pose.heaveMm + mount.xMm * std::sin(pitch) + mount.yMm * std::cos(pitch) * std::sin(roll);
        strokes[axis] = kNeutralStroke + riseMm / kStrokeMm;
    }
}

Pose poseFromStrokes(const double strokes[kAxisCount]) {
    double rise[kAxisCount];
    for (int axis = 0; axis < kAxisCount; ++axis) rise[axis] = (strokes[axis] - kNeutralStroke) * kStrokeMm;
    // Axes 1 and 2 share their x and sit at opposite y; axis 3 is on the centre line.
    const AxisMount& front = kAxisMounts[0];
    const AxisMount& rear = kAxisMounts[2];
    // Opposite y cancels roll in the front mean, and subtracting the rear rise cancels heave,
    // which leaves 650 mm times sin(pitch).
    double front2 = (rise[0] + rise[1]) / 2.0;
    double sinPitch = std::min(1.0, std::max(-1.0, (front2 - rise[2]) / (front.xMm - rear.xMm)));
    double pitch = std::asin(sinPitch);
    double heave = rise[2] - rear.xMm * sinPitch;
    double sinRoll = (rise[1] - rise[0]) / (2.0 * kAxisMounts[1].yMm * std::cos(pitch));
    double roll = std::asin(std::min(1.0, std::max(-1.0, sinRoll)));
    return {pitch * 180.0 / kPi, roll * 180.0 / kPi, heave};
}

MotionLimits limitsFor(double baseSpeed, double accelerationCurve) {
    // Neither limit reaches zero, so an actuator still moves at settings of 0: speed runs from 0.1
    // to 1, acceleration from 0.5 to 10.
    return {0.1 + 0.9 * clampUnit(baseSpeed), 0.5 + 9.5 * clampUnit(accelerationCurve)};
}

void advanceActuator(Actuator& actuator, const MotionLimits& limits, double seconds) {
    double left = seconds;
    while (left > 0.0 && !isSettled(actuator)) {
        double dt = std::min(kStepSeconds, left);
        stepActuator(actuator, limits, dt);
        left -= dt;
    }
    // Removes the remainder isSettled tolerates, so that position equals target exactly.
    if (isSettled(actuator)) {
        actuator.position = actuator.target;
        actuator.velocity = 0.0;
    }
}
