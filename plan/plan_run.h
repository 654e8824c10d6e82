// Runs a plan on the driver: the start, every step in order with its action,
// readings and verdict, and the end that leaves the platform safe (rumble
// off, parked unless the plan says not, the driver closed once) whatever
// happened before it.
#ifndef ZOR3DOF_PLAN_RUN_H
#define ZOR3DOF_PLAN_RUN_H

#include <string>
#include <vector>

#include "plan_file.h"

enum class Verdict { Pass, Fail, Error, Skipped, Aborted };

// "PASS", "FAIL", "ERROR", "SKIPPED" or "ABORTED".
const char* verdictName(Verdict verdict);

// One look at the platform: the measures read, each marked in `read`.
struct Reading {
    double seconds;  // since the driver started
    int step;        // index of the step that took it
    unsigned read;   // bit (1 << measure) for each measure read
    double value[kMeasureCount];
};

struct StepResult {
    Verdict verdict = Verdict::Skipped;
    double start = 0.0;  // seconds since the driver started
    double end = 0.0;
    std::string summary;               // why it did not pass, in one line
    std::vector<std::string> details;  // each expectation that did not hold
};

struct RunResult {
    bool startFailed = false;
    std::string startError;  // the driver's text when the start failed
    bool stopped = false;    // a stop ended the run early
    double seconds = 0.0;    // the whole run, start to close
    std::vector<StepResult> steps;
    std::vector<Reading> readings;
};

// What the run tells its caller while it goes, for the terminal.
struct RunListener {
    void (*startFails)(const RunResult& result);
    void (*stepWaits)(const Plan& plan, int step, double waited, double limit);
    void (*stepEnds)(const Plan& plan, const RunResult& result, int step);
};

void runPlan(const Plan& plan, const RunListener& listener, RunResult* result);

// The result of a whole run: Pass, Fail (a step failed), Error (a step or the
// start erred) or Aborted (stopped).
Verdict runVerdict(const RunResult& result);

#endif
