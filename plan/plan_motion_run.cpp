/*
 * Runs one timed test on the platform and turns its readings into figures and a verdict.
 * runMotionTest sends a pose, reads the strokes back and gathers both in Samples until a frequency
 * or a step is complete. The fit helpers reduce those samples to response points, turn-around
 * deviations or step metrics, and motionFigures lists them with their limits for the verdict. For
 * a repeated step foldMotion merges one iteration's figures into those before it, and
 * repeatabilityMisses judges the range they span.
 */
#include "plan_motion_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "motion_reference.h"
#include "sine_fit.h"
#include "step_metrics.h"
#include "turnaround.h"

namespace {

// Marks a value that could not be measured. It fails any limit that is set, and code that wants to
// pass over it has to ask std::isnan.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The most readings one frequency keeps: past it every other is dropped
// and only every other one after it kept, so a slow sweep read fast still
// fits whole cycles in bounded memory.
constexpr std::size_t kMaxSamples = 65536;

// How long the platform takes back to level after a stop in a sine.
constexpr double kReturnSeconds = 1.0;

// The readings of one frequency's measured cycles, or of a step response.
struct Samples {
    // Index i is the same reading in all ten vectors. Commands go with commandSeconds and
    // measurements with readSeconds, because a time shared by both would show up as phase.
    std::vector<double> commandSeconds, command, readSeconds, measured;
    std::vector<double> commandStroke[3], stroke[3];  // in mm from level
    int keepEvery = 1;
    int offered = 0;

    void clear() {
        for (std::vector<double>* v : all()) v->clear();
        keepEvery = 1;
        offered = 0;
    }
    // Clearing and thinning both go through this list: a vector left out of it would keep old
    // readings and no longer line up with the others.
    std::vector<std::vector<double>*> all() {
        return {&commandSeconds,   &command,          &readSeconds, &measured,  &commandStroke[0],
                &commandStroke[1], &commandStroke[2], &stroke[0],   &stroke[1], &stroke[2]};
    }
    void add(double tc, double c, double tr, double m, const double cs[3], const double s[3]) {
        if (offered++ % keepEvery != 0) return;
        if (commandSeconds.size() >= kMaxSamples) {
            // The first thinning comes at offer 65536: the even offers 0 to 65534 stay, 32768 of
            // them, and keepEvery becomes 2. Offer 65536 is itself even, so the reading added
            // below carries on the same spacing.
            for (std::vector<double>* v : all()) {
                std::size_t kept = 0;
                for (std::size_t i = 0; i < v->size(); i += 2) (*v)[kept++] = (*v)[i];
                v->resize(kept);
            }
            keepEvery *= 2;
        }
        commandSeconds.push_back(tc);
        command.push_back(c);
        readSeconds.push_back(tr);
        measured.push_back(m);
        for (int axis = 0; axis < 3; ++axis) {
            commandStroke[axis].push_back(cs[axis]);
            stroke[axis].push_back(s[axis]);
        }
    }
};

struct Fitted {
    double gainDb = kNaN;
    double phaseDeg = kNaN;
    double residual = kNaN;
    SineFit response = {};
};

// Gain and phase of the response against the command; NaN where the
// command did not move (an actuator a roll leaves still).
Fitted fitPair(const std::vector<double>& tc, const std::vector<double>& c, const std::vector<double>& tr,
               const std::vector<double>& m, double hz, double still) {
    Fitted out;
    // Too few readings leave every figure NaN, which also covers a frequency closed without any
    // reading.
    if (c.size() < 4) return out;
    SineFit command = fitSine(tc.data(), c.data(), c.size(), hz);
    out.response = fitSine(tr.data(), m.data(), m.size(), hz);
    // Set before the test for a still command, so an actuator that was not told to move has a
    // residual although its gain and phase are NaN.
    out.residual = out.response.residual;
    if (!(command.amplitude > still)) return out;
    out.gainDb = gainDb(command, out.response);
    out.phaseDeg = -phaseLagDegrees(command, out.response);
    return out;
}

ResponsePoint analyseFrequency(const MotionTest& test, double hz, const Samples& s, double deviation[3]) {
    ResponsePoint point;
    point.hz = hz;
    point.amplitude = test.amplitude;
    Fitted pose = fitPair(s.commandSeconds, s.command, s.readSeconds, s.measured, hz, 1e-9);
    point.gainDb = pose.gainDb;
    point.phaseDeg = pose.phaseDeg;
    point.residual = pose.residual;
    for (int axis = 0; axis < 3; ++axis) {
        // An actuator that moves less than a micrometre is not moved by the dof.
        Fitted fitted = fitPair(s.commandSeconds, s.commandStroke[axis], s.readSeconds, s.stroke[axis], hz, 1e-3);
        point.axisGainDb[axis] = fitted.gainDb;
        point.axisPhaseDeg[axis] = fitted.phaseDeg;
        point.axisResidual[axis] = fitted.residual;
        // Null when no turn-around analysis is wanted. An axis without a gain or with fewer than
        // three readings gets NaN.
        if (deviation != nullptr) {
            deviation[axis] = std::isnan(fitted.gainDb) || s.stroke[axis].size() < 3
                                  ? kNaN
                                  : turnaroundDeviation(s.readSeconds.data(), s.stroke[axis].data(),
                                                        s.stroke[axis].size(), hz, fitted.response);
        }
    }
    return point;
}

// Appends the trace to out without emptying it, so out has to be fresh; runMotionTest resets the
// whole result first.
void analyseStep(const MotionTest& test, const Samples& s, double startValue, StepResponseResult& out) {
    double span = test.target - startValue;
    // Without a threshold of its own the test uses one percent of the step: from 2 to 12 that is
    // 0.1. fabs keeps it positive for a step downwards.
    double threshold = test.threshold > 0.0 ? test.threshold : 0.01 * std::fabs(span);
    StepMetrics m = stepMetrics(s.readSeconds.data(), s.measured.data(), s.measured.size(), 0.0, startValue,
                                test.target, threshold);
    out.measured = true;
    out.startValue = startValue;
    out.targetValue = test.target;
    out.delayS = m.moved ? m.delaySeconds : kNaN;
    out.riseS = m.riseSeconds;
    out.overshootPct = m.overshootPercent;
    out.settlingS = m.settled ? m.settlingSeconds : kNaN;
    out.finalError = m.finalError;
    out.moved = m.moved;
    out.settled = m.settled;
    out.riseFromS = kNaN;
    for (std::size_t i = 0; i < s.measured.size(); ++i) {
        // Dividing by the signed span makes this work both ways: from 10 down to 0, a reading of 9
        // gives -1 / -10 = 0.1 and marks the start of the rise.
        if ((s.measured[i] - startValue) / span >= 0.1) {
            out.riseFromS = s.readSeconds[i];
            break;
        }
    }
    // The plot's trace: at most a thousand points.
    std::size_t stride = std::max<std::size_t>(1, (s.measured.size() + 999) / 1000);
    // The stride is rounded up to keep the bound: 1000 readings give stride 1, 1001 give 2 and so
    // 501 points, 2500 give 3 and so 834 points.
    for (std::size_t i = 0; i < s.measured.size(); i += stride) {
        out.seconds.push_back(s.readSeconds[i]);
        out.values.push_back(s.measured[i]);
    }
}

void sendPose(const DriverApi& driver, const PlanPose& pose) {
    float v[5];
    targetOfPose(pose, v);
    driverCall(driver, &DriverApi::updateMotion_ZOR3DOF, v[0], v[1], v[2], v[3], v[4]);
}

// From the pose and speed the sine had to level at rest, on a cubic whose
// speed starts as the sine's and ends at zero. A stop has been asked: the
// wait between targets is the clock's pause, which no stop cuts short.
void returnToLevel(const MotionTest& test, const DriverApi& driver, const RunClock& clock, double into,
                   double sampleSeconds) {
    const double h = 1e-4;
    double p0 = poseValue(motionPoseAt(test, into), test.dof);
    double v0 =
        (poseValue(motionPoseAt(test, into + h), test.dof) - poseValue(motionPoseAt(test, into - h), test.dof)) /
        (2.0 * h);
    const double T = kReturnSeconds;
    // Starts one sample in, because the caller has already sent a pose of the sine. sampleSeconds
    // must be above zero, or t would not grow and the loop would not end.
    for (double t = sampleSeconds;; t += sampleSeconds) {
        double s = std::min(1.0, t / T);
        // Hermite: p(0) = p0, p'(0) = v0, p(T) = 0, p'(T) = 0.
        double h00 = 2 * s * s * s - 3 * s * s + 1;
        double h10 = s * s * s - 2 * s * s + s;
        // T turns the speed per second into one per unit of s. Halfway h00 is 0.5 and h10 is
        // 0.125, so p0 = 10 and v0 = 20 give 5 + 2.5 = 7.5.
        double value = h00 * p0 + h10 * T * v0;
        PlanPose pose = {0.0, 0.0, 0.0};
        if (test.dof == MotionDof::Heave) pose.heaveMm = value;
        if (test.dof == MotionDof::Pitch) pose.pitchDeg = value;
        if (test.dof == MotionDof::Roll) pose.rollDeg = value;
        sendPose(driver, pose);
        // At s = 1 both weights are zero, so the pose just sent is level. Leaving only after
        // sending it makes level the last command.
        if (s >= 1.0) return;
        if (clock.pause != nullptr) {
            clock.pause(clock.context, sampleSeconds);
        } else {
            clock.sleep(clock.context, sampleSeconds);
        }
    }
}

// Both ends count as inside. NaN fails both comparisons and so is outside.
bool within(const FigureLimit& limit, double value) { return value >= limit.low && value <= limit.high; }

std::string figureNumber(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

MotionFigure figure(int kind, double hz, int axis, const FigureLimit& limit, double spread, double value) {
    MotionFigure f;
    f.figure = kind;
    f.hz = hz;
    f.axis = axis;
    f.limit = limit;
    // Only the figure of the whole pose (axis 0) keeps the allowed spread; -1 makes
    // repeatabilityMisses skip the single axes.
    f.spread = axis == 0 ? spread : -1.0;
    f.value = f.lowest = f.highest = f.sum = value;
    f.samples = 1;
    return f;
}

// Widest distance between the actuators that have a value: 1.0, NaN and 1.5 give 0.5. With fewer
// than two there is nothing to compare and the result is NaN.
double spreadOf(const double values[3]) {
    double low = 1e300, high = -1e300;
    int counted = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::isnan(values[axis])) continue;
        low = std::min(low, values[axis]);
        high = std::max(high, values[axis]);
        ++counted;
    }
    return counted >= 2 ? high - low : kNaN;
}

}  // namespace

// Rebuilds the list from the measurements stored in motion, which also drops any range foldMotion
// had gathered. foldMotion pairs figures by position, so the order in which they are added here
// matters.
void motionFigures(const MotionTest& test, MotionResult& motion) {
    motion.figures.clear();
    auto add = [&](int kind, double hz, int axis, const FigureLimit& limit, double value) {
        motion.figures.push_back(figure(kind, hz, axis, limit, test.spread[kind], value));
    };
    const FigureLimit none;
    if (test.kind == MotionKind::Sweep) {
        for (const ResponsePoint& p : motion.points) {
            FigureLimit gain = test.limits[kFigureGainDb];
            FigureLimit phase = test.limits[kFigurePhaseDeg];
            for (const FrequencyLimit& at : test.at) {
                // Frequencies match within a relative 1e-9, which is 2e-9 Hz at 2 Hz. Gain and
                // phase are replaced separately, so an entry with only one set leaves the test's
                // general limit for the other.
                if (std::fabs(at.hz - p.hz) > 1e-9 * p.hz) continue;
                if (at.gainDb.set) gain = at.gainDb;
                if (at.phaseDeg.set) phase = at.phaseDeg;
            }
            add(kFigureGainDb, p.hz, 0, gain, p.gainDb);
            add(kFigurePhaseDeg, p.hz, 0, phase, p.phaseDeg);
            add(kFigureResidual, p.hz, 0, test.limits[kFigureResidual], p.residual);
            for (int axis = 0; axis < 3; ++axis) {
                // An actuator without a gain gets no figures of its own. Those listed are given
                // none of the test's limits.
                if (std::isnan(p.axisGainDb[axis])) continue;
                add(kFigureGainDb, p.hz, axis + 1, none, p.axisGainDb[axis]);
                add(kFigurePhaseDeg, p.hz, axis + 1, none, p.axisPhaseDeg[axis]);
                add(kFigureResidual, p.hz, axis + 1, none, p.axisResidual[axis]);
            }
            add(kFigureBalanceGainDb, p.hz, 0, test.limits[kFigureBalanceGainDb], spreadOf(p.axisGainDb));
            add(kFigureBalancePhaseDeg, p.hz, 0, test.limits[kFigureBalancePhaseDeg], spreadOf(p.axisPhaseDeg));
            if (test.hasReference) {
                const ReferenceSweep& r = test.reference;
                add(kFigureReferenceGainDb, p.hz, 0, test.limits[kFigureReferenceGainDb],
                    p.gainDb - referenceAt(r.hz, r.gainDb, p.hz));
                add(kFigureReferencePhaseDeg, p.hz, 0, test.limits[kFigureReferencePhaseDeg],
                    p.phaseDeg - referenceAt(r.hz, r.phaseDeg, p.hz));
            }
        }
    } else if (test.kind == MotionKind::TurnAround) {
        double worst = kNaN;
        for (double d : motion.deviation) {
            // std::max(worst, d) would hold on to a NaN in worst, so the first real value replaces
            // it. Values 3, NaN and 5 give 5, and NaN is left only when no axis has a value.
            if (!std::isnan(d)) worst = std::isnan(worst) ? d : std::max(worst, d);
        }
        add(kFigureDeviation, 0.0, 0, test.limits[kFigureDeviation], worst);
        for (int axis = 0; axis < 3; ++axis) {
            if (!std::isnan(motion.deviation[axis])) add(kFigureDeviation, 0.0, axis + 1, none, motion.deviation[axis]);
        }
    } else if (test.kind == MotionKind::StepResponse) {
        const StepResponseResult& s = motion.step;
        add(kFigureDelayS, 0.0, 0, test.limits[kFigureDelayS], s.delayS);
        add(kFigureRiseS, 0.0, 0, test.limits[kFigureRiseS], s.riseS);
        add(kFigureOvershootPct, 0.0, 0, test.limits[kFigureOvershootPct], s.overshootPct);
        add(kFigureSettlingS, 0.0, 0, test.limits[kFigureSettlingS], s.settlingS);
        add(kFigureFinalError, 0.0, 0, test.limits[kFigureFinalError], s.finalError);
    }
}

// Sends, reads and gathers until the test's time is over, then analyses. Only result.motion is
// reset here: details decides the verdict at the end, so it has to arrive empty. Error means a
// failed reading and Aborted a stop; both return before the figures are made.
Verdict runMotionTest(const Plan& plan, const PlanStep& step, const DriverApi& driver, const RunClock& clock,
                      const MotionLook& look, StepResult& result) {
    const MotionTest& test = step.motion;
    MotionResult& motion = result.motion;
    motion = MotionResult();
    motion.kind = test.kind;
    const double sample = plan.sampleMs / 1000.0;
    const double total = motionSeconds(test);
    Samples samples;
    std::string error;
    Reading reading;
    // Where the step starts from, before its command.
    double startValue = 0.0;
    if (test.kind == MotionKind::StepResponse) {
        if (!look.read(look.context, &reading, &error)) {
            result.summary = error;
            return Verdict::Error;
        }
        double strokes[3];
        for (int axis = 0; axis < 3; ++axis) strokes[axis] = reading.value[kStrokeMeasures[axis]];
        // The step is measured from where the platform stands, not from where it was last told to
        // be, so this reading has to come before the first command.
        startValue = poseValue(poseOf(plan.geometry, strokes), test.dof);
    }
    // A problem the driver kept from before is not this step's.
    driverCall(driver, &DriverApi::getLastCommError_ZOR3DOF);
    double levelStrokes[3];
    strokesOfPose(plan.geometry, PlanPose{0.0, 0.0, 0.0}, levelStrokes);
    const double began = look.now(look.context);
    // -1 means there are no frequencies and each reading is offered to samples; otherwise it is
    // the index of the frequency being gathered.
    int frequency = test.kind == MotionKind::StepResponse ? -1 : 0;
    // Reduces the gathered samples to a point and empties them for the next frequency. A sweep
    // stores the point; a turn-around keeps only the deviations written into motion.
    auto closeFrequency = [&](int index) {
        double hz = test.frequencies[static_cast<std::size_t>(index)];
        ResponsePoint point =
            analyseFrequency(test, hz, samples, test.kind == MotionKind::TurnAround ? motion.deviation : nullptr);
        if (test.kind == MotionKind::Sweep) motion.points.push_back(point);
        samples.clear();
    };
    for (;;) {
        double into = look.now(look.context) - began;
        PlanPose pose = motionPoseAt(test, std::min(into, total));
        sendPose(driver, pose);
        if (!look.read(look.context, &reading, &error)) {
            result.summary = error;
            // A failed reading ends the test with one command to level, without the gradual path a
            // stop takes.
            sendPose(driver, PlanPose{0.0, 0.0, 0.0});
            return Verdict::Error;
        }
        // Looked at after the pose is sent, so returnToLevel goes on from a pose the platform was
        // given. A step response is left at its last command.
        if (clock.stopAsked(clock.context)) {
            if (test.kind != MotionKind::StepResponse) returnToLevel(test, driver, clock, into, sample);
            return Verdict::Aborted;
        }
        // The reading brings its own time. Taking began off it too puts command and reading on one
        // time axis, which the phase depends on.
        double read = reading.seconds - began;
        double strokes[3], commanded[3], strokeMm[3], commandMm[3];
        for (int axis = 0; axis < 3; ++axis) strokes[axis] = reading.value[kStrokeMeasures[axis]];
        strokesOfPose(plan.geometry, pose, commanded);
        for (int axis = 0; axis < 3; ++axis) {
            strokeMm[axis] = (strokes[axis] - levelStrokes[axis]) * plan.geometry.strokeMm;
            commandMm[axis] = (commanded[axis] - levelStrokes[axis]) * plan.geometry.strokeMm;
        }
        double measured = poseValue(poseOf(plan.geometry, strokes), test.dof);
        double commandValue = poseValue(pose, test.dof);
        if (frequency < 0) {
            samples.add(into, commandValue, read, measured, commandMm, strokeMm);
        } else {
            double frequencyBegan = 0.0;
            // A late pass can land several frequencies further on. Going from index 1 to 3 closes
            // 1 and 2 in turn; one that was passed over has no samples, so its figures are NaN,
            // but a sweep still lists its point.
            int now = motionFrequencyAt(test, std::min(into, total), &frequencyBegan);
            while (frequency < now) closeFrequency(frequency++);
            double hz = test.frequencies[static_cast<std::size_t>(frequency)];
            double from = frequencyBegan + measuredFrom(test, frequency);
            // Whole cycles: from the first measured one to the end of the
            // last, the end itself left out.
            if (into >= from - 1e-9 && into < from + test.cycles / hz - 1e-9) {
                // With 5 cycles at 2 Hz and from at 1 s, readings from 1 s up to but not including
                // 3.5 s get here. The 1e-9 absorbs rounding, so one at 3.5 s does not begin
                // another cycle.
                samples.add(into, commandValue, read, measured, commandMm, strokeMm);
            }
        }
        if (into >= total) break;
        if (look.waits != nullptr) look.waits(look.context, into, total);
        // The last wait is shortened: with 4 ms left and a sample of 10 ms it asks for 4 ms, so
        // the next pass falls at the end and still sends and reads the final pose. False is
        // handled as a stop.
        if (!clock.sleep(clock.context, std::max(0.0, std::min(sample, total - into)))) {
            if (test.kind != MotionKind::StepResponse) returnToLevel(test, driver, clock, into, sample);
            return Verdict::Aborted;
        }
    }
    // No later frequency comes to close the last one, and the figures below need its point or
    // deviations.
    if (frequency >= 0) closeFrequency(frequency);
    if (test.kind == MotionKind::StepResponse) analyseStep(test, samples, startValue, motion.step);
    const char* text = driverCall(driver, &DriverApi::getLastCommError_ZOR3DOF);
    result.actionMade = true;
    result.driverText = text != nullptr ? text : "(no text)";
    motionFigures(test, motion);
    for (const MotionFigure& f : motion.figures) {
        if (f.limit.set && !within(f.limit, f.value)) result.details.push_back(motionFigureText(f, test.dof));
    }
    // Checked before the figures: a driver problem becomes the summary even when limits were
    // missed, and the misses stay in details.
    if (plan.checkDriverText && result.driverText != ZOR3DOF_NO_ERROR_TEXT) {
        result.summary = "the driver reported: " + result.driverText;
        return Verdict::Fail;
    }
    if (result.details.empty()) return Verdict::Pass;
    result.summary = std::to_string(result.details.size()) + " figure" + (result.details.size() == 1 ? "" : "s") +
                     " outside " + (result.details.size() == 1 ? "its" : "their") + " limits";
    return Verdict::Fail;
}

// Keeps the newest iteration's points and values and merges in the range of the earlier ones.
// Figures are paired by position, so both results have to come from the same test. With an empty
// folded result the first iteration goes in unchanged.
void foldMotion(MotionResult& folded, const MotionResult& one) {
    std::vector<MotionFigure> figures = folded.figures;
    MotionResult last = one;
    for (std::size_t k = 0; k < last.figures.size() && k < figures.size(); ++k) {
        MotionFigure& into = last.figures[k];
        const MotionFigure& before = figures[k];
        if (before.samples == 0) continue;
        // Values 1.0 and then 1.4 give samples 2, sum 2.4, lowest 1.0 and highest 1.4.
        into.samples = before.samples + into.samples;
        into.sum = before.sum + into.sum;
        into.lowest = std::min(before.lowest, into.lowest);
        into.highest = std::max(before.highest, into.highest);
        // A NaN in any iteration stays seen.
        if (std::isnan(before.lowest) || std::isnan(before.highest)) into.lowest = into.highest = kNaN;
    }
    folded = last;
}

std::vector<std::string> repeatabilityMisses(const MotionResult& motion, MotionDof dof) {
    std::vector<std::string> misses;
    for (const MotionFigure& f : motion.figures) {
        if (f.spread < 0.0 || f.samples < 2) continue;
        double spread = f.highest - f.lowest;
        // Lowest 0.1 and highest 0.5 span 0.4 and miss an allowed 0.3, while a span equal to the
        // allowed one passes. A NaN span is not skipped here and gets its line.
        if (spread <= f.spread) continue;
        misses.push_back(motionFigureName(f) + " spread " + figureNumber(spread) + " " + motionFigureUnit(f, dof) +
                         " over " + std::to_string(f.samples) + " iterations, at most " + figureNumber(f.spread));
    }
    return misses;
}

std::string motionFigureText(const MotionFigure& f, MotionDof dof) {
    std::string text = motionFigureName(f) + " = " + figureNumber(f.value) + " " + motionFigureUnit(f, dof);
    if (f.limit.set) text += ", limits " + figureLimitText(f.limit);
    // value is the latest iteration's alone, so the range and the mean are added once several were
    // folded.
    if (f.samples > 1) {
        text += ", lowest " + figureNumber(f.lowest) + ", highest " + figureNumber(f.highest) + ", mean " +
                figureNumber(f.sum / f.samples);
    }
    return text;
}

std::vector<std::string> motionLines(const PlanStep& step, const MotionResult& motion) {
    const MotionTest& test = step.motion;
    std::string unit = motionDofUnit(test.dof);
    std::vector<std::string> lines;
    for (const ResponsePoint& p : motion.points) {
        std::string line = figureNumber(p.hz) + " Hz: gain " + figureNumber(p.gainDb) + " dB, phase " +
                           figureNumber(p.phaseDeg) + " deg, residual " + figureNumber(p.residual) + " " + unit +
                           "; axes gain";
        for (int axis = 0; axis < 3; ++axis) line += (axis ? "/" : " ") + figureNumber(p.axisGainDb[axis]);
        line += " dB, phase";
        for (int axis = 0; axis < 3; ++axis) line += (axis ? "/" : " ") + figureNumber(p.axisPhaseDeg[axis]);
        line += " deg";
        bool missed = false;
        for (const MotionFigure& f : motion.figures) {
            // The exact comparison works because motionFigures copies p.hz into each figure of
            // that point.
            if (f.hz == p.hz && f.limit.set && !within(f.limit, f.value)) missed = true;
        }
        lines.push_back(line + (missed ? ": OUTSIDE" : ""));
    }
    if (motion.kind == MotionKind::TurnAround) {
        std::string line = "turn-around deviation";
        for (int axis = 0; axis < 3; ++axis) line += (axis ? "/" : " ") + figureNumber(motion.deviation[axis]);
        lines.push_back(line + " mm/s2 (axes 1/2/3)");
    }
    // measured is set by analyseStep, so a step stopped before its analysis gets no line.
    if (motion.kind == MotionKind::StepResponse && motion.step.measured) {
        const StepResponseResult& s = motion.step;
        lines.push_back("step " + figureNumber(s.startValue) + " to " + figureNumber(s.targetValue) + " " + unit +
                        ": delay " + figureNumber(s.delayS) + " s, rise " + figureNumber(s.riseS) + " s, overshoot " +
                        figureNumber(s.overshootPct) + " %, settling " + figureNumber(s.settlingS) +
                        " s, final error " + figureNumber(s.finalError) + " " + unit);
    }
    return lines;
}
