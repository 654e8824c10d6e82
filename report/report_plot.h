// What a run's page plots besides its record: every reading thinned to the
// plot's columns, one curve per measure with where and how it is drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "plot_columns.h"

// The panels of the page's plot, in the order they are drawn.
enum class MeasurePanel { Strokes, Pose, Heave, Status, Modes, Fractions };

constexpr int kRunPlotColumns = 1080;

// Seconds since the driver started, on the plot's clock.
std::int64_t plotNanoseconds(double seconds);

struct PlotCurve {
    const char* key;  // the measure's, as the record names it ("axis1")
    const char* colour;
    MeasurePanel panel;
    bool held;  // drawn as steps: a value read now and then holds until the next
    bool read;  // read at least once in the run
    const ColumnSeries* series;
};

struct ReportPlot {
    bool started = false;  // anything was read
    TimeColumns columns = {};
    std::vector<PlotCurve> curves;  // every measure, in the order of their table
};
