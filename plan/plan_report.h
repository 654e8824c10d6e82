// What a run reports: lines on the terminal as the steps end, a JUnit XML
// file for CI servers and a self-contained HTML page with the step table
// and a plot of every reading.
#ifndef ZOR3DOF_PLAN_REPORT_H
#define ZOR3DOF_PLAN_REPORT_H

#include <string>
#include <vector>

#include "plan_file.h"
#include "plan_run.h"

// What the reports say about the run besides the plan and its result.
struct ReportContext {
    std::string serial;     // --serial, may be empty
    std::string hostname;   // the station
    std::string operatorName;
    std::string timestamp;  // when the run began, UTC
    std::string version;    // the program's
    std::string runId;
    std::string startedUtc;  // as the record writes them: "2026-12-18T20:30:00.123Z"
    std::string endedUtc;
    bool retest = false;
    std::vector<std::string> overrides;  // the plan's settings the command line overrode
};

// The terminal's side of a run: the state of its progress line, owned by
// the caller. A progress line shows while a step waits (only where standard
// output is a terminal), a line per step as it ends with its measurements
// when it did not pass (every step's with verbose), the park and the counts
// at the end.
// Where standard output is not a terminal (a log), a repeated block says
// how it goes on a line of its own after its first iteration and then
// every kBlockLogSeconds of the run.
constexpr double kBlockLogSeconds = 60.0;

struct TerminalListener {
    bool verbose = false;
    bool progressShown = false;
    int shownStep = -1;
    double shownAt = 0.0;
    double lastReading = 0.0;  // seconds since the driver started
    int block = -1;            // the repeated block under way, and when it began
    double blockBegan = 0.0;
    double blockLogged = -1e300;
};

RunListener terminalListener(TerminalListener* terminal);
void printRunEnd(TerminalListener* terminal, const RunResult& result);

// --dry-run: the start, and every step with its action's values, its
// limits and its times.
void printPlan(const Plan& plan);

// One measurement as every report gives it: the value that decided the
// verdict, the limits, the margin, the lowest and highest and when it held.
std::string measurementText(const Expectation& expectation, const Measurement& measurement, double stepStart);

// The operator's answer to a step: "asked "...": yes after 2.1 s".
std::string answerText(const PlanStep& step, const StepResult& result);

// A repeated step's iterations: "998 of 1000 iterations passed; the first
// to fail was iteration 17: ...".
std::string iterationsText(const StepResult& result);

// The settings the command line gave over the plan's, with their values:
// "platform 5, keep_going true"; "" for none.
std::string overridesText(const Plan& plan, const std::vector<std::string>& overrides);

// The park at the end in one line: "park: confirmed in 0.597 s".
std::string parkText(const RunResult& result);

std::string junitReport(const Plan& plan, const RunResult& result, const ReportContext& context);
std::string htmlReport(const Plan& plan, const RunResult& result, const ReportContext& context);

#endif
