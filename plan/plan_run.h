// Runs a plan on a driver: the start, every step in order with its action,
// readings and verdict, and the end that leaves the platform safe (rumble
// off, every platform it may have moved parked and the park confirmed
// unless the plan says not, the driver closed once) whatever happened
// before it. The driver and the clock are the caller's: the program gives
// the linked library and the steady clock, a test the platform model and a
// clock it moves.
#ifndef ZOR3DOF_PLAN_RUN_H
#define ZOR3DOF_PLAN_RUN_H

#include <string>
#include <vector>

#include "driver_api.h"
#include "plan_file.h"
#include "plan_plot.h"
#include "verdict.h"

// Time as the run sees it.
struct RunClock {
    void* context;
    double (*now)(void* context);                  // seconds from any origin, never going back
    bool (*sleep)(void* context, double seconds);  // false when a stop came first
    bool (*stopAsked)(void* context);              // a stop was asked for
    // Waits the time even after a stop, for the short way back to level
    // from a sine; nullptr: sleep stands in for it.
    void (*pause)(void* context, double seconds);
};

// One look at the platform: the measures read, each marked in `read`.
struct Reading {
    double seconds;  // since the driver started
    bool read[kMeasureCount];
    double value[kMeasureCount];
};

// What one expectation measured over its step.
// A repeated step folds its iterations: the value is the worst
// iteration's, and samples, lowest, highest and sum are over the
// iterations' deciding values.
struct Measurement {
    int samples = 0;
    double value = 0.0;  // the value that decided the verdict: the last one read
    double lowest = 0.0;
    double highest = 0.0;
    double sum = 0.0;
    double heldAt = -1.0;  // seconds into the step since when it held to the end, -1 when it did not hold at the end
};

// The distance of the value to the nearer limit, negative outside them;
// for an integer measure 0 when allowed and -1 when not.
double measurementMargin(const Expectation& expectation, double value);

// The value as measured for the expectation: a still limit measures how far
// the value moved from where it was before the action.
bool expectationAllows(const Expectation& expectation, double value);

// The person at the station, as the run reaches them: the terminal, a file
// of answers, or a test's script.
struct OperatorApi {
    void* context;
    // Shows the step's prompt or question and waits for the answer, at most
    // timeoutSeconds (0: no limit). A stop while waiting answers Stopped.
    // Chosen and Entered come with the choice or the number in *given.
    OperatorAnswer (*ask)(void* context, const PlanStep& step, double timeoutSeconds, std::string* given);
};

struct StepResult {
    Verdict verdict = Verdict::Skipped;
    double start = 0.0;  // seconds since the driver started
    double end = 0.0;
    std::string summary;               // why it did not pass, in one line
    std::vector<std::string> details;  // each expectation that did not hold
    bool actionMade = false;
    std::string driverText;                 // what the driver reported after the action
    std::vector<Measurement> measurements;  // one per expectation of the step
    bool asked = false;                     // the operator was asked
    OperatorAnswer answer = OperatorAnswer::Missing;
    double askedAt = 0.0;        // seconds since the driver started when the operator was asked
    double answerSeconds = 0.0;  // how long the answer took
    std::string answerGiven;     // the choice or the number, as given
    // A number was entered: measured as a value is, over a repeated step's
    // iterations as a folded measurement's.
    bool entered = false;
    Measurement enteredValue;
    // A step of a repeated block: its iterations folded into this result.
    int iterations = 0;
    int passedIterations = 0;
    double iterationSeconds = 0.0;  // the time of all its iterations together
    int firstFailedIteration = 0;   // 1-based, 0 when none failed
    std::string firstFailure;
    MotionResult motion;  // a motion test's response and figures
};

struct ParkResult {
    bool sent = false;
    double sentAt = 0.0;  // seconds since the driver started
    bool confirmed = false;
    double seconds = 0.0;                 // from the park command until every platform read parked, or the wait gave up
    int status = ZOR3DOF_STATUS_UNKNOWN;  // the last status read of the platform not confirmed, or 0
    std::string why;                      // why it was not confirmed
};

struct RunResult {
    bool startFailed = false;
    std::string startError;    // the driver's text when the start failed
    std::string stationFault;  // why the bench, not the unit, failed the run; "" when it did not
    bool stopped = false;      // a stop ended the run early
    double seconds = 0.0;      // the whole run, start to close
    std::vector<StepResult> steps;
    RunPlot plot;  // every reading, thinned to the report's plot
    bool rumbleOff = false;
    ParkResult park;
    bool closed = false;
};

// What the run tells its caller while it goes, for the terminal.
struct RunListener {
    void* context;
    void (*startFails)(void* context, const RunResult& result);
    void (*stepWaits)(void* context, const Plan& plan, int step, double waited, double limit);
    void (*stepEnds)(void* context, const Plan& plan, const RunResult& result, int step);
    // After each iteration of a repeated block.
    void (*blockGoesOn)(void* context, const Plan& plan, int block, int iteration, int failedIterations);
    // After each reading of a step (its measurements so far in *result;
    // nullptr for a motion test's) and of the park at the end (step -1).
    void (*readingTaken)(void* context, const Plan& plan, int step, const Reading& reading, const StepResult* result);
};

void runPlan(const Plan& plan, const DriverApi& driver, const RunClock& clock, const RunListener& listener,
             const OperatorApi& operatorApi, RunResult* result);

// How long the step took: for a step of a repeated block, all its
// iterations together.
double stepSeconds(const StepResult& step);

// The result of a whole run: Pass, Marginal (passed with a step marginal),
// Fail (a step failed, or the park at the end was not confirmed), Error (a
// step erred), StationFault (the bench failed) or Aborted (stopped).
Verdict runVerdict(const RunResult& result);

// The steady clock, with the terminal base's stops and sleeps.
RunClock steadyRunClock();

#endif
