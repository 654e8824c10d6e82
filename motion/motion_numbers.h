// Numbers every file of the motion library uses.
#ifndef ZOR3DOF_MOTION_NUMBERS_H
#define ZOR3DOF_MOTION_NUMBERS_H

#include <limits>

constexpr double kMotionPi = 3.14159265358979323846;
constexpr double kMotionNaN = std::numeric_limits<double>::quiet_NaN();

#endif
