#include "plan_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int kParked = 0;
constexpr int kEmergencyStop = 4;

// What one run keeps while it goes.
struct Run {
    const Plan& plan;
    const DriverApi& driver;
    const RunClock& clock;
    const RunListener& listener;
    RunResult& result;
    double started;
};

double secondsSince(const Run& run) { return run.clock.now(run.clock.context) - run.started; }
bool stopAsked(const Run& run) { return run.clock.stopAsked(run.clock.context); }

std::string driverText(const Run& run) {
    const char* text = driverCall(run.driver, &DriverApi::getLastCommError_ZOR3DOF);
    return text != nullptr ? text : "(no text)";
}

bool expects(const PlanStep& step, int measure) {
    for (const Expectation& e : step.expect) {
        if (e.measure == measure) return true;
    }
    return false;
}

// The status and the strokes (and the pose they give) are read at every
// look, so the plot shows the motion during every step; the other measures
// when the step expects them.
bool readsAtEveryLook(const PlanStep* step, int measure) {
    return kMeasures[measure].everyReading || (step != nullptr && expects(*step, measure));
}

std::string valueText(double value, bool integer) {
    char text[40];
    std::snprintf(text, sizeof text, integer ? "%.0f" : "%.6g", value);
    return text;
}

std::string secondsText(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}

// Takes one reading of the platform. An integer getter that answers -1
// where the step does not allow -1 means the platform is not there: *error
// gets the driver's text.
bool takeReading(Run& run, int index, int platform, Reading* reading, std::string* error) {
    const PlanStep* step = index >= 0 ? &run.plan.steps[static_cast<std::size_t>(index)] : nullptr;
    *reading = Reading{0.0, index, {}, {}};
    for (int m = 0; m < kMeasureCount && error->empty(); ++m) {
        const MeasureRow& row = kMeasures[m];
        if (row.read == nullptr || !readsAtEveryLook(step, m)) continue;
        double value = row.read(run.driver, platform);
        reading->value[m] = value;
        reading->read[m] = true;
        bool deliberate = false;
        if (step != nullptr) {
            for (const Expectation& e : step->expect) {
                deliberate = deliberate || (e.measure == m && !e.still && expectationAllows(e, -1.0));
            }
        }
        if (row.integer && value == -1.0 && !deliberate) {
            *error = std::string(row.getter) + "(" + std::to_string(platform) + ") answered -1: " + driverText(run);
        }
    }
    double strokes[3];
    bool haveStrokes = true;
    for (int axis = 0; axis < 3; ++axis) {
        haveStrokes = haveStrokes && reading->read[kStrokeMeasures[axis]];
        strokes[axis] = reading->value[kStrokeMeasures[axis]];
    }
    for (int m = 0; m < kMeasureCount && haveStrokes; ++m) {
        if (kMeasures[m].derive == nullptr || !readsAtEveryLook(step, m)) continue;
        reading->value[m] = kMeasures[m].derive(run.plan.geometry, strokes);
        reading->read[m] = true;
    }
    reading->seconds = secondsSince(run);
    runPlotAdd(run.result.plot, reading->seconds, reading->read, reading->value);
    return error->empty();
}

// The value an expectation sees in a reading: for a still limit, how far
// the measure is from where it was before the action.
double measuredValue(const Expectation& e, const Reading& reading, const Reading& before) {
    double value = reading.value[e.measure];
    return e.still ? value - before.value[e.measure] : value;
}

// Notes the reading in every measurement; true when every expectation that
// decides the step (not the still limits) holds.
bool noteReading(const PlanStep& step, const Reading& reading, const Reading& before, double intoStep,
                 StepResult& result) {
    bool all = true;
    for (std::size_t k = 0; k < step.expect.size(); ++k) {
        const Expectation& e = step.expect[k];
        Measurement& m = result.measurements[k];
        double value = measuredValue(e, reading, before);
        m.value = value;
        m.lowest = m.samples == 0 ? value : std::min(m.lowest, value);
        m.highest = m.samples == 0 ? value : std::max(m.highest, value);
        m.sum += value;
        ++m.samples;
        bool holds = expectationAllows(e, value);
        if (holds && m.heldAt < 0.0) m.heldAt = intoStep;
        if (!e.still) all = all && holds;
    }
    return all;
}

// The first still limit the reading breaks, or -1.
int movedTooFar(const PlanStep& step, const StepResult& result) {
    for (std::size_t k = 0; k < step.expect.size(); ++k) {
        const Expectation& e = step.expect[k];
        if (e.still && !expectationAllows(e, result.measurements[k].value)) return static_cast<int>(k);
    }
    return -1;
}

void noteMisses(const PlanStep& step, StepResult& result) {
    for (std::size_t k = 0; k < step.expect.size(); ++k) {
        const Expectation& e = step.expect[k];
        double value = result.measurements[k].value;
        if (expectationAllows(e, value)) continue;
        const MeasureRow& row = kMeasures[e.measure];
        result.details.push_back(std::string(row.key) + (e.still ? " moved " : " = ") + valueText(value, row.integer) +
                                 ", limits " + limitsText(e));
    }
}

// Why the driver's answer to the action fails the step, or "" when it does not.
std::string driverTextFault(const Plan& plan, const PlanStep& step, const StepResult& result) {
    if (!result.actionMade) return "";
    if (step.expectsDriverText) {
        if (result.driverText == step.driverText) return "";
        return "the driver reported \"" + result.driverText + "\", not \"" + step.driverText + "\"";
    }
    if (!plan.checkDriverText || result.driverText == ZOR3DOF_NO_ERROR_TEXT) return "";
    return "the driver reported: " + result.driverText;
}

// Reads every sample_ms until the step is decided.
Verdict watchStep(Run& run, int index, const Reading& before, StepResult& result) {
    const PlanStep& step = run.plan.steps[static_cast<std::size_t>(index)];
    const double sample = run.plan.sampleMs / 1000.0;
    const bool pause = step.waitSeconds > 0.0;
    const std::string refused = driverTextFault(run.plan, step, result);
    const ActionRow* action = step.action.kind >= 0 ? &kActions[step.action.kind] : nullptr;
    double holdFrom = -1.0;  // since when every expectation holds
    for (;;) {
        double into = secondsSince(run) - result.start;
        if (action != nullptr && action->eachReading != nullptr) {
            action->eachReading(run.driver, run.plan.platform, step.action.values, into);
        }
        Reading reading;
        std::string error;
        if (!takeReading(run, index, run.plan.platform, &reading, &error)) {
            result.summary = error;
            return Verdict::Error;
        }
        if (stopAsked(run)) return Verdict::Aborted;
        double waited = reading.seconds - result.start;
        bool holds = noteReading(step, reading, before, waited, result);
        if (!refused.empty()) {
            result.summary = refused;
            noteMisses(step, result);
            return Verdict::Fail;
        }
        int moved = movedTooFar(step, result);
        if (moved >= 0) {
            result.summary = std::string(kMeasures[step.expect[static_cast<std::size_t>(moved)].measure].key) +
                             " moved after " + secondsText(waited);
            noteMisses(step, result);
            return Verdict::Fail;
        }
        double until = 0.0;  // when the step is decided if nothing changes
        if (pause) {
            if (waited >= step.waitSeconds) return Verdict::Pass;
            until = step.waitSeconds;
        } else if (holds) {
            if (holdFrom < 0.0) holdFrom = waited;
            if (waited - holdFrom >= step.holdSeconds) return Verdict::Pass;
            until = holdFrom + step.holdSeconds;
        } else if (holdFrom >= 0.0) {
            result.summary = "held for " + secondsText(waited - holdFrom) + " of " + secondsText(step.holdSeconds);
            noteMisses(step, result);
            return Verdict::Fail;
        } else if (waited >= step.withinSeconds) {
            result.summary =
                step.withinSeconds > 0.0 ? "not within " + secondsText(step.withinSeconds) : "not as expected";
            noteMisses(step, result);
            return Verdict::Fail;
        } else {
            until = step.withinSeconds;
        }
        if (run.listener.stepWaits != nullptr) {
            run.listener.stepWaits(run.listener.context, run.plan, index, waited,
                                   pause ? step.waitSeconds : step.withinSeconds);
        }
        double next = std::max(0.0, std::min(sample, until - waited));
        if (!run.clock.sleep(run.clock.context, next)) return Verdict::Aborted;
    }
}

bool hasStillLimit(const PlanStep& step) {
    for (const Expectation& e : step.expect) {
        if (e.still) return true;
    }
    return false;
}

void runStep(Run& run, int index) {
    const PlanStep& step = run.plan.steps[static_cast<std::size_t>(index)];
    StepResult& result = run.result.steps[static_cast<std::size_t>(index)];
    result.measurements.assign(step.expect.size(), Measurement());
    result.start = secondsSince(run);
    Reading before = {};
    std::string error;
    if (hasStillLimit(step) && !takeReading(run, index, run.plan.platform, &before, &error)) {
        result.verdict = Verdict::Error;
        result.summary = error;
        result.end = secondsSince(run);
        return;
    }
    if (step.action.kind >= 0) {
        // A problem left over from before the action is not this step's.
        if (run.plan.checkDriverText || step.expectsDriverText) driverText(run);
        kActions[step.action.kind].perform(run.driver, run.plan.platform, step.action.values);
        result.actionMade = true;
        result.driverText = driverText(run);
    }
    result.verdict = stopAsked(run) ? Verdict::Aborted : watchStep(run, index, before, result);
    if (result.verdict == Verdict::Aborted) result.summary = "stopped";
    result.end = secondsSince(run);
}

bool startDriver(const Run& run) {
    const Plan& plan = run.plan;
    if (!plan.hasStart) return driverCall(run.driver, &DriverApi::start_ZOR3DOF) == 1;
    return driverCall(run.driver, &DriverApi::start_ZOR3DOF2, plan.start[0].c_str(), plan.start[1].c_str(),
                      plan.start[2].c_str()) == 1;
}

void skipRest(Run& run, std::size_t from, const char* why) {
    for (std::size_t i = from; i < run.result.steps.size(); ++i) {
        run.result.steps[i].verdict = Verdict::Skipped;
        run.result.steps[i].summary = why;
        run.result.steps[i].start = run.result.steps[i].end = secondsSince(run);
        if (run.listener.stepEnds != nullptr) {
            run.listener.stepEnds(run.listener.context, run.plan, run.result, static_cast<int>(i));
        }
    }
}

void runSteps(Run& run) {
    for (std::size_t i = 0; i < run.plan.steps.size(); ++i) {
        if (stopAsked(run)) {
            run.result.stopped = true;
            skipRest(run, i, "not run: the run was stopped");
            return;
        }
        runStep(run, static_cast<int>(i));
        if (run.listener.stepEnds != nullptr) {
            run.listener.stepEnds(run.listener.context, run.plan, run.result, static_cast<int>(i));
        }
        Verdict verdict = run.result.steps[i].verdict;
        if (verdict == Verdict::Aborted) run.result.stopped = true;
        bool over = verdict == Verdict::Aborted ||
                    ((verdict == Verdict::Fail || verdict == Verdict::Error) && !run.plan.keepGoing);
        if (over) {
            skipRest(run, i + 1,
                     run.result.stopped ? "not run: the run was stopped" : "not run: an earlier step failed");
            return;
        }
    }
}

// Waits for one platform to read parked, every sample_ms up to the plan's
// time; a platform in emergency stop stays where it is and is not waited for.
bool confirmPark(Run& run, int platform, double sentAt, ParkResult& park) {
    const double sample = run.plan.sampleMs / 1000.0;
    for (;;) {
        Reading reading;
        std::string error;
        takeReading(run, -1, platform, &reading, &error);
        int status = static_cast<int>(reading.value[kStatusMeasure]);
        park.status = status;
        double waited = reading.seconds - sentAt;
        if (status == kParked) {
            park.seconds = std::max(park.seconds, waited);
            return true;
        }
        if (status == kEmergencyStop) {
            park.why = "platform " + std::to_string(platform) + " is in emergency stop: not waited for";
            return false;
        }
        if (waited >= run.plan.parkTimeoutSeconds) {
            park.why = "platform " + std::to_string(platform) + " not parked within " +
                       secondsText(run.plan.parkTimeoutSeconds) + " (status " + std::to_string(status) + ")";
            return false;
        }
        if (stopAsked(run)) {
            park.why = "the run was stopped before platform " + std::to_string(platform) + " read parked";
            return false;
        }
        double next = std::max(0.0, std::min(sample, run.plan.parkTimeoutSeconds - waited));
        if (!run.clock.sleep(run.clock.context, next)) {
            park.why = "the run was stopped before platform " + std::to_string(platform) + " read parked";
            return false;
        }
    }
}

void parkAtEnd(Run& run, bool started) {
    ParkResult& park = run.result.park;
    std::vector<int> platforms = platformsToPark(run.plan);
    for (int platform : platforms) {
        driverCall(run.driver, &DriverApi::sendCommand_ZOR3DOF, static_cast<signed char>(1), platform);
    }
    park.sent = true;
    if (!started) {
        park.why = "the driver did not start";
        return;
    }
    double sentAt = secondsSince(run);
    park.sentAt = sentAt;
    park.confirmed = true;
    park.status = kParked;
    for (int platform : platforms) {
        if (!confirmPark(run, platform, sentAt, park)) {
            park.confirmed = false;
            return;
        }
    }
}

}  // namespace

const char* verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass: return "PASS";
        case Verdict::Fail: return "FAIL";
        case Verdict::Error: return "ERROR";
        case Verdict::Skipped: return "SKIPPED";
        default: return "ABORTED";
    }
}

bool expectationAllows(const Expectation& e, double value) {
    if (kMeasures[e.measure].integer && !e.still) {
        return std::find(e.allowed.begin(), e.allowed.end(), static_cast<int>(value)) != e.allowed.end();
    }
    return value >= e.low && value <= e.high;  // false for a NaN
}

double measurementMargin(const Expectation& e, double value) {
    if (kMeasures[e.measure].integer && !e.still) return expectationAllows(e, value) ? 0.0 : -1.0;
    return std::min(value - e.low, e.high - value);
}

void runPlan(const Plan& plan, const DriverApi& driver, const RunClock& clock, const RunListener& listener,
             RunResult* result) {
    *result = RunResult();
    result->steps.resize(plan.steps.size());
    Run run = {plan, driver, clock, listener, *result, clock.now(clock.context)};
    bool started = startDriver(run);
    if (started) {
        runSteps(run);
    } else {
        result->startFailed = true;
        result->startError = driverText(run);
        if (listener.startFails != nullptr) listener.startFails(listener.context, *result);
        skipRest(run, 0, "not run: the driver did not start");
    }
    if (stopAsked(run)) result->stopped = true;
    // Every way out that returns here leaves the platform safe.
    driverCall(driver, &DriverApi::updateRumble_ZOR3DOF, 0, 0.0f, 0.0f);
    result->rumbleOff = true;
    if (plan.parkAtEnd) parkAtEnd(run, started && !result->stopped);
    if (plan.parkAtEnd && result->stopped && started) result->park.why = "the run was stopped";
    driverCall(driver, &DriverApi::close_ZOR3DOF);
    result->closed = true;
    result->seconds = secondsSince(run);
    if (stopAsked(run)) result->stopped = true;
}

Verdict runVerdict(const RunResult& result) {
    if (result.stopped) return Verdict::Aborted;
    if (result.startFailed) return Verdict::Error;
    bool failed = result.park.sent && !result.park.confirmed;
    for (const StepResult& step : result.steps) {
        if (step.verdict == Verdict::Error) return Verdict::Error;
        failed = failed || step.verdict == Verdict::Fail;
    }
    return failed ? Verdict::Fail : Verdict::Pass;
}
