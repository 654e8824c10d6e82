// A run's reports, from its record: a JUnit XML file for CI servers and a
// self-contained HTML page with the step table and a plot of every reading.
#pragma once

#include <string>

#include "report_plot.h"
#include "run_record.h"

std::string junitReport(const RunRecord& record);
std::string htmlReport(const RunRecord& record, const ReportPlot& plot);
