#include "plan_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "termbase.h"

namespace {

using Clock = std::chrono::steady_clock;

// What one run keeps while it goes.
struct Run {
    const Plan& plan;
    const RunListener& listener;
    RunResult& result;
    Clock::time_point started;
};

double secondsSince(const Run& run) { return std::chrono::duration<double>(Clock::now() - run.started).count(); }

std::string driverText() {
    const char* text = termbaseCallDriver(getLastCommError_ZOR3DOF);
    return text != nullptr ? text : "(no text)";
}

void doAction(const Plan& plan, const StepAction& a) {
    switch (a.kind) {
        case ActionKind::None: break;
        case ActionKind::Command:
            termbaseCallDriver(sendCommand_ZOR3DOF, static_cast<signed char>(a.command), plan.platform);
            break;
        case ActionKind::Motion:
            termbaseCallDriver(updateMotion_ZOR3DOF, a.motion[0], a.motion[1], a.motion[2], a.motion[3], a.motion[4]);
            break;
        case ActionKind::Parameters:
            termbaseCallDriver(updateMotionParameters_ZOR3DOF, a.optimization, a.motionType, a.speed, a.curve,
                               plan.platform);
            break;
        case ActionKind::Rumble:
            termbaseCallDriver(updateRumble_ZOR3DOF, a.rumbleMode, a.frequency, a.intensity);
            break;
        case ActionKind::Effect: termbaseCallDriver(playRumble_ZOR3DOF, a.effect, a.modulation); break;
    }
}

const char* const kGetterNames[kMeasureCount] = {
    "getStatus_ZOR3DOF",           "getAxisPosition_ZOR3DOF",    "getAxisPosition_ZOR3DOF",
    "getAxisPosition_ZOR3DOF",     "getBaseSpeed_ZOR3DOF",       "getBaseAccelerationCurve_ZOR3DOF",
    "getRumbleFreq_ZOR3DOF",       "getRumbleIntensity_ZOR3DOF", "getMotionType_ZOR3DOF",
    "getOptimizationType_ZOR3DOF", "getRumbleMode_ZOR3DOF"};

double readMeasure(Measure measure, int platform) {
    switch (measure) {
        case kMeasureStatus: return termbaseCallDriver(getStatus_ZOR3DOF, platform);
        case kMeasureAxis1: return termbaseCallDriver(getAxisPosition_ZOR3DOF, 1, platform);
        case kMeasureAxis2: return termbaseCallDriver(getAxisPosition_ZOR3DOF, 2, platform);
        case kMeasureAxis3: return termbaseCallDriver(getAxisPosition_ZOR3DOF, 3, platform);
        case kMeasureSpeed: return termbaseCallDriver(getBaseSpeed_ZOR3DOF, platform);
        case kMeasureCurve: return termbaseCallDriver(getBaseAccelerationCurve_ZOR3DOF, platform);
        case kMeasureRumbleFrequency: return termbaseCallDriver(getRumbleFreq_ZOR3DOF, platform);
        case kMeasureRumbleIntensity: return termbaseCallDriver(getRumbleIntensity_ZOR3DOF, platform);
        case kMeasureMotionType: return termbaseCallDriver(getMotionType_ZOR3DOF, platform);
        case kMeasureOptimization: return termbaseCallDriver(getOptimizationType_ZOR3DOF, platform);
        default: return termbaseCallDriver(getRumbleMode_ZOR3DOF, platform);
    }
}

bool allows(const Expectation& e, double value) {
    if (measureIsInteger(e.measure)) {
        return std::find(e.allowed.begin(), e.allowed.end(), static_cast<int>(value)) != e.allowed.end();
    }
    return value >= e.low && value <= e.high;  // false for a NaN
}

bool expects(const PlanStep& step, Measure measure) {
    for (const Expectation& e : step.expect) {
        if (e.measure == measure) return true;
    }
    return false;
}

// The status and the strokes are read at every look, so the plot shows the
// motion during every step; the other measures when the step expects them.
bool wanted(const PlanStep& step, int measure) {
    return measure <= kMeasureAxis3 || expects(step, static_cast<Measure>(measure));
}

std::string shown(double value, bool integer) {
    char text[40];
    std::snprintf(text, sizeof text, integer ? "%.0f" : "%.6g", value);
    return text;
}

std::string limitsText(const Expectation& e) {
    if (!measureIsInteger(e.measure)) return "[" + shown(e.low, false) + ", " + shown(e.high, false) + "]";
    std::string text = "{";
    for (std::size_t i = 0; i < e.allowed.size(); ++i) text += (i ? ", " : "") + std::to_string(e.allowed[i]);
    return text + "}";
}

// Takes one reading. An integer getter that answers -1 where -1 is not
// allowed means the platform is not there: *error gets the driver's text.
bool takeReading(Run& run, int index, Reading* reading, std::string* error) {
    const PlanStep& step = run.plan.steps[static_cast<std::size_t>(index)];
    *reading = {0.0, index, 0u, {}};
    for (int m = 0; m < kMeasureCount; ++m) {
        if (!wanted(step, m)) continue;
        Measure measure = static_cast<Measure>(m);
        double value = readMeasure(measure, run.plan.platform);
        reading->value[m] = value;
        reading->read |= 1u << m;
        bool deliberate = false;
        for (const Expectation& e : step.expect) deliberate = deliberate || (e.measure == measure && allows(e, -1.0));
        if (measureIsInteger(measure) && value == -1.0 && !deliberate) {
            *error = std::string(kGetterNames[m]) + "(" + std::to_string(run.plan.platform) +
                     ") answered -1: " + driverText();
            break;
        }
    }
    reading->seconds = secondsSince(run);
    run.result.readings.push_back(*reading);
    return error->empty();
}

bool allHold(const PlanStep& step, const Reading& reading) {
    for (const Expectation& e : step.expect) {
        if (!allows(e, reading.value[e.measure])) return false;
    }
    return true;
}

void noteMisses(const PlanStep& step, const Reading& reading, StepResult& result) {
    for (const Expectation& e : step.expect) {
        double value = reading.value[e.measure];
        if (allows(e, value)) continue;
        result.details.push_back(std::string(measureName(e.measure)) + " = " +
                                 shown(value, measureIsInteger(e.measure)) + ", limits " + limitsText(e));
    }
}

std::string secondsText(double seconds) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3g s", seconds);
    return text;
}

// Reads every sample_ms until the step is decided.
Verdict watchStep(Run& run, int index, StepResult& result) {
    const PlanStep& step = run.plan.steps[static_cast<std::size_t>(index)];
    const double sample = run.plan.sampleMs / 1000.0;
    const bool pause = step.waitSeconds > 0.0;
    double holdFrom = -1.0;  // since when every expectation holds
    for (;;) {
        Reading reading;
        std::string error;
        if (!takeReading(run, index, &reading, &error)) {
            result.summary = error;
            return Verdict::Error;
        }
        if (termbaseStopAsked()) return Verdict::Aborted;
        double waited = reading.seconds - result.start;
        double until = 0.0;  // when the step is decided if nothing changes
        if (pause) {
            if (waited >= step.waitSeconds) return Verdict::Pass;
            until = step.waitSeconds;
        } else if (allHold(step, reading)) {
            if (holdFrom < 0.0) holdFrom = waited;
            if (waited - holdFrom >= step.holdSeconds) return Verdict::Pass;
            until = holdFrom + step.holdSeconds;
        } else if (holdFrom >= 0.0) {
            result.summary = "held for " + secondsText(waited - holdFrom) + " of " + secondsText(step.holdSeconds);
            noteMisses(step, reading, result);
            return Verdict::Fail;
        } else if (waited >= step.withinSeconds) {
            result.summary =
                step.withinSeconds > 0.0 ? "not within " + secondsText(step.withinSeconds) : "not as expected";
            noteMisses(step, reading, result);
            return Verdict::Fail;
        } else {
            until = step.withinSeconds;
        }
        if (run.listener.stepWaits != nullptr) {
            run.listener.stepWaits(run.plan, index, waited, pause ? step.waitSeconds : step.withinSeconds);
        }
        double next = std::max(0.0, std::min(sample, until - waited));
        if (!termbaseSleep(static_cast<int>(std::ceil(next * 1000.0)))) return Verdict::Aborted;
    }
}

void runStep(Run& run, int index) {
    StepResult& result = run.result.steps[static_cast<std::size_t>(index)];
    result.start = secondsSince(run);
    doAction(run.plan, run.plan.steps[static_cast<std::size_t>(index)].action);
    result.verdict = termbaseStopAsked() ? Verdict::Aborted : watchStep(run, index, result);
    if (result.verdict == Verdict::Aborted) result.summary = "stopped";
    result.end = secondsSince(run);
}

bool startDriver(const Plan& plan) {
    if (!plan.hasStart) return termbaseCallDriver(start_ZOR3DOF) == 1;
    int started =
        termbaseCallDriver(start_ZOR3DOF2, plan.start[0].c_str(), plan.start[1].c_str(), plan.start[2].c_str());
    return started == 1;
}

void skipRest(Run& run, std::size_t from, const char* why) {
    for (std::size_t i = from; i < run.result.steps.size(); ++i) {
        run.result.steps[i].verdict = Verdict::Skipped;
        run.result.steps[i].summary = why;
        run.result.steps[i].start = run.result.steps[i].end = secondsSince(run);
        if (run.listener.stepEnds != nullptr) run.listener.stepEnds(run.plan, run.result, static_cast<int>(i));
    }
}

void runSteps(Run& run) {
    for (std::size_t i = 0; i < run.plan.steps.size(); ++i) {
        if (termbaseStopAsked()) {
            run.result.stopped = true;
            skipRest(run, i, "not run: the run was stopped");
            return;
        }
        runStep(run, static_cast<int>(i));
        if (run.listener.stepEnds != nullptr) run.listener.stepEnds(run.plan, run.result, static_cast<int>(i));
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

void runPlan(const Plan& plan, const RunListener& listener, RunResult* result) {
    *result = RunResult();
    result->steps.resize(plan.steps.size());
    Run run = {plan, listener, *result, Clock::now()};
    if (startDriver(plan)) {
        runSteps(run);
    } else {
        result->startFailed = true;
        result->startError = driverText();
        if (listener.startFails != nullptr) listener.startFails(*result);
        skipRest(run, 0, "not run: the driver did not start");
    }
    // Every way out that returns here leaves the platform safe.
    termbaseCallDriver(updateRumble_ZOR3DOF, 0, 0.0f, 0.0f);
    if (plan.parkAtEnd) termbaseCallDriver(sendCommand_ZOR3DOF, static_cast<signed char>(1), plan.platform);
    termbaseCallDriver(close_ZOR3DOF);
    result->seconds = secondsSince(run);
    if (termbaseStopAsked()) result->stopped = true;
}

Verdict runVerdict(const RunResult& result) {
    if (result.stopped) return Verdict::Aborted;
    if (result.startFailed) return Verdict::Error;
    bool failed = false;
    for (const StepResult& step : result.steps) {
        if (step.verdict == Verdict::Error) return Verdict::Error;
        failed = failed || step.verdict == Verdict::Fail;
    }
    return failed ? Verdict::Fail : Verdict::Pass;
}
