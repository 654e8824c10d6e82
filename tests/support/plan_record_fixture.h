// A plan run's record made the way zor3dof-plan makes it, for tests that
// check what the record, its page and its JUnit file say about a run.
#pragma once

#include <chrono>

#include "plan_record.h"
#include "run_record.h"

inline RunRecord recordOf(const Plan& plan, const RunResult& result) {
    RunRecord record;
    record.runId = newRunId();
    record.program = {"zor3dof-plan", "1.0"};
    record.serial = "SN-1";
    record.station = "bench";
    record.startedUtc = recordUtcText(std::chrono::system_clock::now());
    record.endedUtc = record.startedUtc;
    recordRun(plan, result, &record);
    return record;
}
