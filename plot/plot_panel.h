// Laying out a plot over time: the palette every plot uses, panels with
// their value and time axes, curves drawn from column series, bands over a
// span of time and values, legend entries and labelled marks. Drawn with
// svg_writer.h, fed by plot_columns.h; used by the session viewer's plot
// and by any other program that plots values over time.
#ifndef ZOR3DOF_PLOT_PLOT_PANEL_H
#define ZOR3DOF_PLOT_PLOT_PANEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "plot_columns.h"

// The one palette.
constexpr const char* kInkColour = "#333333";
constexpr const char* kGridColour = "#eeeeee";
constexpr const char* kTravelEndColour = "#444444";
constexpr const char* kNoteColour = "#b2182b";
constexpr const char* kAxisColours[3] = {"#1f77b4", "#d62728", "#2ca02c"};
constexpr const char* kPoseColours[3] = {"#e7298a", "#1b9e77", "#7570b3"};  // pitch, roll, heave
constexpr const char* kRumbleIntensityColour = "#5e3c99";
constexpr const char* kRumbleFrequencyColour = "#e66101";
constexpr const char* kRumbleModeColour = "#888888";
constexpr const char* kCommandColour = "#7b3294";
constexpr const char* kParametersColour = "#e66101";
constexpr const char* kClampedColour = "#b2182b";
constexpr const char* kIgnoredColour = "#777777";
constexpr const char* kCloseColour = "#000000";
constexpr const char* kTargetMarkColour = "#1b7837";
constexpr const char* kRumbleMarkColour = "#5e3c99";
constexpr const char* kEffectColour = "#c51b7d";
constexpr const char* kPassColour = "#1a9850";
constexpr const char* kFailColour = "#d73027";
constexpr const char* kSpanColour = "#999999";

// A step of 1, 2 or 5 times a power of ten that cuts the range into about
// stepsWanted steps (at most the next such step up); 1 for a range not
// above zero.
double tickStep(double range, double stepsWanted);

// The columns a plot shows, first to last, over `width` pixels from `left`.
struct TimeView {
    TimeColumns columns;
    int first;
    int last;
    double left;
    double width;
};

// The view of every column with a value or a mark; all of them when none has.
TimeView timeViewOfUsed(const TimeColumns& columns, const std::vector<const ColumnSeries*>& series,
                        const std::vector<const ColumnMarks*>& marks, double left, double width);

double columnWidth(const TimeView& view);
double viewX(const TimeView& view, int column);               // the column's centre
double viewXOfTime(const TimeView& view, std::int64_t time);  // held to the view

// A panel's place and the values at its bottom and top.
struct Panel {
    double top;
    double height;
    double low;
    double high;
};

double panelY(const Panel& panel, double value);

// Ticks every `step` on the left (with grid lines) or on the right, each
// labelled with value * scale in `format`.
void valueAxis(std::string& svg, const TimeView& view, const Panel& panel, double step, const char* format, bool right,
               double scale = 1.0);
// Ticks in seconds under the panel, grid lines through it, and `title` under the ticks.
void timeAxis(std::string& svg, const TimeView& view, const Panel& panel, const std::string& title);
// The panel's name, turned, left of its value axis.
void panelName(std::string& svg, const Panel& panel, const std::string& name);

// A curve through the columns of the series, values held to the panel's
// range; a step curve holds each value until the next.
void seriesCurve(std::string& svg, const ColumnSeries& series, const TimeView& view, const Panel& panel, bool steps,
                 const std::string& attributes);

// A rectangle over [from, to] in time and [low, high] in value, held to the panel.
void timeBand(std::string& svg, const TimeView& view, const Panel& panel, std::int64_t from, std::int64_t to,
              double low, double high, const std::string& attributes);

// A short line drawn with `lineAttributes` and the label after it.
void legendEntry(std::string& svg, double x, double y, const std::string& label, const std::string& lineAttributes);

struct MarkStyle {
    const char* colour;
    bool labelFirst;  // its labels are placed before the others'
    bool rug;         // frequent: drawn as ticks along the panel's top, not across it
};

// A dashed line per run of one column, a shaded band per wider run (a tick
// or a strip along the top for a rug kind); labels in three rows above the
// panel, left out where they would overlap, and ending at their mark near
// `rightEdge`. styles[kind] for each run's kind.
void markRunsDraw(std::string& svg, const std::vector<MarkRun>& runs, const TimeView& view, const Panel& panel,
                  const MarkStyle* styles, double rightEdge);

#endif
