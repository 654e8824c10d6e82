// The run record of one run (docs/record.md): everything the run did and
// measured, from which every report is made and which the results
// database keeps.
#ifndef ZOR3DOF_PLAN_RECORD_H
#define ZOR3DOF_PLAN_RECORD_H

#include "plan_file.h"
#include "plan_run.h"
#include "run_record.h"

// Fills the record's plan, settings, verdict, steps and end from the run.
// What the run does not know of itself (the run id, the program, serial,
// station, operator, retest, overrides and the times) is the caller's and
// left as it is.
void recordRun(const Plan& plan, const RunResult& result, RunRecord* record);

// The plan's name, file and settings (start, platform, sample_ms, keep_going) alone.
void recordSettings(const Plan& plan, RunRecord* record);

// One step as the record keeps it, for the terminal as the step ends.
RecordStep recordStepOf(const Plan& plan, const RunResult& result, int step);

#endif
