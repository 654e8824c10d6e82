/*
 * Turns a motion test into the poses it commands over time, and checks beforehand whether the
 * actuators can follow them. A sweep or turn-around plays its frequencies one after another, each
 * as a faded sine; a step response jumps straight to its target. motionPoseAt gives the pose at a
 * time, strokesOfPose turns that into actuator strokes, and motionDemand samples the two together
 * to find the peaks that motionRefusal compares with the limits. The remaining functions word the
 * tests and figures for reports. Nothing is kept between calls, so the same test and time give the
 * same pose.
 */
#include "plan_motion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kinematics.h"
#include "plan_file.h"

namespace {

constexpr double kMotionPi = 3.14159265358979323846;

// One frequency's stretch of a sweep: fade in, settle, measure, fade out.
double cyclesPerFrequency(const MotionTest& test) { return 2.0 * test.fadeCycles + test.settleCycles + test.cycles; }

// With the default cycles a stretch is 2 x 1 + 1 + 3 = 6 cycles, so 12 s at 0.5 Hz and 6 s at 1
// Hz. The frequency must be above zero.
double segmentSeconds(const MotionTest& test, double hz) { return cyclesPerFrequency(test) / hz; }

// The amplitude's share at a time into one frequency's stretch: a raised
// cosine up over the fade-in and down over the fade-out, so that speed and
// acceleration start and end at zero.
double envelope(const MotionTest& test, double hz, double seconds) {
    double cycles = seconds * hz;
    double total = cyclesPerFrequency(test);
    // Outside the stretch the share is zero, so a time before the test or after its last frequency
    // gives the level pose.
    if (cycles <= 0.0 || cycles >= total) return 0.0;
    double fade = test.fadeCycles;
    // Without a fade the amplitude is full at once; returning here also keeps the divisions below
    // from dividing by zero.
    if (fade <= 0.0) return 1.0;
    // Halfway through the fade this is 0.5 x (1 - cos 90°) = 0.5; at its end it reaches 1 with no
    // slope, joining the constant part smoothly.
    if (cycles < fade) return 0.5 * (1.0 - std::cos(kMotionPi * cycles / fade));
    if (cycles > total - fade) return 0.5 * (1.0 - std::cos(kMotionPi * (total - cycles) / fade));
    return 1.0;
}

PlanPose poseWith(MotionDof dof, double value) {
    PlanPose pose = {0.0, 0.0, 0.0};
    if (dof == MotionDof::Heave) pose.heaveMm = value;
    if (dof == MotionDof::Pitch) pose.pitchDeg = value;
    if (dof == MotionDof::Roll) pose.rollDeg = value;
    return pose;
}

// Four significant digits, so frequencies that differ only beyond these read the same in names and
// messages.
std::string motionNumber(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

}  // namespace

const char* motionKindKey(MotionKind kind) {
    switch (kind) {
        case MotionKind::Sweep: return "sweep";
        case MotionKind::TurnAround: return "turnaround";
        case MotionKind::StepResponse: return "step_response";
        default: return "none";
    }
}

const char* motionDofKey(MotionDof dof) {
    switch (dof) {
        case MotionDof::Pitch: return "pitch";
        case MotionDof::Roll: return "roll";
        default: return "heave";
    }
}

const char* motionDofUnit(MotionDof dof) { return dof == MotionDof::Heave ? "mm" : "deg"; }

double poseValue(const PlanPose& pose, MotionDof dof) {
    switch (dof) {
        case MotionDof::Pitch: return pose.pitchDeg;
        case MotionDof::Roll: return pose.rollDeg;
        default: return pose.heaveMm;
    }
}

// A turn-around is timed as a sweep is, by summing its stretches; only a step response uses
// watchSeconds.
double motionSeconds(const MotionTest& test) {
    if (test.kind == MotionKind::StepResponse) return test.watchSeconds;
    double total = 0.0;
    for (double hz : test.frequencies) total += segmentSeconds(test, hz);
    return total;
}

int motionFrequencyAt(const MotionTest& test, double seconds, double* frequencyBegan) {
    double began = 0.0;
    for (std::size_t i = 0; i < test.frequencies.size(); ++i) {
        double length = segmentSeconds(test, test.frequencies[i]);
        // A time on a boundary belongs to the next frequency: with default cycles at 0.5 and 1 Hz,
        // 12 s gives index 1, begun at 12. The last frequency also takes every later time, so -1
        // comes back only for an empty list.
        if (seconds < began + length || i + 1 == test.frequencies.size()) {
            *frequencyBegan = began;
            return static_cast<int>(i);
        }
        began += length;
    }
    *frequencyBegan = 0.0;
    return -1;
}

// Counted from the start of the frequency's stretch, not of the test, so add frequencyBegan for
// test time. With the defaults at 0.5 Hz it is (1 + 1) / 0.5 = 4 s. The index must be a valid one,
// not -1.
double measuredFrom(const MotionTest& test, int frequency) {
    return (test.fadeCycles + test.settleCycles) / test.frequencies[static_cast<std::size_t>(frequency)];
}

PlanPose motionPoseAt(const MotionTest& test, double seconds) {
    if (test.kind == MotionKind::StepResponse) return poseWith(test.dof, seconds >= 0.0 ? test.target : 0.0);
    double began = 0.0;
    int index = motionFrequencyAt(test, seconds, &began);
    if (index < 0) return poseWith(test.dof, 0.0);
    double hz = test.frequencies[static_cast<std::size_t>(index)];
    double into = seconds - began;
    // The sine's phase restarts at zero with each stretch; the fades bring the amplitude to zero
    // there, so the change of frequency makes no jump.
    return poseWith(test.dof, test.amplitude * envelope(test, hz, into) * std::sin(2.0 * kMotionPi * hz * into));
}

void strokesOfPose(const PlatformGeometry& g, const PlanPose& pose, double strokes[3]) {
    double pitch = pose.pitchDeg * kMotionPi / 180.0;
    double roll = pose.rollDeg * kMotionPi / 180.0;
    for (int axis = 0; axis < 3; ++axis) {
        double rise =
            pose.heaveMm + g.mountXMm[axis] * std::sin(pitch) + g.mountYMm[axis] * std::cos(pitch) * std::sin(roll);
        // The mount's rise in mm becomes a fraction of the travel around the level stroke: 5 mm on
        // a 100 mm stroke adds 0.05. The result is not clamped, which lets motionDemand see
        // strokes below 0 or above 1.
        strokes[axis] = g.levelStroke + rise / g.strokeMm;
    }
}

// The span from minus to plus the maximum maps onto 0 to 1 with level at 0.5; poses beyond it give
// values outside that range. Pitch and roll share one scale.
void targetOfPose(const PlanPose& pose, float values[5]) {
    values[0] = static_cast<float>(0.5 + pose.pitchDeg / (2.0 * kMaxPitchDeg));
    values[1] = static_cast<float>(0.5 + pose.rollDeg / (2.0 * kMaxPitchDeg));
    values[2] = 0.5f;
    values[3] = 0.5f;
    values[4] = static_cast<float>(0.5 + pose.heaveMm / (2.0 * kMaxHeaveMm));
}

MotionDemand motionDemand(const MotionTest& test, const PlatformGeometry& geometry) {
    MotionDemand demand;
    double level[3];
    strokesOfPose(geometry, poseWith(test.dof, 0.0), level);
    // Starting from a real stroke matters: left at 0, the lowest could never rise above it and the
    // highest would be wrong for strokes all below it.
    demand.lowestStroke = demand.highestStroke = level[0];
    auto note = [&](const double strokes[3]) {
        for (int axis = 0; axis < 3; ++axis) {
            demand.lowestStroke = std::min(demand.lowestStroke, strokes[axis]);
            demand.highestStroke = std::max(demand.highestStroke, strokes[axis]);
        }
    };
    // A step needs only its two end poses. Speed, acceleration and axis stay 0, as a jump has no
    // finite rate to compare.
    if (test.kind == MotionKind::StepResponse) {
        double strokes[3];
        strokesOfPose(geometry, poseWith(test.dof, test.target), strokes);
        note(level);
        note(strokes);
        return demand;
    }
    // A frequency's command is one shape in time scaled by the frequency
    // (each stroke a function of f t), so its speed scales with f and its
    // acceleration with f squared: the shape is worked out once at 1 Hz,
    // finely enough that its finite differences are within a fraction of a
    // percent (the fade in and a cycle after it, a cycle before the fade
    // out and the fade: the cycles between repeat it).
    constexpr int kPointsPerCycle = 720;
    MotionTest unit = test;
    unit.frequencies = {1.0};
    double length = segmentSeconds(unit, 1.0);
    // With the defaults the length is 6 and the edge 2, so the windows cover cycles 0 to 2 and 4
    // to 6. A short test is split into two halves instead.
    double edge = std::min(length / 2.0, unit.fadeCycles + 1.0);
    double dt = 1.0 / kPointsPerCycle;
    double speed = 0.0, acceleration = 0.0;
    for (double from : {0.0, length - edge}) {
        int points = static_cast<int>(std::ceil(edge / dt));
        // Reset for each window, so that no difference is taken across the gap between them.
        double now[3] = {}, velocity[3] = {};
        for (int k = 0; k <= points; ++k) {
            double strokes[3];
            strokesOfPose(geometry, motionPoseAt(unit, from + k * dt), strokes);
            note(strokes);
            // A speed needs one earlier sample and an acceleration two, hence the checks on k; the
            // first sample only fills now.
            for (int axis = 0; axis < 3 && k >= 1; ++axis) {
                double v = (strokes[axis] - now[axis]) / dt;
                if (std::fabs(v) > speed) {
                    speed = std::fabs(v);
                    // The axis reported is the one with the highest speed; the acceleration peak
                    // may come from another.
                    demand.axis = axis + 1;
                }
                if (k >= 2) acceleration = std::max(acceleration, std::fabs(v - velocity[axis]) / dt);
                velocity[axis] = v;
            }
            for (int axis = 0; axis < 3; ++axis) now[axis] = strokes[axis];
        }
    }
    // The highest frequency sets both peaks: going from 1 to 2 Hz doubles the speed and quadruples
    // the acceleration. The list must not be empty here.
    double highest = *std::max_element(test.frequencies.begin(), test.frequencies.end());
    demand.peakSpeed = speed * highest;
    demand.peakAcceleration = acceleration * highest * highest;
    return demand;
}

// Checks travel, then speed, then acceleration, and returns the first reason found. beyondLimits
// is not consulted, so a caller that honours it must do so itself.
std::string motionRefusal(const MotionTest& test, const PlatformGeometry& geometry, double topSpeed,
                          double acceleration) {
    MotionDemand demand = motionDemand(test, geometry);
    if (demand.lowestStroke < 0.0 || demand.highestStroke > 1.0) {
        return "asks strokes from " + motionNumber(demand.lowestStroke) + " to " + motionNumber(demand.highestStroke) +
               ", beyond the travel 0 to 1";
    }
    if (test.kind == MotionKind::StepResponse) return "";
    // A sine a little above what the actuator gives is already flattened: a
    // percent of room for the finite differences only.
    if (demand.peakSpeed > topSpeed * 1.01) {
        return "asks " + motionNumber(demand.peakSpeed) + " stroke/s of axis " + std::to_string(demand.axis) +
               ", above the top speed " + motionNumber(topSpeed) + " stroke/s of its motion parameters";
    }
    if (demand.peakAcceleration > acceleration * 1.01) {
        return "asks " + motionNumber(demand.peakAcceleration) + " stroke/s2, above the acceleration " +
               motionNumber(acceleration) + " stroke/s2 of its motion parameters";
    }
    return "";
}

std::string motionFigureName(const MotionFigure& f) {
    std::string name = f.axis > 0 ? "axis" + std::to_string(f.axis) + "." : "";
    name += kMotionFigures[f.figure].key;
    if (kMotionFigures[f.figure].kind == MotionKind::Sweep) name += "@" + motionNumber(f.hz) + "Hz";
    return name;
}

std::string motionFigureUnit(const MotionFigure& f, MotionDof dof) {
    // These two cases come before the table's unit because they are in mm whichever degree of
    // freedom moves; a pose's residual falls through to the dof's unit.
    if (f.figure == kFigureDeviation) return "mm/s2";
    if (f.figure == kFigureResidual && f.axis > 0) return "mm";
    std::string unit = kMotionFigures[f.figure].unit;
    return unit.empty() ? motionDofUnit(dof) : unit;
}

std::string motionTestText(const MotionTest& t) {
    std::string unit = motionDofUnit(t.dof);
    std::string text = std::string(motionKindKey(t.kind)) + " " + motionDofKey(t.dof);
    if (t.kind == MotionKind::StepResponse) {
        text += " to " + motionNumber(t.target) + " " + unit + ", watched " + motionNumber(t.watchSeconds) + " s";
    } else {
        text += " " + motionNumber(t.amplitude) + " " + unit + " at";
        for (std::size_t k = 0; k < t.frequencies.size(); ++k)
            text += (k ? ", " : " ") + motionNumber(t.frequencies[k]);
        text += " Hz, " + motionNumber(t.cycles) + " cycles measured after " + motionNumber(t.settleCycles) +
                " settling, faded over " + motionNumber(t.fadeCycles);
    }
    text += ", " + motionNumber(motionSeconds(t)) + " s";
    // limits is indexed like kMotionFigures, so a new figure must take the same place in the enum
    // and in the table.
    for (int f = 0; f < kMotionFigureCount; ++f) {
        if (t.limits[f].set) text += std::string(", ") + kMotionFigures[f].key + " " + figureLimitText(t.limits[f]);
    }
    for (const FrequencyLimit& at : t.at) {
        text += ", at " + motionNumber(at.hz) + " Hz";
        if (at.gainDb.set) text += " gain_db " + figureLimitText(at.gainDb);
        if (at.phaseDeg.set) text += " phase_deg " + figureLimitText(at.phaseDeg);
    }
    if (t.hasReference) text += ", reference " + t.referencePath;
    if (t.beyondLimits) text += " (beyond the platform's limits)";
    return text;
}
