// What a run shows on the terminal: a line per step as it ends, a
// progress line while a step waits, the park and the counts at the end;
// and --dry-run, the plan as it would run.
#ifndef ZOR3DOF_PLAN_TERMINAL_H
#define ZOR3DOF_PLAN_TERMINAL_H

#include "plan_file.h"
#include "plan_run.h"
#include "run_record.h"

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
void printRunEnd(TerminalListener* terminal, const RunRecord& record);

// "settings over the plan's: platform 5, ..." when the command line gave any.
void printOverrides(const Plan& plan, const std::vector<std::string>& overrides);

// --dry-run: the start, and every step with its action's values, its
// limits and its times.
void printPlan(const Plan& plan);

#endif
