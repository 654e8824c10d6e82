/*
 * Folds each reading into time columns per measure. A reading beyond the last column first widens
 * the columns and regroups what was kept. The report plot holds pointers into the same series
 * rather than copies, so the RunPlot must outlive it and stay where it is.
 */
#include "plan_plot.h"

#include <algorithm>
#include <cmath>

void runPlotAdd(RunPlot& plot, double seconds, const bool* read, const double* values) {
    std::int64_t time = plotNanoseconds(seconds);
    if (!plot.started) {
        // A first span of a second, doubled as often as the run outlasts it.
        plot.columns = timeColumns(0, 1000000000, kRunPlotColumns);
        for (ColumnSeries& series : plot.series) series.assign(kRunPlotColumns, ColumnValues());
        plot.started = true;
    }
    int column = 0;
    if (!timeColumn(plot.columns, time, &column)) {
        // All curves share one set of columns, so every series is regrouped, even one not read
        // this time; a series left behind would sit at the wrong times.
        TimeColumns wider = columnsCovering(plot.columns, time, false);
        std::vector<int> map = columnMap(plot.columns, wider);
        for (ColumnSeries& series : plot.series) seriesRemap(series, map, wider.count);
        plot.columns = wider;
        if (!timeColumn(plot.columns, time, &column)) return;
    }
    for (int m = 0; m < kMeasureCount; ++m) {
        if (!read[m]) continue;
        plot.read[m] = true;
        seriesAdd(plot.series[m], column, values[m]);
    }
}

ReportPlot reportPlotOf(const RunPlot& plot) {
    ReportPlot report;
    report.started = plot.started;
    report.columns = plot.columns;
    for (int m = 0; m < kMeasureCount; ++m) {
        const MeasureRow& row = kMeasures[m];
        // A value read now and then is held until the next reading.
        bool held = row.integer || !row.everyReading;
        report.curves.push_back({row.key, row.colour, row.panel, held, plot.read[m], &plot.series[m]});
    }
    return report;
}
