// The pose of a platform from its three strokes, for any three actuator
// mounts: pitch and roll in degrees, heave in millimetres from the level
// pose. A plan gives its platform's geometry; the stand-in's is the default.
#ifndef ZOR3DOF_PLAN_POSE_H
#define ZOR3DOF_PLAN_POSE_H

struct PlatformGeometry {
    double strokeMm;     // the travel from stroke 0 to stroke 1
    double levelStroke;  // the stroke of every actuator in the level pose
    double mountXMm[3];  // each actuator's mount from the pivot, x forward
    double mountYMm[3];  // and y to the right
};

// The stand-in's geometry, as its documents give it.
PlatformGeometry simulatorGeometry();

struct PlanPose {
    double pitchDeg;
    double rollDeg;
    double heaveMm;
};

// Solves rise_i = heave + x_i sin(pitch) + y_i cos(pitch) sin(roll) for the
// three rises. NaN for mounts on one line, where no pose fits.
PlanPose poseOf(const PlatformGeometry& geometry, const double strokes[3]);

// True when the three mounts span a plane, so that poseOf has an answer.
bool geometryIsUsable(const PlatformGeometry& geometry);

#endif
