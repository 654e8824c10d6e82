// Motion tests: how a platform moves, not only where it ends up. A sweep
// drives a sine on one degree of freedom at each of a list of frequencies
// and fits the command, the pose and each actuator's stroke to give gain,
// phase and residual per frequency; a turn-around test looks for the bump
// an actuator makes when it reverses; a step response measures delay,
// rise, overshoot, settling and final error. Each figure has its own
// limits, as a plain measure does.
#ifndef ZOR3DOF_PLAN_MOTION_H
#define ZOR3DOF_PLAN_MOTION_H

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "plan_pose.h"

enum class MotionKind { None, Sweep, TurnAround, StepResponse };

// The degree of freedom a motion test moves; the others stay level.
enum class MotionDof { Heave, Pitch, Roll };

// "sweep", "turnaround", "step_response": the step's key.
const char* motionKindKey(MotionKind kind);
// "heave", "pitch", "roll", and their units "mm", "deg".
const char* motionDofKey(MotionDof dof);
const char* motionDofUnit(MotionDof dof);

// The figures a motion test gives, each with its key in a step's limits.
enum MotionFigureKind {
    kFigureGainDb,
    kFigurePhaseDeg,
    kFigureResidual,
    kFigureBalanceGainDb,
    kFigureBalancePhaseDeg,
    kFigureDeviation,
    kFigureDelayS,
    kFigureRiseS,
    kFigureOvershootPct,
    kFigureSettlingS,
    kFigureFinalError,
    kFigureReferenceGainDb,
    kFigureReferencePhaseDeg,
};

struct MotionFigureRow {
    const char* key;   // in limits = { ... } and in the reports
    const char* unit;  // "" for the degree of freedom's own unit
    MotionKind kind;   // the test that gives it
};

inline constexpr MotionFigureRow kMotionFigures[] = {
    {"gain_db", "dB", MotionKind::Sweep},
    {"phase_deg", "deg", MotionKind::Sweep},
    {"residual", "", MotionKind::Sweep},
    {"balance_gain_db", "dB", MotionKind::Sweep},
    {"balance_phase_deg", "deg", MotionKind::Sweep},
    {"deviation", "/s2", MotionKind::TurnAround},
    {"delay_s", "s", MotionKind::StepResponse},
    {"rise_s", "s", MotionKind::StepResponse},
    {"overshoot_pct", "%", MotionKind::StepResponse},
    {"settling_s", "s", MotionKind::StepResponse},
    {"final_error", "", MotionKind::StepResponse},
    {"reference_gain_db", "dB", MotionKind::Sweep},
    {"reference_phase_deg", "deg", MotionKind::Sweep},
};
constexpr int kMotionFigureCount = static_cast<int>(std::size(kMotionFigures));

constexpr int motionFigureIndex(std::string_view key) {
    for (int f = 0; f < kMotionFigureCount; ++f) {
        if (key == kMotionFigures[f].key) return f;
    }
    return -1;
}

// A closed range a figure must lie in; unset: the figure is only reported.
struct FigureLimit {
    bool set = false;
    double low = 0.0;
    double high = 0.0;
};

// Limits on gain and phase at one frequency, over the step's own.
struct FrequencyLimit {
    double hz = 0.0;
    FigureLimit gainDb;
    FigureLimit phaseDeg;
};

// A unit's response that another is held to: one sweep of a reference file.
struct ReferenceSweep {
    std::vector<double> hz;
    std::vector<double> gainDb;
    std::vector<double> phaseDeg;
};

struct MotionTest {
    MotionKind kind = MotionKind::None;
    MotionDof dof = MotionDof::Heave;
    double amplitude = 0.0;           // sweep and turn-around: the sine's, in the unit of the dof
    std::vector<double> frequencies;  // hertz; one for a turn-around
    double fadeCycles = 1.0;          // amplitude faded in over these, and out
    double settleCycles = 1.0;        // then run at full amplitude before measuring
    double cycles = 3.0;              // measured, whole cycles
    double target = 0.0;              // step response: where the dof steps to from level
    double watchSeconds = 2.0;        // step response: how long it is watched after the step
    double threshold = 0.0;           // step response: motion past this is the first motion; 0: 1 % of the step
    bool beyondLimits = false;        // the step means to ask more than the platform gives
    FigureLimit limits[kMotionFigureCount];
    std::vector<FrequencyLimit> at;
    double spread[kMotionFigureCount];  // over a repeated block's iterations; < 0 when not limited
    // A reference unit's response and how far from it gain and phase may be.
    std::string referencePath;
    ReferenceSweep reference;
    bool hasReference = false;

    MotionTest() {
        for (double& s : spread) s = -1.0;
    }
};

// The peaks a motion test asks of each actuator, worked out before any motion.
struct MotionDemand {
    double lowestStroke = 0.0;
    double highestStroke = 0.0;
    double peakSpeed = 0.0;         // strokes per second
    double peakAcceleration = 0.0;  // strokes per second squared
    int axis = 0;                   // the actuator that asks most, 1 to 3
};

// The pose the test commands at the time since it began: the faded sine
// of each frequency in turn, or the step.
PlanPose motionPoseAt(const MotionTest& test, double seconds);

// How long the test runs; a sweep's frequency at the time and when its
// measured cycles begin.
double motionSeconds(const MotionTest& test);
int motionFrequencyAt(const MotionTest& test, double seconds, double* frequencyBegan);
double measuredFrom(const MotionTest& test, int frequency);

// Each actuator's stroke for a pose, on the geometry.
void strokesOfPose(const PlatformGeometry& geometry, const PlanPose& pose, double strokes[3]);

// The stroke range, speed and acceleration the test asks of its actuators.
MotionDemand motionDemand(const MotionTest& test, const PlatformGeometry& geometry);

// Why the platform cannot give what the test asks at those limits (top
// speed in strokes a second, acceleration in strokes a second squared),
// "" when it can.
std::string motionRefusal(const MotionTest& test, const PlatformGeometry& geometry, double topSpeed,
                          double acceleration);

// The motion target's five values for a pose: frontal and lateral pitch,
// surge, sway and heave, 0.5 level.
void targetOfPose(const PlanPose& pose, float values[5]);

// The test as the reports give it in place of an action: "sweep heave 5 mm
// at 0.5, 1 Hz, 3 cycles measured after 1 settling, faded over 1, 17.5 s,
// gain_db [-1, 0.5]".
std::string motionTestText(const MotionTest& test);

// The pose's value on the dof.
double poseValue(const PlanPose& pose, MotionDof dof);

// ---- What a motion test measured ----

// One frequency of a sweep: the fits of the pose on the dof and of each
// actuator's stroke against what was commanded. An actuator the dof does
// not move (the rear one in a roll) has NaN.
struct ResponsePoint {
    double hz = 0.0;
    double amplitude = 0.0;  // commanded, in the dof's unit
    double gainDb = 0.0;
    double phaseDeg = 0.0;  // negative when the platform lags
    double residual = 0.0;  // the fit's, in the dof's unit
    double axisGainDb[3] = {};
    double axisPhaseDeg[3] = {};
    double axisResidual[3] = {};  // in mm of stroke
};

// One figure a motion step gives and the limit it is held to; folded
// over a repeated block's iterations as a measurement is.
struct MotionFigure {
    int figure = 0;   // index into kMotionFigures
    double hz = 0.0;  // the frequency of a sweep's figure, 0 for the others
    int axis = 0;     // 1 to 3 for an actuator's own figure, 0 for the pose's
    FigureLimit limit;
    double spread = -1.0;  // the repeatability limit, < 0 for none
    double value = 0.0;
    double lowest = 0.0;
    double highest = 0.0;
    double sum = 0.0;
    int samples = 0;
};

// The step response as measured, and its trace thinned for the plot.
struct StepResponseResult {
    bool measured = false;
    double startValue = 0.0;
    double targetValue = 0.0;
    double delayS = 0.0;
    double riseS = 0.0;
    double overshootPct = 0.0;
    double settlingS = 0.0;
    double finalError = 0.0;
    bool moved = false;
    bool settled = false;
    double riseFromS = 0.0;       // when it passed 10 % of the step, since the command
    std::vector<double> seconds;  // since the command
    std::vector<double> values;
};

struct MotionResult {
    MotionKind kind = MotionKind::None;
    std::vector<ResponsePoint> points;
    double deviation[3] = {};  // turn-around: each actuator's, mm/s2
    StepResponseResult step;
    std::vector<MotionFigure> figures;
};

// "gain_db@2Hz", "axis1.phase_deg@0.5Hz", "deviation", "axis3.deviation", "delay_s".
std::string motionFigureName(const MotionFigure& figure);

// The figure's unit, the dof's where the row leaves it.
std::string motionFigureUnit(const MotionFigure& figure, MotionDof dof);

#endif
