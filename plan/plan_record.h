// The run record of one run (docs/record.md): everything the run did and
// measured, for the results database.
#ifndef ZOR3DOF_PLAN_RECORD_H
#define ZOR3DOF_PLAN_RECORD_H

#include <string>

#include "plan_report.h"
#include "run_record.h"

RunRecord runRecordOf(const Plan& plan, const RunResult& result, const ReportContext& context);
std::string runRecordText(const Plan& plan, const RunResult& result, const ReportContext& context);

#endif
