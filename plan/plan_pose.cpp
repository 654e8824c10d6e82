/*
 * Turns three strokes into a pose by linear algebra: differences between rises remove heave, a two
 * by two system gives the slopes, and putting them back gives heave. The usability check and the
 * solver share one determinant and one threshold.
 */
#include "plan_pose.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kinematics.h"

namespace {

constexpr double kDegreesPerRadian = 57.295779513082320876798;

double determinant(const PlatformGeometry& g) {
    const double* x = g.mountXMm;
    const double* y = g.mountYMm;
    return (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
}

}  // namespace

PlatformGeometry simulatorGeometry() {
    PlatformGeometry geometry = {kStrokeMm, kNeutralStroke, {}, {}};
    for (int axis = 0; axis < 3; ++axis) {
        geometry.mountXMm[axis] = kAxisMounts[axis].xMm;
        geometry.mountYMm[axis] = kAxisMounts[axis].yMm;
    }
    return geometry;
}

bool geometryIsUsable(const PlatformGeometry& geometry) {
    return std::isfinite(determinant(geometry)) && std::fabs(determinant(geometry)) > 1e-6 && geometry.strokeMm > 0.0;
}

PlanPose poseOf(const PlatformGeometry& g, const double strokes[3]) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double det = determinant(g);
    // The negated comparison also catches a NaN determinant.
    if (!(std::fabs(det) > 1e-6)) return {nan, nan, nan};
    const double* x = g.mountXMm;
    const double* y = g.mountYMm;
    double rise[3];
    // With a travel of 100 mm and a level stroke of 0.5, stroke 0.7 is a rise of 20 mm.
    for (int axis = 0; axis < 3; ++axis) rise[axis] = (strokes[axis] - g.levelStroke) * g.strokeMm;
    // rise_i - rise_0 = (x_i - x_0) a + (y_i - y_0) b, by Cramer's rule.
    double r1 = rise[1] - rise[0];
    double r2 = rise[2] - rise[0];
    double a = (r1 * (y[2] - y[0]) - r2 * (y[1] - y[0])) / det;
    double b = ((x[1] - x[0]) * r2 - (x[2] - x[0]) * r1) / det;
    double heave = rise[0] - x[0] * a - y[0] * b;
    // Pitch comes first because b is cos(pitch) sin(roll). The clamps keep asin from NaN when a
    // slope exceeds 1.
    double pitch = std::asin(std::clamp(a, -1.0, 1.0));
    double roll = std::asin(std::clamp(b / std::cos(pitch), -1.0, 1.0));
    return {pitch * kDegreesPerRadian, roll * kDegreesPerRadian, heave};
}
