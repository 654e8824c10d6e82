// The files a run writes: checked before the first driver call, so that a
// run is never made whose reports cannot be kept, and each written beside
// its final name and renamed into place.
#ifndef ZOR3DOF_PLAN_OUTPUT_H
#define ZOR3DOF_PLAN_OUTPUT_H

#include <string>
#include <vector>

#include "report_plot.h"
#include "run_record.h"

struct PlanOutputs {
    std::string junit;
    std::string html;
    std::string record;
};

// False with the reason when an output cannot be written: its folder does
// not exist or takes no new file, it is not a regular file, two outputs are
// one file, or an output is one of the inputs.
bool checkOutputs(const PlanOutputs& outputs, const std::vector<std::string>& inputs, std::string* error);

// Writes every output asked for; false (each reason on standard error) when
// one could not be written. *recordWritten (when given): the run record
// was asked for and is written.
bool writeOutputs(const PlanOutputs& outputs, const RunRecord& record, const ReportPlot& plot,
                  bool* recordWritten = nullptr);

#endif
