// Every reading of a run, thinned to the columns of the report's plot as
// they come: each column keeps the first, lowest, highest and last value of
// every measure, and the columns widen as the run goes on, so that a run of
// hours costs the memory of a picture and not of its readings.
#ifndef ZOR3DOF_PLAN_PLOT_H
#define ZOR3DOF_PLAN_PLOT_H

#include <cstdint>

#include "plan_measures.h"
#include "plot_columns.h"
#include "report_plot.h"

struct RunPlot {
    bool started = false;
    TimeColumns columns = {};
    ColumnSeries series[kMeasureCount];
    bool read[kMeasureCount] = {};
};

// Adds the values marked read at the time, widening the columns to cover it.
void runPlotAdd(RunPlot& plot, double seconds, const bool* read, const double* values);

// The plot as the page draws it: a curve per measure, each with its colour
// and panel, pointing into the run's plot.
ReportPlot reportPlotOf(const RunPlot& plot);

#endif
