/*
 * Copies a plan and its result into the run record, pairing planned steps with their results by
 * index. Settings go in first, then the verdict, then a record per step, then how the run ended.
 * Each step gathers its action, the operator's answer, its iterations and its measurements, with
 * an entered number and the motion figures appended after the plain expectations. Values that were
 * not obtained stay unset, so that a reader of the record can tell them from a measured zero.
 */
#include "plan_record.h"

#include <algorithm>

namespace {

RecordAction recordAction(const StepAction& action) {
    RecordAction recorded;
    // A negative kind means the step has no action, and it must be caught before it is used as an
    // index into kActions.
    if (action.kind < 0) return recorded;
    const ActionRow& row = kActions[action.kind];
    recorded.kind = row.key;
    for (int f = 0; f < row.fieldCount; ++f) recorded.values.emplace_back(row.fields[f].key, action.values[f]);
    return recorded;
}

RecordMeasurement recordMeasurement(const Expectation& e, const Measurement& m, double stepStart) {
    const MeasureRow& row = kMeasures[e.measure];
    RecordMeasurement recorded;
    recorded.measure = std::string(row.key) + (e.still ? "_moved" : "");
    recorded.unit = row.unit;
    // An expectation of stillness records how far the measure moved, so it is kept as a range even
    // when the measure itself is an integer with a list of allowed values.
    recorded.integer = row.integer && !e.still;
    if (recorded.integer) {
        recorded.allowed = std::vector<long long>(e.allowed.begin(), e.allowed.end());
    } else {
        recorded.low = e.low;
        recorded.high = e.high;
    }
    recorded.samples = m.samples;
    // With no samples the value, margin, extremes and mean stay unset, which also keeps the mean
    // from dividing by zero.
    if (m.samples > 0) {
        recorded.value = m.value;
        recorded.margin = measurementMargin(e, m.value);
        recorded.lowest = m.lowest;
        recorded.highest = m.highest;
        recorded.mean = m.sum / m.samples;
    }
    // heldAt counts from the start of the step and is negative when the limits were not held. A
    // step that began at 12.5 s and held from 0.4 s is recorded as held at 12.9 s of the run.
    if (m.heldAt >= 0.0) recorded.heldAtS = stepStart + m.heldAt;
    if (e.hasMarginal) {
        recorded.marginalLow = e.marginalLow;
        recorded.marginalHigh = e.marginalHigh;
    }
    return recorded;
}

// A motion test stands where an action would: its kind and its numbers
// (the frequencies are in its response).
RecordAction recordMotionAction(const MotionTest& test) {
    RecordAction recorded;
    recorded.kind = motionKindKey(test.kind);
    // A step response and the other motion tests have different parameters, so each gets its own
    // list of names. The names become part of the record, and changing one changes what its
    // readers find.
    if (test.kind == MotionKind::StepResponse) {
        recorded.values = {{"to", test.target}, {"watch_s", test.watchSeconds}, {"threshold", test.threshold}};
    } else {
        recorded.values = {{"amplitude", test.amplitude},
                           {"cycles", test.cycles},
                           {"settle_cycles", test.settleCycles},
                           {"fade_cycles", test.fadeCycles}};
    }
    return recorded;
}

RecordMeasurement recordFigure(const MotionFigure& f, MotionDof dof) {
    RecordMeasurement recorded;
    recorded.measure = motionFigureName(f);
    recorded.unit = motionFigureUnit(f, dof);
    if (f.limit.set) {
        recorded.low = f.limit.low;
        recorded.high = f.limit.high;
    }
    recorded.samples = f.samples;
    if (f.samples > 0) {
        recorded.value = f.value;
        // The margin is the distance to the nearer limit and is negative outside them. For limits
        // -3 to 3, a value of 2.5 gives min(5.5, 0.5) = 0.5, and a value of 4 gives min(7, -1) =
        // -1.
        if (f.limit.set) recorded.margin = std::min(f.value - f.limit.low, f.limit.high - f.value);
        recorded.lowest = f.lowest;
        recorded.highest = f.highest;
        recorded.mean = f.sum / f.samples;
    }
    return recorded;
}

// Finds the limits of one figure at one frequency, taking the first match with axis 0 and limits
// set. The frequencies are compared exactly, so the caller must pass the very number the figures
// hold and not one rounded or recomputed.
std::optional<std::pair<double, double>> limitPair(const MotionResult& motion, int figure, double hz) {
    for (const MotionFigure& f : motion.figures) {
        if (f.figure == figure && f.axis == 0 && f.hz == hz && f.limit.set)
            return std::make_pair(f.limit.low, f.limit.high);
    }
    return std::nullopt;
}

RecordMotion recordMotion(const MotionTest& test, const MotionResult& motion) {
    RecordMotion recorded;
    recorded.test = motionTestText(test);
    recorded.kind = motionKindKey(test.kind);
    recorded.dof = motionDofKey(test.dof);
    recorded.unit = motionDofUnit(test.dof);
    for (const ResponsePoint& p : motion.points) {
        RecordResponsePoint point;
        point.hz = p.hz;
        point.amplitude = p.amplitude;
        point.gainDb = p.gainDb;
        point.phaseDeg = p.phaseDeg;
        point.residual = p.residual;
        point.gainLimit = limitPair(motion, kFigureGainDb, p.hz);
        point.phaseLimit = limitPair(motion, kFigurePhaseDeg, p.hz);
        for (int axis = 0; axis < 3; ++axis) {
            point.axes[static_cast<std::size_t>(axis)] = {p.axisGainDb[axis], p.axisPhaseDeg[axis],
                                                          p.axisResidual[axis]};
        }
        recorded.points.push_back(point);
    }
    if (test.kind == MotionKind::TurnAround) {
        recorded.deviation = std::array<double, 3>{motion.deviation[0], motion.deviation[1], motion.deviation[2]};
    }
    // A step response that was not measured leaves the step empty, while the test's text, kind and
    // unit are still recorded.
    if (test.kind == MotionKind::StepResponse && motion.step.measured) {
        const StepResponseResult& s = motion.step;
        recorded.step =
            RecordStepResponse{s.startValue, s.targetValue, s.delayS, s.riseS,   s.riseFromS, s.overshootPct,
                               s.settlingS,  s.finalError,  s.moved,  s.settled, s.seconds,   s.values};
    }
    if (test.hasReference) {
        recorded.reference =
            RecordReferenceCurve{test.referencePath, test.reference.hz, test.reference.gainDb, test.reference.phaseDeg};
    }
    return recorded;
}

// The number the operator entered, as a measurement of its own: measure
// "entered", in the plan's unit, with its limits and inner band.
RecordMeasurement enteredMeasurement(const PlanStep& planned, const Measurement& entered) {
    // The mean divides by the sample count, so this is called only for a step whose number was
    // entered.
    RecordMeasurement recorded;
    const double value = entered.value;
    recorded.measure = "entered";
    recorded.unit = planned.enteredUnit;
    recorded.value = value;
    recorded.lowest = entered.lowest;
    recorded.highest = entered.highest;
    recorded.mean = entered.sum / entered.samples;
    recorded.samples = entered.samples;
    if (planned.enteredHasLimits) {
        recorded.low = planned.enteredLow;
        recorded.high = planned.enteredHigh;
        recorded.margin = std::min(value - planned.enteredLow, planned.enteredHigh - value);
    }
    if (planned.enteredHasMarginal) {
        recorded.marginalLow = planned.enteredMarginalLow;
        recorded.marginalHigh = planned.enteredMarginalHigh;
    }
    return recorded;
}

// The index counts from 0 and picks the planned step; the record counts from 1, as people number
// steps.
RecordStep recordStep(const Plan& plan, const StepResult& step, int index) {
    const PlanStep& planned = plan.steps[static_cast<std::size_t>(index)];
    RecordStep recorded;
    recorded.index = index + 1;
    recorded.name = planned.name;
    recorded.verdict = step.verdict;
    recorded.startS = step.start;
    recorded.endS = step.end;
    recorded.summary = step.summary;
    recorded.details = step.details;
    recorded.action = recordAction(planned.action);
    // A motion test takes the place of the plain action recorded just above, so the order of these
    // two lines matters.
    if (planned.motion.kind != MotionKind::None) recorded.action = recordMotionAction(planned.motion);
    recorded.actionMade = step.actionMade;
    // Driver text belongs to an action that was made; otherwise it is recorded empty.
    recorded.driverText = step.actionMade ? step.driverText : "";
    if (step.asked) {
        RecordOperator answer;
        answer.kind = planned.operatorKind == OperatorKind::Ask ? "ask" : "prompt";
        answer.text = planned.operatorText;
        answer.answer = step.answer;
        answer.seconds = step.answerSeconds;
        // A step run in iterations is asked again on each pass, so no single time of asking is
        // recorded for it.
        if (step.iterations == 0) answer.askedAtS = step.askedAt;
        answer.given = step.answerGiven;
        recorded.operatorAnswer = answer;
    }
    if (step.iterations > 0) {
        RecordIterations iterations;
        iterations.count = step.iterations;
        iterations.passed = step.passedIterations;
        // Iterations count from 1, so 0 means that none failed and the field stays unset.
        if (step.firstFailedIteration > 0) iterations.firstFailed = step.firstFailedIteration;
        iterations.firstFailure = step.firstFailure;
        iterations.seconds = step.iterationSeconds;
        recorded.iterations = iterations;
    }
    if (planned.block >= 0) {
        recorded.repeat = RecordRepeat{planned.block + 1, plan.blocks[static_cast<std::size_t>(planned.block)].name};
    }
    // Both lengths bound the loop, as a step can hold fewer measurements than the plan has
    // expectations. Expectation k and measurement k belong together, so neither list may be
    // reordered alone.
    for (std::size_t k = 0; k < planned.expect.size() && k < step.measurements.size(); ++k) {
        recorded.measurements.push_back(recordMeasurement(planned.expect[k], step.measurements[k], step.start));
    }
    if (step.entered) recorded.measurements.push_back(enteredMeasurement(planned, step.enteredValue));
    if (planned.motion.kind != MotionKind::None) {
        for (const MotionFigure& f : step.motion.figures)
            recorded.measurements.push_back(recordFigure(f, planned.motion.dof));
        recorded.motion = recordMotion(planned.motion, step.motion);
    }
    return recorded;
}

}  // namespace

// The step counts from 0 and is used as an index unchecked, so it must lie within both the plan
// and the result.
RecordStep recordStepOf(const Plan& plan, const RunResult& result, int step) {
    return recordStep(plan, result.steps[static_cast<std::size_t>(step)], step);
}

void recordSettings(const Plan& plan, RunRecord* record) {
    record->plan = {plan.path, plan.name, plan.sha256};
    if (plan.hasStart) record->startTexts = std::array<std::string, 3>{plan.start[0], plan.start[1], plan.start[2]};
    record->platform = plan.platform;
    record->sampleMs = plan.sampleMs;
    record->keepGoing = plan.keepGoing;
}

void recordRun(const Plan& plan, const RunResult& result, RunRecord* record) {
    recordSettings(plan, record);
    record->verdict = runVerdict(result);
    record->startFailed = result.startFailed;
    record->startError = result.startError;
    record->stationFault = result.stationFault;
    record->seconds = result.seconds;
    // Cleared first, so that filling the same record again does not append a second set of steps.
    record->steps.clear();
    for (std::size_t i = 0; i < plan.steps.size() && i < result.steps.size(); ++i) {
        record->steps.push_back(recordStep(plan, result.steps[i], static_cast<int>(i)));
    }
    RecordEnd& end = record->end;
    end.rumbleOff = result.rumbleOff;
    end.park.sent = result.park.sent;
    end.park.confirmed = result.park.confirmed;
    // The park time is set only when the park was confirmed, while waitedS further down takes the
    // same number either way. After an unconfirmed park the record thus still tells how long the
    // run waited.
    if (result.park.confirmed) end.park.seconds = result.park.seconds;
    if (result.park.sent) end.park.status = result.park.status;
    end.park.sentAtS = result.park.sentAt;
    end.park.waitedS = result.park.seconds;
    end.park.why = result.park.why;
    end.closed = result.closed;
}
