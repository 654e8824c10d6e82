#include "plan_run.h"

#include "plan_motion_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "run_phrases.h"

namespace {

// What one run keeps while it goes.
struct Run {
    const Plan& plan;
    const DriverApi& driver;
    const RunClock& clock;
    const RunListener& listener;
    const OperatorApi& operatorApi;
    RunResult& result;
    double started;
    bool actionSent = false;  // the plan has sent the unit an action
};

double secondsSince(const Run& run) { return run.clock.now(run.clock.context) - run.started; }
bool stopAsked(const Run& run) { return run.clock.stopAsked(run.clock.context); }

// A null from the driver becomes a fixed text, since building a std::string from null is
// undefined.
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
    *reading = Reading{0.0, {}, {}};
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
            *error = std::string(kEntryPointNames[row.getter]) + "(" + std::to_string(platform) +
                     ") answered -1: " + driverText(run);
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
    // With 12.0 before the action and 12.4 now, a still limit sees 0.4. It therefore needs a
    // before reading, which runStep takes for a step that has such a limit.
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
        // Since when it has held without a miss: a value that came into its
        // limits and left them again held from its return.
        if (!holds) m.heldAt = -1.0;
        if (holds && m.heldAt < 0.0) m.heldAt = intoStep;
        if (!e.still) all = all && holds;
    }
    return all;
}

// The first still limit the reading breaks, or -1.
int movedTooFar(const PlanStep& step, const StepResult& result) {
    // Uses the values noteReading has just stored, so it must be called after it.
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
        result.details.push_back(std::string(row.key) + (e.still ? " moved " : " = ") +
                                 measuredNumber(value, row.integer) + ", limits " + limitsText(e));
    }
}

// A step whose expectations held passes, or passes as marginal where a
// deciding value lies outside its inner band.
Verdict passOrMarginal(const PlanStep& step, StepResult& result) {
    for (std::size_t k = 0; k < step.expect.size(); ++k) {
        const Expectation& e = step.expect[k];
        double value = result.measurements[k].value;
        if (!e.hasMarginal || (value >= e.marginalLow && value <= e.marginalHigh)) continue;
        const MeasureRow& row = kMeasures[e.measure];
        std::string why = std::string(row.key) + " = " + measuredNumber(value, false) + " is outside its inner band [" +
                          measuredNumber(e.marginalLow, false) + ", " + measuredNumber(e.marginalHigh, false) + "]";
        if (result.summary.empty()) {
            result.summary = why;
        } else {
            result.details.push_back(why);
        }
    }
    return result.summary.empty() ? Verdict::Pass : Verdict::Marginal;
}

// Why the driver's answer to the action fails the step, or "" when it does not.
std::string driverTextFault(const Plan& plan, const PlanStep& step, const StepResult& result) {
    if (!result.actionMade) return "";
    // A text the step expects takes the place of the plan's general check: it is compared even
    // with checkDriverText off, and matching it is no fault even when it reports an error.
    if (step.expectsDriverText) {
        if (result.driverText == step.driverText) return "";
        return "the driver reported \"" + result.driverText + "\", not \"" + step.driverText + "\"";
    }
    if (!plan.checkDriverText || result.driverText == ZOR3DOF_NO_ERROR_TEXT) return "";
    return "the driver reported: " + result.driverText;
}

// A getter that answers -1 before the plan has sent anything is the bench's
// (a platform id the driver does not know, a driver not connected), not the
// unit's.
void noteStationFault(Run& run, const std::string& error) {
    if (!run.actionSent && run.result.stationFault.empty()) run.result.stationFault = error;
}

// Reads every sample_ms until the step is decided; its times count from `from`.
Verdict watchStep(Run& run, int index, const Reading& before, double from, StepResult& result) {
    const PlanStep& step = run.plan.steps[static_cast<std::size_t>(index)];
    const double sample = run.plan.sampleMs / 1000.0;
    const bool pause = step.waitSeconds > 0.0;
    const std::string refused = driverTextFault(run.plan, step, result);
    const ActionRow* action = step.action.kind >= 0 ? &kActions[step.action.kind] : nullptr;
    double holdFrom = -1.0;  // since when every expectation holds
    for (;;) {
        double into = secondsSince(run) - from;
        if (action != nullptr && action->eachReading != nullptr) {
            action->eachReading(run.driver, run.plan.platform, step.action.values, into);
        }
        Reading reading;
        std::string error;
        if (!takeReading(run, index, run.plan.platform, &reading, &error)) {
            result.summary = error;
            noteStationFault(run, error);
            return Verdict::Error;
        }
        if (stopAsked(run)) return Verdict::Aborted;
        double waited = reading.seconds - from;
        bool holds = noteReading(step, reading, before, waited, result);
        if (run.listener.readingTaken != nullptr) {
            run.listener.readingTaken(run.listener.context, run.plan, index, reading, &result);
        }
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
            if (waited - holdFrom >= step.holdSeconds) return passOrMarginal(step, result);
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

// What an answer to the step looks like, for a refusal.
std::string answerForm(const PlanStep& step) {
    if (step.entersNumber) return "a number";
    if (step.choices.empty()) return "yes or no";
    std::string form = "one of";
    for (const std::string& choice : step.choices) form += (form == "one of" ? " " : ", ") + choice;
    return form;
}

// A choice the step does not pass fails it; false with the verdict then.
bool choiceHolds(const PlanStep& step, StepResult& result, Verdict* verdict) {
    const std::vector<std::string>& passing = step.passingChoices;
    bool passes = std::find(step.choices.begin(), step.choices.end(), result.answerGiven) != step.choices.end() &&
                  (passing.empty() || std::find(passing.begin(), passing.end(), result.answerGiven) != passing.end());
    if (passes) return true;
    result.summary = "the operator chose \"" + result.answerGiven + "\"";
    *verdict = Verdict::Fail;
    return false;
}

// A number entered is judged against its limits as a measured value is
// (its inner band once the step is decided); false with the verdict when
// it is outside them or no number.
bool numberHolds(const PlanStep& step, StepResult& result, Verdict* verdict) {
    char* end = nullptr;
    const std::string& given = result.answerGiven;
    double value = std::strtod(given.c_str(), &end);
    if (given.empty() || *end != '\0' || !std::isfinite(value)) {
        result.summary = "the operator's answer \"" + given + "\" is not a number";
        *verdict = Verdict::Error;
        return false;
    }
    result.entered = true;
    result.enteredValue = Measurement{1, value, value, value, value, -1.0};
    if (!step.enteredHasLimits || (value >= step.enteredLow && value <= step.enteredHigh)) return true;
    result.summary = "the operator entered " + measuredNumber(value, false) +
                     (step.enteredUnit.empty() ? "" : " " + step.enteredUnit) + ", limits [" +
                     measuredNumber(step.enteredLow, false) + ", " + measuredNumber(step.enteredHigh, false) + "]";
    *verdict = Verdict::Fail;
    return false;
}

// A number entered within its limits and outside its inner band makes a
// passed step marginal.
void noteEnteredMarginal(const PlanStep& step, StepResult& result) {
    if (!result.entered || !step.enteredHasMarginal || result.verdict != Verdict::Pass) return;
    double value = result.enteredValue.value;
    if (value >= step.enteredMarginalLow && value <= step.enteredMarginalHigh) return;
    result.verdict = Verdict::Marginal;
    result.summary = "the entered " + measuredNumber(value, false) + " is outside its inner band [" +
                     measuredNumber(step.enteredMarginalLow, false) + ", " +
                     measuredNumber(step.enteredMarginalHigh, false) + "]";
}

// Asks the operator; false with the verdict when the answer decides the step.
bool askOperator(Run& run, const PlanStep& step, StepResult& result, Verdict* verdict) {
    double asked = secondsSince(run);
    result.asked = true;
    result.askedAt = asked;
    result.answer = run.operatorApi.ask(run.operatorApi.context, step, step.answerWithinSeconds, &result.answerGiven);
    result.answerSeconds = secondsSince(run) - asked;
    switch (result.answer) {
        case OperatorAnswer::Confirmed:
        case OperatorAnswer::Yes: return true;
        case OperatorAnswer::Chosen: return choiceHolds(step, result, verdict);
        case OperatorAnswer::Entered: return numberHolds(step, result, verdict);
        case OperatorAnswer::No:
            result.summary = "the operator answered no";
            *verdict = Verdict::Fail;
            return false;
        case OperatorAnswer::Timeout:
            result.summary = "no answer within " + secondsText(step.answerWithinSeconds);
            *verdict = Verdict::Fail;
            return false;
        case OperatorAnswer::Stopped: *verdict = Verdict::Aborted; return false;
        case OperatorAnswer::Refused:
            result.summary = "the answers file's line for this step is not an answer to it (" + answerForm(step) + ")";
            *verdict = Verdict::Error;
            return false;
        default:
            result.summary = "no answer for this step in the answers";
            *verdict = Verdict::Error;
            return false;
    }
}

// What a motion test reads through: the runner's own readings, so the plot
// shows the motion.
struct MotionStepLook {
    Run* run;
    int index;
};

double motionNow(void* context) { return secondsSince(*static_cast<MotionStepLook*>(context)->run); }

bool motionRead(void* context, Reading* reading, std::string* error) {
    MotionStepLook* look = static_cast<MotionStepLook*>(context);
    error->clear();
    bool taken = takeReading(*look->run, look->index, look->run->plan.platform, reading, error);
    const RunListener& listener = look->run->listener;
    if (listener.readingTaken != nullptr)
        listener.readingTaken(listener.context, look->run->plan, look->index, *reading, nullptr);
    return taken;
}

void motionWaits(void* context, double waited, double limit) {
    MotionStepLook* look = static_cast<MotionStepLook*>(context);
    if (look->run->listener.stepWaits != nullptr) {
        look->run->listener.stepWaits(look->run->listener.context, look->run->plan, look->index, waited, limit);
    }
}

void runMotionStep(Run& run, int index, StepResult& result) {
    MotionStepLook context = {&run, index};
    MotionLook look = {&context, motionNow, motionRead, motionWaits};
    result.verdict =
        runMotionTest(run.plan, run.plan.steps[static_cast<std::size_t>(index)], run.driver, run.clock, look, result);
    if (result.verdict == Verdict::Aborted) result.summary = "stopped";
    result.end = secondsSince(run);
}

void runStep(Run& run, int index, StepResult& result) {
    const PlanStep& step = run.plan.steps[static_cast<std::size_t>(index)];
    result = StepResult();
    result.measurements.assign(step.expect.size(), Measurement());
    result.start = secondsSince(run);
    if (step.motion.kind != MotionKind::None) {
        runMotionStep(run, index, result);
        return;
    }
    Reading before = {};
    std::string error;
    if (hasStillLimit(step) && !takeReading(run, index, run.plan.platform, &before, &error)) {
        result.verdict = Verdict::Error;
        result.summary = error;
        noteStationFault(run, error);
        result.end = secondsSince(run);
        return;
    }
    if (step.action.kind >= 0) {
        // A problem left over from before the action is not this step's.
        if (run.plan.checkDriverText || step.expectsDriverText) driverText(run);
        kActions[step.action.kind].perform(run.driver, run.plan.platform, step.action.values);
        result.actionMade = true;
        run.actionSent = true;
        result.driverText = driverText(run);
    }
    Verdict verdict = Verdict::Aborted;
    bool watch =
        !stopAsked(run) && (step.operatorKind == OperatorKind::None || askOperator(run, step, result, &verdict));
    result.verdict = watch ? watchStep(run, index, before, secondsSince(run), result) : verdict;
    noteEnteredMarginal(step, result);
    if (result.verdict == Verdict::Aborted) result.summary = "stopped";
    result.end = secondsSince(run);
}

int severity(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass: return 0;
        case Verdict::Marginal: return 1;
        case Verdict::Fail: return 2;
        case Verdict::Error:
        case Verdict::StationFault: return 3;
        case Verdict::Aborted: return 4;
        default: return -1;
    }
}

// Folds one iteration's measurement into the step's: its value is the
// worst iteration's (the least margin, `margin` being the iteration's and
// `keptMargin` the value's kept so far), and the lowest, highest and mean are
// of the iterations' deciding values, not of every reading in the motion.
// `later`: how long after the folded step's start the iteration began.
// True when the iteration's value is the one kept.
bool foldValue(Measurement& into, const Measurement& m, double later, double margin, double keptMargin) {
    if (m.samples == 0) return false;
    bool first = into.samples == 0;
    into.lowest = first ? m.value : std::min(into.lowest, m.value);
    into.highest = first ? m.value : std::max(into.highest, m.value);
    into.sum = (first ? 0.0 : into.sum) + m.value;
    into.samples = first ? 1 : into.samples + 1;
    // A NaN margin is the worst there is.
    if (!first && margin >= keptMargin) return false;
    into.value = m.value;
    into.heldAt = m.heldAt >= 0.0 ? later + m.heldAt : -1.0;
    return true;
}

void foldMeasurement(const Expectation& e, Measurement& into, const Measurement& m, double later) {
    foldValue(into, m, later, measurementMargin(e, m.value), measurementMargin(e, into.value));
}

// How far a number entered is from its nearer limit; any number is as good
// as another where the step gives none.
double enteredMargin(const PlanStep& step, double value) {
    return step.enteredHasLimits ? std::min(value - step.enteredLow, step.enteredHigh - value) : 0.0;
}

// A later iteration's answer is the folded step's when it is the worse: the
// answer of an iteration that did worse than every one before (the first of
// the worst is the one the summary names), or a number nearer its limits.
void foldAnswer(const PlanStep& step, StepResult& folded, const StepResult& one, Verdict worstBefore) {
    if (!one.asked) return;
    bool worse = severity(one.verdict) > severity(worstBefore);
    bool keep = !folded.asked || worse;
    if (one.entered) {
        bool nearer = foldValue(folded.enteredValue, one.enteredValue, 0.0, enteredMargin(step, one.enteredValue.value),
                                enteredMargin(step, folded.enteredValue.value));
        keep = keep || (nearer && severity(one.verdict) == severity(worstBefore));
        folded.entered = true;
    }
    if (!keep) return;
    folded.asked = true;
    folded.answer = one.answer;
    folded.answerSeconds = one.answerSeconds;
    folded.answerGiven = one.answerGiven;
}

// Folds one iteration's result of a step into the step's result.
void foldIteration(const PlanStep& step, StepResult& folded, const StepResult& one, int iteration) {
    bool failed = !verdictPasses(one.verdict);
    if (folded.iterations == 0) {
        std::vector<Measurement> measured = one.measurements;
        folded = one;
        folded.iterationSeconds = 0.0;
        folded.summary.clear();
        folded.details.clear();
        folded.passedIterations = 0;
        folded.firstFailedIteration = 0;
        folded.measurements.assign(measured.size(), Measurement());
        for (std::size_t k = 0; k < measured.size() && k < step.expect.size(); ++k) {
            foldMeasurement(step.expect[k], folded.measurements[k], measured[k], 0.0);
        }
    } else {
        folded.end = one.end;
        foldAnswer(step, folded, one, folded.verdict);
        if (severity(one.verdict) > severity(folded.verdict)) folded.verdict = one.verdict;
        for (std::size_t k = 0; k < folded.measurements.size() && k < one.measurements.size() && k < step.expect.size();
             ++k) {
            foldMeasurement(step.expect[k], folded.measurements[k], one.measurements[k], one.start - folded.start);
        }
        // The first problem the driver reported is the one worth reading.
        if (one.actionMade && folded.driverText == ZOR3DOF_NO_ERROR_TEXT) folded.driverText = one.driverText;
        foldMotion(folded.motion, one.motion);
    }
    folded.iterations = iteration;
    folded.iterationSeconds += one.end - one.start;
    if (one.verdict == Verdict::Marginal && folded.summary.empty()) {
        folded.summary = "iteration " + std::to_string(iteration) + ": " + one.summary;
    }
    if (!failed) {
        ++folded.passedIterations;
    } else if (folded.firstFailedIteration == 0) {
        folded.firstFailedIteration = iteration;
        folded.firstFailure = one.summary;
        folded.summary = "iteration " + std::to_string(iteration) + ": " + one.summary;
        folded.details = one.details;
    }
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

void stepEnded(Run& run, std::size_t index) {
    if (run.listener.stepEnds != nullptr) {
        run.listener.stepEnds(run.listener.context, run.plan, run.result, static_cast<int>(index));
    }
}

// True when the verdict ends the run: a stop, or a failure without keep_going.
bool endsTheRun(Run& run, Verdict verdict) {
    if (verdict == Verdict::Aborted) run.result.stopped = true;
    return verdict == Verdict::Aborted || !run.result.stationFault.empty() ||
           ((verdict == Verdict::Fail || verdict == Verdict::Error) && !run.plan.keepGoing);
}

bool blockIsDone(const Run& run, const RepeatBlock& block, int iteration, double began) {
    // A count of times wins over a duration. The duration is checked between iterations, so the
    // last one runs to its end: 10 s with iterations of 3 s starts them at 0, 3, 6 and 9 s and
    // ends at 12 s.
    if (block.times > 0) return iteration >= block.times;
    return secondsSince(run) - began >= block.durationSeconds;
}

// Runs a repeated block until its times or its duration are done; each step
// keeps one result, its iterations folded into it. False when the run ends.
bool runBlock(Run& run, int blockIndex) {
    const RepeatBlock& block = run.plan.blocks[static_cast<std::size_t>(blockIndex)];
    double began = secondsSince(run);
    int failedIterations = 0;
    bool goesOn = true;
    StepResult one;
    for (int iteration = 1; goesOn && !blockIsDone(run, block, iteration - 1, began); ++iteration) {
        if (stopAsked(run)) {
            run.result.stopped = true;
            goesOn = false;
            break;
        }
        bool failed = false;
        for (int k = 0; k < block.count && goesOn; ++k) {
            std::size_t index = static_cast<std::size_t>(block.first + k);
            runStep(run, static_cast<int>(index), one);
            foldIteration(run.plan.steps[index], run.result.steps[index], one, iteration);
            failed = failed || !verdictPasses(one.verdict);
            goesOn = !endsTheRun(run, one.verdict);
        }
        if (failed) ++failedIterations;
        if (run.listener.blockGoesOn != nullptr) {
            run.listener.blockGoesOn(run.listener.context, run.plan, blockIndex, iteration, failedIterations);
        }
    }
    for (int k = 0; k < block.count; ++k) {
        std::size_t index = static_cast<std::size_t>(block.first + k);
        StepResult& folded = run.result.steps[index];
        std::vector<std::string> spread = repeatabilityMisses(folded.motion, run.plan.steps[index].motion.dof);
        if (!spread.empty() && folded.iterations > 0) {
            if (folded.verdict == Verdict::Pass) {
                folded.verdict = Verdict::Fail;
                folded.summary = "not repeatable over " + std::to_string(folded.iterations) + " iterations";
            }
            folded.details.insert(folded.details.end(), spread.begin(), spread.end());
            if (!run.plan.keepGoing) goesOn = false;
        }
        if (folded.iterations == 0) {
            folded.verdict = Verdict::Skipped;
            folded.summary = run.result.stopped ? "not run: the run was stopped" : "not run: an earlier step failed";
            folded.start = folded.end = secondsSince(run);
        }
        stepEnded(run, index);
    }
    return goesOn;
}

void runSteps(Run& run) {
    for (std::size_t i = 0; i < run.plan.steps.size();) {
        if (stopAsked(run)) {
            run.result.stopped = true;
            skipRest(run, i, "not run: the run was stopped");
            return;
        }
        int blockIndex = run.plan.steps[i].block;
        bool goesOn = true;
        if (blockIndex >= 0) {
            goesOn = runBlock(run, blockIndex);
            i += static_cast<std::size_t>(run.plan.blocks[static_cast<std::size_t>(blockIndex)].count);
        } else {
            runStep(run, static_cast<int>(i), run.result.steps[i]);
            stepEnded(run, i);
            goesOn = !endsTheRun(run, run.result.steps[i].verdict);
            ++i;
        }
        if (!goesOn) {
            skipRest(run, i,
                     run.result.stopped                 ? "not run: the run was stopped"
                     : !run.result.stationFault.empty() ? "not run: the station's fault"
                                                        : "not run: an earlier step failed");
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
        if (run.listener.readingTaken != nullptr) {
            run.listener.readingTaken(run.listener.context, run.plan, -1, reading, nullptr);
        }
        int status = static_cast<int>(reading.value[kStatusMeasure]);
        park.status = status;
        double waited = reading.seconds - sentAt;
        if (status == ZOR3DOF_STATUS_PARKED) {
            park.seconds = std::max(park.seconds, waited);
            return true;
        }
        if (status == ZOR3DOF_STATUS_EMERGENCY_STOP) {
            park.why = "platform " + std::to_string(platform) + " is in emergency stop: not waited for";
            return false;
        }
        // A platform that cannot be read will not read parked by waiting.
        if (!error.empty()) {
            park.why = error;
            return false;
        }
        if (waited >= run.plan.parkTimeoutSeconds) {
            park.seconds = std::max(park.seconds, waited);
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
        driverCall(run.driver, &DriverApi::sendCommand_ZOR3DOF, static_cast<signed char>(ZOR3DOF_COMMAND_PARK),
                   platform);
    }
    park.sent = true;
    if (!started) {
        park.why = "the driver did not start";
        return;
    }
    if (!run.result.stationFault.empty()) {
        park.why = "not waited for: the station's fault";
        return;
    }
    double sentAt = secondsSince(run);
    park.sentAt = sentAt;
    park.confirmed = true;
    park.status = ZOR3DOF_STATUS_PARKED;
    for (int platform : platforms) {
        if (!confirmPark(run, platform, sentAt, park)) {
            park.confirmed = false;
            return;
        }
    }
}

// Whether any step of the plan allows a getter's -1: a plan that tests how
// the driver answers for a platform that is not there.
bool planAllowsMinusOne(const Plan& plan) {
    for (const PlanStep& step : plan.steps) {
        for (const Expectation& e : step.expect) {
            if (!e.still && kMeasures[e.measure].integer && expectationAllows(e, -1.0)) return true;
        }
    }
    return false;
}

// One look at the platform before the first step: a driver that does not
// know the platform (a bench set up for another) fails the station, not the
// unit. Platform 0 is every platform, which no getter reads.
bool benchAnswers(Run& run) {
    if (run.plan.platform == 0 || planAllowsMinusOne(run.plan)) return true;
    Reading reading;
    std::string error;
    if (takeReading(run, -1, run.plan.platform, &reading, &error)) return true;
    run.result.stationFault = error;
    return false;
}

}  // namespace

bool expectationAllows(const Expectation& e, double value) {
    // The list of allowed integers is matched exactly: with 1 and 3 allowed, 2 is not. A still
    // limit on such a measure uses the range, as it holds a difference.
    if (kMeasures[e.measure].integer && !e.still) {
        return std::find(e.allowed.begin(), e.allowed.end(), static_cast<int>(value)) != e.allowed.end();
    }
    return value >= e.low && value <= e.high;  // false for a NaN
}

double measurementMargin(const Expectation& e, double value) {
    if (kMeasures[e.measure].integer && !e.still) return expectationAllows(e, value) ? 0.0 : -1.0;
    // The distance to the nearer limit, negative when outside: for limits 2 to 5, 4.5 gives 0.5
    // and 6 gives -1.
    return std::min(value - e.low, e.high - value);
}

void runPlan(const Plan& plan, const DriverApi& driver, const RunClock& clock, const RunListener& listener,
             const OperatorApi& operatorApi, RunResult* result) {
    *result = RunResult();
    result->steps.resize(plan.steps.size());
    Run run = {plan, driver, clock, listener, operatorApi, *result, clock.now(clock.context)};
    bool started = startDriver(run);
    if (started && !benchAnswers(run)) {
        skipRest(run, 0, "not run: the station's fault");
    } else if (started) {
        runSteps(run);
    } else {
        result->startFailed = true;
        result->startError = driverText(run);
        result->stationFault = "the driver did not start: " + result->startError;
        if (listener.startFails != nullptr) listener.startFails(listener.context, *result);
        skipRest(run, 0, "not run: the driver did not start");
    }
    if (stopAsked(run)) result->stopped = true;
    // Every way out that returns here leaves the platform safe.
    driverCall(driver, &DriverApi::updateRumble_ZOR3DOF, ZOR3DOF_RUMBLE_OFF, 0.0f, 0.0f);
    result->rumbleOff = true;
    if (plan.parkAtEnd) parkAtEnd(run, started && !result->stopped);
    if (plan.parkAtEnd && result->stopped && started) result->park.why = "the run was stopped";
    driverCall(driver, &DriverApi::close_ZOR3DOF);
    result->closed = true;
    result->seconds = secondsSince(run);
    if (stopAsked(run)) result->stopped = true;
}

double stepSeconds(const StepResult& step) {
    return step.iterations > 0 ? step.iterationSeconds : step.end - step.start;
}

Verdict runVerdict(const RunResult& result) {
    if (result.stopped) return Verdict::Aborted;
    if (!result.stationFault.empty()) return Verdict::StationFault;
    bool failed = result.park.sent && !result.park.confirmed;
    bool marginal = false;
    for (const StepResult& step : result.steps) {
        if (step.verdict == Verdict::Error) return Verdict::Error;
        failed = failed || step.verdict == Verdict::Fail;
        marginal = marginal || step.verdict == Verdict::Marginal;
    }
    return failed ? Verdict::Fail : marginal ? Verdict::Marginal : Verdict::Pass;
}
