// The plot of one session as an SVG picture: per platform, the actuator
// strokes and their targets over time between the travel ends, with
// labelled marks, and for a simulator session the pose they give; under
// them one rumble panel. It is fed one trace line at a time, so its memory
// follows the picture (plot_columns.h) and not the trace.
#ifndef ZOR3DOF_VIEW_SVG_PLOT_H
#define ZOR3DOF_VIEW_SVG_PLOT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kinematics.h"
#include "plot_columns.h"
#include "replay.h"
#include "trace_format.h"
#include "trace_input.h"

struct PlotOptions {
    int sessionNumber = 1;
    int platform = 0;         // 1 to 8, or 0 for every platform of the session
    std::string title;        // the trace's name, shown on top
    std::int64_t length = 0;  // the time of the session's last line, when known: the columns are fitted to it
};

// Curves, series indexes of PlatformCurves::curves.
enum PlotCurve {
    kCurvePosition0,
    kCurveTarget0 = kCurvePosition0 + kAxisCount,
    kCurvePitch = kCurveTarget0 + kAxisCount,
    kCurveRoll,
    kCurveHeave,
    kPlatformCurveCount,
};

enum PlotRumbleCurve { kCurveIntensity, kCurveFrequency, kCurveMode, kRumbleCurveCount };

// Marks as the plot draws them: the replay's kinds, then the actions only a
// session without a motion model marks.
enum PlotMarkKind {
    kPlotCommand,
    kPlotParameters,
    kPlotClamped,
    kPlotIgnored,
    kPlotClose,
    kPlotTarget,
    kPlotRumble,
    kPlotEffect,
    kPlotMarkKinds,
};

struct PlatformCurves {
    ColumnSeries curves[kPlatformCurveCount];
    double endPosition[kAxisCount];
    double poseStrokes[kAxisCount];  // the strokes `pose` was found from
    Pose pose;
    int sampledColumn;      // of the last sample, -1 for none since the columns changed
    PlatformState sampled;  // the last sample: the same again in its column changes nothing
};

// The column of the last time placed, and the times it spans: the next
// call most likely falls in it too, and is placed without a division.
struct ColumnCache {
    int column = -1;  // -1: none since the columns changed
    std::int64_t start = 0;
    std::int64_t end = 0;  // past the column
};

// Owned by the caller, filled by plotBegin and plotFeed; not to be copied
// once begun (the replay points into it).
struct SessionPlot {
    PlotOptions options;
    TraceRecord header;
    Replay replay;
    TimeColumns columns;
    ColumnCache lastColumn;
    PlatformCurves platforms[kMaxPlatforms];
    ColumnSeries rumble[kRumbleCurveCount];
    ColumnMarks marks[kMaxPlatforms + 1];  // [0]: marks for every platform
    std::int64_t lastTime = 0;             // of the last call
    std::int64_t latestTime = 0;           // the latest time of any call
    std::size_t backwardsLine = 0;         // the first call earlier than the one before, 0 for none
    std::int64_t motionEnd = 0;            // where the motion after a close ends, 0 when it does not go on
    bool widened = false;                  // a time outside the expected span widened the columns
    TraceRecord record;                    // the line being fed, kept to reuse its memory
    std::string error;
};

void plotBegin(SessionPlot& plot, const TraceRecord& header, const PlotOptions& options);

// One line of the session (a header line is not one). False, with
// "line N: reason", when it does not parse or does not fit its entry point:
// it is then left out.
bool plotFeed(SessionPlot& plot, const std::string& line, std::size_t lineNumber, std::string* problem);

// The picture as text. False with the reason when the session has no
// platform of the number asked for.
bool plotFinish(SessionPlot& plot, std::string* svg, std::string* error);

struct PlotRequest {
    SessionLines lines;  // the session's lines after its header, read once
    const SessionSpan* session;
    int sessionNumber;
    int platform;       // 1 to 8, or 0 for every platform of the session
    std::string title;  // the trace's name, shown on top
};

// Lines a plot left out: the first few as "line N: reason" (as
// keepSkippedLine keeps them), and how many in all.
struct PlotProblems {
    std::vector<std::string> first;
    std::uint64_t count = 0;
};

// A session whose lines come from a line source, fed line by line; lines left out go to *problems.
bool plotSession(const PlotRequest& request, std::string* svg, PlotProblems* problems, std::string* error);

#endif
