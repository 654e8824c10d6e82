// What a run reports: lines on the terminal as the steps end, a JUnit XML
// file for CI servers and a self-contained HTML page with the step table
// and a plot of every reading.
#ifndef ZOR3DOF_PLAN_REPORT_H
#define ZOR3DOF_PLAN_REPORT_H

#include <string>

#include "plan_file.h"
#include "plan_run.h"

// What the reports say about the run besides the plan and its result.
struct ReportContext {
    std::string serial;     // --serial, may be empty
    std::string hostname;
    std::string timestamp;  // when the run began, UTC
};

// The terminal: a progress line while a step waits (only where standard
// output is a terminal), a line per step as it ends, the counts at the end.
void printStepWaits(const Plan& plan, int step, double waited, double limit);
void printStepEnds(const Plan& plan, const RunResult& result, int step);
void printStartFailure(const RunResult& result);
void printSummary(const RunResult& result);

// --dry-run: the steps as they would run.
void printPlan(const Plan& plan);

std::string junitReport(const Plan& plan, const RunResult& result, const ReportContext& context);
std::string htmlReport(const Plan& plan, const RunResult& result, const ReportContext& context);

#endif
