/*
 * Draws one session of a trace as an SVG plot of strokes, pose and rumble over time. plotBegin
 * sets up a fixed number of time columns, plotFeed takes the lines one by one in the order of the
 * trace, and plotFinish lays out the panels; plotSession runs the three in that order. Each call
 * goes through the replay, and the platform states it leaves are sampled into curves held per
 * column, with the model's motion between calls filled in from a copy. The SessionPlot carries
 * everything shared: the replay, the columns, the curves, the marks and the column looked up last.
 * When a time falls outside the columns, they widen and everything sampled so far moves with them.
 */
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kinematics.h"
#include "plot_panel.h"
#include "svg_writer.h"

namespace {

constexpr int kColumns = 960;  // one per pixel of the time axis
constexpr double kLeft = 80.0;
// The width of the whole picture: the plot takes 80 to 1040, which leaves 80 on the right for the
// second value axis.
constexpr double kWidth = 1120.0;
constexpr double kTop = 50.0;
constexpr double kStrokeHeight = 260.0;
constexpr double kPoseHeight = 150.0;
constexpr double kHeaveHeight = 110.0;
constexpr double kRumbleHeight = 130.0;
constexpr double kPanelGap = 70.0;  // heading and mark labels above a panel, its time axis below the one before
// In nanoseconds, so 1 ms: a session of length 0 still gets a time axis with a span to divide into
// columns.
constexpr std::int64_t kShortestSpan = 1000000;
const char* const kAxisNames[kAxisCount] = {"1 front left", "2 front right", "3 rear centre"};
const char* const kPoseNames[3] = {"pitch (deg)", "roll (deg)", "heave (mm)"};

// Curves that lie on each other stay visible: strokes nest, widest below,
// and the dashes of the targets interleave.
const char* const kStrokeStyles[kAxisCount] = {"stroke-width=\"5\" opacity=\"0.45\"",
                                               "stroke-width=\"2.5\" opacity=\"0.8\"", "stroke-width=\"1.2\""};
const char* const kTargetStyles[kAxisCount] = {
    "stroke-width=\"1.5\" stroke-dasharray=\"6,12\" stroke-dashoffset=\"0\"",
    "stroke-width=\"1.5\" stroke-dasharray=\"6,12\" stroke-dashoffset=\"12\"",
    "stroke-width=\"1.5\" stroke-dasharray=\"6,12\" stroke-dashoffset=\"6\""};

// Looked up by a run's kind, so the rows must stand in the order of the plot's mark kinds.
const MarkStyle kMarkStyles[kPlotMarkKinds] = {
    {kCommandColour, true, false},     {kParametersColour, true, false}, {kClampedColour, false, false},
    {kIgnoredColour, true, false},     {kCloseColour, true, false},      {kTargetMarkColour, false, true},
    {kRumbleMarkColour, false, false}, {kEffectColour, true, false},
};
// Columns apart that still make one run: a stream of targets is one strip.
constexpr int kMarkGap = 3;
// The wider gap for the kinds whose style is a rug: two of their marks 10 columns apart are one
// run, where other kinds, held to kMarkGap, make two.
constexpr int kRugGap = 24;

std::string colourAttribute(const char* colour) { return std::string("stroke=\"") + colour + "\""; }

// The one platform whose settings feed the rumble curves. Platform numbers start at 1 and 0 asks
// for all: 3 gives index 2, and 0 falls back to index 0.
int rumblePlatform(const SessionPlot& plot) { return plot.options.platform > 0 ? plot.options.platform - 1 : 0; }

// The cached column holds its start but not its end, so a time on a border belongs to the later
// column. A negative column stands for an empty cache.
bool inLastColumn(const SessionPlot& plot, std::int64_t time) {
    const ColumnCache& last = plot.lastColumn;
    return last.column >= 0 && time >= last.start && time < last.end;
}

// Every series and mark moved onto wider columns that also hold the time.
void coverTime(SessionPlot& plot, std::int64_t time, bool exact) {
    // A cached column is one of the present columns, so its times are covered already and nothing
    // has to move.
    if (inLastColumn(plot, time)) return;
    TimeColumns wider = columnsCovering(plot.columns, time, exact);
    if (wider.left == plot.columns.left && wider.step == plot.columns.step) return;
    // One map serves curves and marks alike, which keeps a mark over the part of the curve it was
    // set on.
    std::vector<int> map = columnMap(plot.columns, wider);
    for (PlatformCurves& platform : plot.platforms) {
        for (ColumnSeries& series : platform.curves) seriesRemap(series, map, wider.count);
    }
    for (ColumnSeries& series : plot.rumble) seriesRemap(series, map, wider.count);
    // Column numbers mean other times now. Without this, a sample in a new column that happens to
    // have the old number would pass for a repeat and be skipped.
    for (PlatformCurves& platform : plot.platforms) platform.sampledColumn = -1;
    for (ColumnMarks& marks : plot.marks) {
        // Marks without cells have not been set up yet; addPlotMark does that at the first mark,
        // with the column count of that moment.
        if (!marks.cells.empty()) marksRemap(marks, map, wider.count);
    }
    plot.columns = wider;
    // The cached number and borders belong to the old columns.
    plot.lastColumn = ColumnCache();
    // Only a widening for a call's time counts here. An exact one, for the park after a close,
    // leaves the flag alone, so that viewOf can go on showing the full span.
    plot.widened = plot.widened || !exact;
}

// The time's column; 0 for a time outside the columns.
int columnOf(SessionPlot& plot, std::int64_t time) {
    if (inLastColumn(plot, time)) return plot.lastColumn.column;
    int column = 0;
    if (!timeColumn(plot.columns, time, &column)) return 0;
    plot.lastColumn = {column, columnStart(plot.columns, column), columnEnd(plot.columns, column)};
    return column;
}

// Compares bytes, so a NaN equals the same NaN and an unknown value that stays unknown counts as
// unchanged; with == it would differ every time. 0.0 and -0.0 do differ here, which costs no more
// than a repeated sample.
template <typename Value>
bool sameBits(const Value& a, const Value& b) {
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): floats and their arrays, no padding; bits on purpose
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Values that are the last ones again, in the same column, add nothing to
// their curves: a call that finds the platforms at rest, or the targets
// and the rumble where they were, leaves those curves as they are.
bool sameRumble(const PlatformState& a, const PlatformState& b) {
    return sameBits(a.settings.rumbleIntensity, b.settings.rumbleIntensity) &&
           sameBits(a.settings.rumbleFrequency, b.settings.rumbleFrequency) &&
           a.settings.rumbleMode == b.settings.rumbleMode;
}

// The pose of the strokes. Most calls find the actuators where the call
// before left them, and platforms driven alike have the same strokes.
const Pose& poseOf(SessionPlot& plot, int index, const double* strokes) {
    PlatformCurves& p = plot.platforms[index];
    // Compared by value, so the NaN strokes that plotBegin sets match nothing, and the first pose
    // is worked out rather than read from an unset one.
    if (std::equal(strokes, strokes + kAxisCount, p.poseStrokes)) return p.pose;
    std::copy(strokes, strokes + kAxisCount, p.poseStrokes);
    // Strokes and pose of a platform are updated together, so equal strokes mean that the other
    // platform's pose holds here too. Platforms not sampled yet still have NaN strokes and do not
    // match.
    for (int other = 0; other < plot.replay.platformCount; ++other) {
        const PlatformCurves& o = plot.platforms[other];
        if (other != index && std::equal(strokes, strokes + kAxisCount, o.poseStrokes)) {
            p.pose = o.pose;
            return p.pose;
        }
    }
    p.pose = poseFromStrokes(strokes);
    return p.pose;
}

// Adds a state to the curves of its column. Position, target and rumble are judged apart, so a
// call that changes just the target adds nothing to the stroke and pose curves. The first sample
// in a column is added in full even when nothing changed, because each column holds its own
// values.
void sample(SessionPlot& plot, int column, int index, const PlatformState& state) {
    PlatformCurves& p = plot.platforms[index];
    bool again = p.sampledColumn == column;
    // A reference, not a copy: the three comparisons must be done before p.sampled takes the new
    // state, or everything would look unchanged.
    const PlatformState& last = p.sampled;
    bool moved = !again || !sameBits(state.position, last.position);
    bool targeted = !again || !sameBits(state.target, last.target);
    // The rumble curves belong to the plot, not to a platform, so a single platform feeds them.
    bool rumbled = index == rumblePlatform(plot) && (!again || !sameRumble(state, last));
    p.sampledColumn = column;
    p.sampled = state;
    if (targeted) seriesAddEach(&p.curves[kCurveTarget0], state.target, kAxisCount, column);
    if (moved) {
        seriesAddEach(&p.curves[kCurvePosition0], state.position, kAxisCount, column);
        for (int axis = 0; axis < kAxisCount; ++axis) {
            // Keeps the last position known: a NaN read later does not wipe it out. strokePanel
            // writes it out as data-end.
            if (!std::isnan(state.position[axis])) p.endPosition[axis] = state.position[axis];
        }
    }
    if (moved && plot.replay.modelled) {
        const Pose& pose = poseOf(plot, index, state.position);
        // Written to three curves in a row from kCurvePitch on, so the order must be that of the
        // curve indices.
        const double values[] = {pose.pitchDeg, pose.rollDeg, pose.heaveMm};
        seriesAddEach(&p.curves[kCurvePitch], values, 3, column);
    }
    if (!rumbled) return;
    const PlatformSettings& set = state.settings;
    // In the order of the rumble curve indices. A mode below 0 means that the trace does not tell,
    // and NaN says so to the curve as it does for the two floats.
    const double rumble[kRumbleCurveCount] = {static_cast<double>(set.rumbleIntensity),
                                              static_cast<double>(set.rumbleFrequency),
                                              set.rumbleMode < 0 ? NAN : static_cast<double>(set.rumbleMode)};
    seriesAddEach(plot.rumble, rumble, kRumbleCurveCount, column);
}

bool anyMoving(const PlatformModel& model, int count) {
    for (int index = 0; index < count; ++index) {
        if (stateMoving(platformState(model.platforms[index]))) return true;
    }
    return false;
}

// The model from the latest time drawn, when a platform still moves there.
// What lies before that time is drawn already: a call back in time does
// not draw it twice.
bool movingModel(const SessionPlot& plot, PlatformModel* model) {
    const Replay& replay = plot.replay;
    const PlatformModel& last = replay.driver.model;
    // The cheap test on the replay's own model comes first, so a session at rest makes no copy.
    if (!replay.modelled || !replay.started || !anyMoving(last, replay.platformCount)) return false;
    replayModelAt(replay, std::max(last.lastUpdate, plot.latestTime), kEveryPlatform, model);
    // Asked again on the copy: a platform that moves at the model's last update may have come to
    // rest by the latest time drawn.
    return anyMoving(*model, replay.platformCount);
}

// The motion between the latest call and `until`, one sample per pixel
// column while a platform moves (every column up to and with `until` when
// asked), from a copy of the model so that the replay is not disturbed.
void sampleMotion(SessionPlot& plot, std::int64_t until, bool atUntil) {
    std::int64_t from = std::max(plot.replay.driver.model.lastUpdate, plot.latestTime);
    // The columns of the two calls get samples of their own, so without atUntil there must be a
    // column between them: from column 10 to 11 there is nothing to do, from 10 to 12 column 11 is
    // sampled. The time must be covered by the columns beforehand, since columnOf gives 0 for one
    // outside.
    if (until <= from || (!atUntil && columnOf(plot, until) <= columnOf(plot, from) + 1)) return;
    PlatformModel copy;
    if (!movingModel(plot, &copy)) return;
    int count = plot.replay.platformCount;
    int to = columnOf(plot, until);
    // Starts after the column the copy stands in and stops before that of `until`, which is
    // sampled by the call itself or, when asked, below.
    for (int column = columnOf(plot, copy.lastUpdate) + 1; column < to; ++column) {
        modelAdvance(copy, columnStart(plot.columns, column));
        for (int index = 0; index < count; ++index) sample(plot, column, index, platformState(copy.platforms[index]));
        // Once all platforms rest, the columns up to the next call get no samples. With atUntil
        // the loop goes on, so the curves reach the end.
        if (!anyMoving(copy, count) && !atUntil) return;
    }
    // The last sample is taken at the exact time rather than at its column's start, so the curves
    // end where the motion does.
    if (!atUntil) return;
    modelAdvance(copy, until);
    for (int index = 0; index < count; ++index) sample(plot, to, index, platformState(copy.platforms[index]));
}

// kMarkClose takes the default, and so would a kind added to MarkKind without a case here: it
// would be drawn as a close.
PlotMarkKind plotKind(MarkKind kind) {
    switch (kind) {
        case kMarkCommand: return kPlotCommand;
        case kMarkParameters: return kPlotParameters;
        case kMarkClamped: return kPlotClamped;
        case kMarkIgnored: return kPlotIgnored;
        default: return kPlotClose;
    }
}

// Slot 0 holds the marks for every platform, and slots 1 to kMaxPlatforms those of one. A mark
// with another id, or at a time outside the columns, is dropped without a word, so the columns
// must cover a call's time before it is played.
void addPlotMark(SessionPlot& plot, std::int64_t time, int platformId, int kind, std::string_view label) {
    int column = 0;
    if (platformId < 0 || platformId > kMaxPlatforms || !timeColumn(plot.columns, time, &column)) return;
    ColumnMarks& marks = plot.marks[platformId];
    if (marks.cells.empty()) marksReset(marks, kPlotMarkKinds, plot.columns.count);
    marksAdd(marks, column, kind, label);
}

std::string valueText(const TraceValue& value) {
    if (value.kind == TraceValue::Int) return std::to_string(value.i);
    return svgNumber(static_cast<double>(value.f), "%g");
}

// The mark of a call in a session without a model: its kind, and its
// label's first word; nullptr for a call that takes none.
const char* actionMark(EntryPoint entry, int* kind) {
    switch (entry) {
        case kEntry_updateMotion_ZOR3DOF: *kind = kPlotTarget; return "target";
        case kEntry_updateRumble_ZOR3DOF: *kind = kPlotRumble; return "rumble";
        case kEntry_playRumble_ZOR3DOF: *kind = kPlotEffect; return "effect";
        default: return nullptr;
    }
}

// A session without a motion model shows no targets or rumble it could
// trust, so each of those calls gets a mark of its own.
void markAction(SessionPlot& plot, const TraceRecord& call) {
    // Reads the replay's last entry point, so it must run after the call has been played. The
    // label is the word and then the arguments: a rumble call with 0.5 and 2 reads "rumble 0.5 2".
    int kind = 0;
    const char* what = actionMark(plot.replay.lastEntry, &kind);
    if (plot.replay.modelled || !plot.replay.started || what == nullptr) return;
    std::string label = what;
    for (const TraceValue& value : call.args) label += " " + valueText(value);
    addPlotMark(plot, call.nanoseconds, 0, kind, label);
}

void afterCall(SessionPlot& plot, const TraceRecord& call) {
    Replay& replay = plot.replay;
    // plotFeed has widened the columns for this call already, so its time has a column.
    int column = columnOf(plot, replay.now);
    // A call that reads no clock leaves the model behind its time. The
    // curves draw no status, so a model at the time is sampled as it is.
    bool current = replay.modelled && replay.started && replay.now <= replay.driver.model.lastUpdate;
    for (int index = 0; index < replay.platformCount; ++index) {
        sample(
            plot, column, index,
            current ? platformState(replay.driver.model.platforms[index]) : replayStateAt(replay, index, replay.now));
    }
    markAction(plot, call);
}

// After a close the platforms park: the plot follows them to the end.
void followMotionAfterClose(SessionPlot& plot) {
    PlatformModel start;
    // Leaves motionEnd at 0 when nothing moves after the close; plotFinish takes that 0 to mean
    // that there is no park to mention.
    if (!plot.replay.closed || !movingModel(plot, &start)) return;
    plot.motionEnd = replayMotionEnd(plot.replay);
    // Must come before the sampling, as a time past the columns would be taken for column 0.
    coverTime(plot, plot.motionEnd, true);
    sampleMotion(plot, plot.motionEnd, true);
}

std::string secondsText(std::int64_t nanoseconds) {
    return svgNumber(static_cast<double>(nanoseconds) / 1e9, "%.3f s");
}

// SVG paints later shapes over earlier ones, so the order here is the stacking: grid, travel ends,
// marks, targets, and the strokes on top.
void strokePanel(std::string& svg, const SessionPlot& plot, const TimeView& view, const Panel& panel, int index,
                 const ColumnMarks& marks) {
    const PlatformCurves& curves = plot.platforms[index];
    valueAxis(svg, view, panel, 0.25, "%g", false);
    valueAxis(svg, view, panel, 0.25, "%g mm", true, kStrokeMm);
    panelName(svg, panel, "stroke (0 to 1)");
    for (int end = 0; end <= 1; ++end) {
        double y = panelY(panel, end);
        svgLine(svg, view.left, y, view.left + view.width, y,
                std::string("class=\"travel-end\" data-stroke=\"") + (end ? "1" : "0") + "\" " +
                    colourAttribute(kTravelEndColour) + " stroke-width=\"1.5\"");
        // Both labels lie between the two lines: y grows downwards, so the one at 1 is set 12
        // below its line and the one at 0 is set 4 above.
        svgText(svg, view.left + view.width - 4, y + (end ? 12 : -4),
                end ? "travel end (extended)" : "travel end (retracted)",
                std::string("font-size=\"10\" fill=\"") + kTravelEndColour + "\" text-anchor=\"end\"");
    }
    // The runs are built once for each gap, and each pass keeps just the kinds that go by that
    // gap. A kind therefore comes in from one pass and is not drawn twice.
    std::vector<MarkRun> runs;
    for (int gap : {kMarkGap, kRugGap}) {
        for (MarkRun& run : markRuns(marks, gap)) {
            if (kMarkStyles[run.kind].rug == (gap == kRugGap)) runs.push_back(std::move(run));
        }
    }
    markRunsDraw(svg, runs, view, panel, kMarkStyles, kWidth);
    for (int axis = 0; axis < kAxisCount; ++axis) {
        std::string data = "data-axis=\"" + std::to_string(axis + 1) + "\" " + colourAttribute(kAxisColours[axis]);
        seriesCurve(svg, curves.curves[kCurveTarget0 + axis], view, panel, true,
                    "class=\"target\" " + data + " " + kTargetStyles[axis]);
    }
    for (int axis = 0; axis < kAxisCount; ++axis) {
        std::string end;
        traceAppendFloat(end, static_cast<float>(curves.endPosition[axis]));
        seriesCurve(svg, curves.curves[kCurvePosition0 + axis], view, panel, false,
                    "class=\"stroke\" data-axis=\"" + std::to_string(axis + 1) + "\" data-end=\"" + end + "\" " +
                        colourAttribute(kAxisColours[axis]) + " " + kStrokeStyles[axis]);
    }
    timeAxis(svg, view, panel, "time since the session began (s)");
}

// Degrees and millimetres each get a panel, a scale and grid lines of their
// own: on one grid a parked heave of -100 mm would read as -20 degrees.
void posePanel(std::string& svg, const SessionPlot& plot, const TimeView& view, const Panel& degrees, int index) {
    const PlatformCurves& curves = plot.platforms[index];
    valueAxis(svg, view, degrees, 10.0, "%g deg", false);
    panelName(svg, degrees, "angle (deg)");
    // In the order of the curves from kCurvePitch on and of kPoseColours, as one index goes
    // through all three.
    const char* classes[2] = {"pose-pitch", "pose-roll"};
    for (int curve = 0; curve < 2; ++curve) {
        seriesCurve(svg, curves.curves[kCurvePitch + curve], view, degrees, false,
                    std::string("class=\"") + classes[curve] + "\" " + colourAttribute(kPoseColours[curve]) +
                        " stroke-width=\"1.5\"");
    }
    timeAxis(svg, view, degrees, "time since the session began (s)");
}

void heavePanel(std::string& svg, const SessionPlot& plot, const TimeView& view, const Panel& millimetres, int index) {
    valueAxis(svg, view, millimetres, 50.0, "%g mm", false);
    panelName(svg, millimetres, "heave (mm)");
    seriesCurve(svg, plot.platforms[index].curves[kCurveHeave], view, millimetres, false,
                std::string("class=\"pose-heave\" ") + colourAttribute(kPoseColours[2]) + " stroke-width=\"1.5\"");
    timeAxis(svg, view, millimetres, "time since the session began (s)");
}

void rumblePanel(std::string& svg, const SessionPlot& plot, const TimeView& view, const Panel& panel) {
    valueAxis(svg, view, panel, 0.25, "%g", false);
    // The same rectangle with a scale of its own, 0 to 10: mode 5 is drawn at the height of an
    // intensity of 0.5 and is read off the right axis.
    Panel modes = {panel.top, panel.height, 0.0, 10.0};
    valueAxis(svg, view, modes, 2.0, "mode %g", true);
    panelName(svg, panel, "rumble (0 to 1)");
    seriesCurve(svg, plot.rumble[kCurveMode], view, modes, true,
                "class=\"rumble-mode\" " + colourAttribute(kRumbleModeColour) + " stroke-width=\"1.5\"");
    seriesCurve(svg, plot.rumble[kCurveFrequency], view, panel, true,
                "class=\"rumble-frequency\" " + colourAttribute(kRumbleFrequencyColour) + " stroke-width=\"1.5\"");
    seriesCurve(svg, plot.rumble[kCurveIntensity], view, panel, true,
                "class=\"rumble-intensity\" " + colourAttribute(kRumbleIntensityColour) + " stroke-width=\"1.5\"");
    timeAxis(svg, view, panel, "time since the session began (s)");
}

// The platform's own marks with those for every platform.
ColumnMarks marksOf(const SessionPlot& plot, int id) {
    // A copy, so that merging one platform's marks does not add them to the shared ones that the
    // next platform starts from.
    ColumnMarks marks = plot.marks[0];
    // Without any shared marks the copy has no cells, and the merge needs some to go into.
    if (marks.cells.empty()) marksReset(marks, kPlotMarkKinds, plot.columns.count);
    marksMerge(marks, plot.marks[id]);
    return marks;
}

// Must agree with the layout in platformBlock. Without a model it is 70 + 260 + 50 = 380; the pose
// and heave panels add 70 + 150 + 70 + 110 = 400, which makes 780.
double platformHeight(const SessionPlot& plot) {
    double height = kPanelGap + kStrokeHeight;
    if (plot.replay.modelled) height += kPanelGap + kPoseHeight + kPanelGap + kHeaveHeight;
    return height + 50;
}

void platformBlock(std::string& svg, const SessionPlot& plot, const TimeView& view, double top, int index) {
    bool modelled = plot.replay.modelled;
    svgGroupBegin(svg, "class=\"platform\" data-platform=\"" + std::to_string(index + 1) + "\"");
    svgText(svg, kLeft, top + 20,
            "Platform " + std::to_string(index + 1) +
                (modelled ? ": actuator strokes (solid) and targets (dashed)" : ": actuator strokes as last read"),
            "font-size=\"13\" font-weight=\"bold\"");
    for (int axis = 0; axis < kAxisCount; ++axis) {
        legendEntry(svg, kLeft + 470 + 150 * axis, top + 20, std::string("axis ") + kAxisNames[axis],
                    colourAttribute(kAxisColours[axis]) + " " + kStrokeStyles[axis]);
    }
    // The margin of 0.05 at both ends keeps the travel end lines at 0 and 1 off the panel's
    // border.
    Panel strokes = {top + kPanelGap, kStrokeHeight, -0.05, 1.05};
    strokePanel(svg, plot, view, strokes, index, marksOf(plot, index + 1));
    if (modelled) {
        double poseTop = strokes.top + kStrokeHeight + kPanelGap;
        svgText(svg, kLeft, poseTop - 12, "Pose from the strokes", "font-size=\"13\" font-weight=\"bold\"");
        for (int curve = 0; curve < 2; ++curve) {
            legendEntry(svg, kLeft + 190 + 130 * curve, poseTop - 12, kPoseNames[curve],
                        colourAttribute(kPoseColours[curve]) + " stroke-width=\"2\"");
        }
        posePanel(svg, plot, view, {poseTop, kPoseHeight, -25.0, 25.0}, index);
        double heaveTop = poseTop + kPoseHeight + kPanelGap;
        svgText(svg, kLeft, heaveTop - 12, "Heave from the strokes", "font-size=\"13\" font-weight=\"bold\"");
        legendEntry(svg, kLeft + 190, heaveTop - 12, kPoseNames[2],
                    colourAttribute(kPoseColours[2]) + " stroke-width=\"2\"");
        heavePanel(svg, plot, view, {heaveTop, kHeaveHeight, -125.0, 125.0}, index);
    }
    svgGroupEnd(svg);
}

void rumbleBlock(std::string& svg, const SessionPlot& plot, const TimeView& view, double top) {
    svgGroupBegin(svg, "class=\"rumble\"");
    double panelTop = top + kPanelGap;
    svgText(svg, kLeft, panelTop - 12, "Rumble (every platform)", "font-size=\"13\" font-weight=\"bold\"");
    legendEntry(svg, kLeft + 190, panelTop - 12, "intensity",
                colourAttribute(kRumbleIntensityColour) + " stroke-width=\"2\"");
    legendEntry(svg, kLeft + 290, panelTop - 12, "frequency",
                colourAttribute(kRumbleFrequencyColour) + " stroke-width=\"2\"");
    legendEntry(svg, kLeft + 395, panelTop - 12, "mode (right axis)",
                colourAttribute(kRumbleModeColour) + " stroke-width=\"2\"");
    rumblePanel(svg, plot, view, {panelTop, kRumbleHeight, 0.0, 1.0});
    svgGroupEnd(svg);
}

TimeView viewOf(const SessionPlot& plot, int first, int last) {
    // As long as the calls stay in the expected span, all of it is shown, including stretches in
    // which nothing happens.
    if (!plot.widened) return {plot.columns, 0, plot.columns.count - 1, kLeft, kColumns};
    // Times outside the expected span widened the columns: show those in use.
    std::vector<const ColumnSeries*> series;
    for (int index = first; index <= last; ++index) {
        for (const ColumnSeries& curve : plot.platforms[index].curves) series.push_back(&curve);
    }
    for (const ColumnSeries& curve : plot.rumble) series.push_back(&curve);
    std::vector<const ColumnMarks*> marks;
    // The marks of all platforms count, even when a single platform is drawn, whereas the curves
    // are those of the platforms asked for.
    for (const ColumnMarks& each : plot.marks) {
        if (!each.cells.empty()) marks.push_back(&each);
    }
    return timeViewOfUsed(plot.columns, series, marks, kLeft, kColumns);
}

}  // namespace

// Sets every part of the plot for a new session. The mark callback keeps a reference to the plot,
// so the plot must stay where it is, neither moved nor copied, for as long as calls are played.
void plotBegin(SessionPlot& plot, const TraceRecord& header, const PlotOptions& options) {
    plot.options = options;
    plot.header = header;
    // The replay's marks go into the columns as they come.
    plot.replay.takeMark = [&plot](const ReplayMark& mark) {
        addPlotMark(plot, mark.time, mark.platformId, plotKind(mark.kind), mark.label);
    };
    replayBegin(plot.replay, header);
    // The columns start at 0, the session's beginning: a session of 96 s gets about 0.1 s per
    // column.
    plot.columns = timeColumns(0, std::max(options.length, kShortestSpan), kColumns);
    plot.lastColumn = ColumnCache();
    for (PlatformCurves& platform : plot.platforms) {
        for (ColumnSeries& series : platform.curves) series.assign(kColumns, ColumnValues());
        for (double& end : platform.endPosition) end = NAN;
        for (double& stroke : platform.poseStrokes) stroke = NAN;
        // No column has this number, so the first sample is added in full.
        platform.sampledColumn = -1;
    }
    for (ColumnSeries& series : plot.rumble) series.assign(kColumns, ColumnValues());
    for (ColumnMarks& marks : plot.marks) marks = ColumnMarks();
    plot.lastTime = 0;
    // Below every possible time, so the first call's time replaces it, and until then sampleMotion
    // starts from the model's own time.
    plot.latestTime = INT64_MIN;
    plot.backwardsLine = 0;
    plot.motionEnd = 0;
    plot.widened = false;
}

// True for a played call and for a line that is no call; false, with the reason, for one left out,
// after which feeding can go on. The record and the error text live in the plot and are
// overwritten by each line.
bool plotFeed(SessionPlot& plot, const std::string& line, std::size_t lineNumber, std::string* problem) {
    TraceRecord& record = plot.record;
    std::string& error = plot.error;
    bool parsed = parseTraceLine(line, &record, &error);
    if (parsed && record.kind != TraceRecord::Call) return true;
    if (parsed) {
        // Has to come before the call is played: its marks arrive during the play, and addPlotMark
        // drops those outside the columns.
        coverTime(plot, record.nanoseconds, false);
        // Also before the play: the motion up to this time follows from the model as the calls
        // before left it, and this call may change its targets.
        sampleMotion(plot, record.nanoseconds, false);
    }
    if (!parsed || !replayCall(plot.replay, record, lineNumber, &error)) {
        *problem = "line " + std::to_string(lineNumber) + ": " + error;
        return false;
    }
    // The first call has no call before it to compare with. Only the first step back is kept, for
    // the note under the title.
    if (plot.replay.calls > 1 && record.nanoseconds < plot.lastTime && plot.backwardsLine == 0) {
        plot.backwardsLine = lineNumber;
    }
    plot.lastTime = record.nanoseconds;
    // Unlike lastTime, this does not go back: after calls at 5, 3 and 4 s lastTime is 4 s and
    // latestTime 5 s, and motion is drawn from 5 s on.
    plot.latestTime = std::max(plot.latestTime, record.nanoseconds);
    afterCall(plot, record);
    return true;
}

// Draws the picture from what was fed. On failure *out is left alone. The park after a close is
// sampled first, since it may still widen the columns that the view is made from.
bool plotFinish(SessionPlot& plot, std::string* out, std::string* error) {
    const Replay& replay = plot.replay;
    int requested = plot.options.platform;
    if (requested > replay.platformCount) {
        *error = "the session has " + std::to_string(replay.platformCount) + " platforms: there is no platform " +
                 std::to_string(requested);
        return false;
    }
    followMotionAfterClose(plot);
    int first = requested > 0 ? requested - 1 : 0;
    int last = requested > 0 ? requested - 1 : replay.platformCount - 1;
    // Without platforms, last is -1 and this is 0: the picture then has just its title and the
    // rumble panel.
    int shown = std::max(0, last - first + 1);
    TimeView view = viewOf(plot, first, std::max(first, last));
    // Two platforms with a model give 50 + 2 * 780 + 70 + 130 + 60 = 1870.
    double height = kTop + platformHeight(plot) * shown + kPanelGap + kRumbleHeight + 60;
    std::string svg;
    svgBegin(svg, kWidth, height);
    // Without calls latestTime is still INT64_MIN, so the length shown is the expected one alone;
    // otherwise it is the later of the two.
    svgText(svg, kLeft, 24,
            plot.options.title + " - session " + std::to_string(plot.options.sessionNumber) + ", " +
                plot.header.source + ", started " + plot.header.started + ", " +
                secondsText(replay.calls == 0 ? plot.options.length : std::max(plot.options.length, plot.latestTime)) +
                ", " + std::to_string(replay.calls) + " calls",
            "font-size=\"14\" font-weight=\"bold\"");
    std::string note;
    if (!replay.modelled) note = "no motion model for this source: the curves are the recorded results, as last read";
    if (plot.backwardsLine != 0) {
        note += (note.empty() ? "" : "; ") + std::string("times go back at line ") + std::to_string(plot.backwardsLine);
    }
    if (plot.motionEnd != 0) note += (note.empty() ? "" : "; ") + std::string("after the close: the park to its end");
    if (!note.empty()) svgText(svg, kLeft, 40, note, std::string("font-size=\"11\" fill=\"") + kNoteColour + "\"");
    for (int index = first; index <= last; ++index) {
        platformBlock(svg, plot, view, kTop + platformHeight(plot) * (index - first), index);
    }
    rumbleBlock(svg, plot, view, kTop + platformHeight(plot) * shown);
    svgEnd(svg);
    *out = std::move(svg);
    return true;
}

// Lines that cannot be played do not stop the plot: they are counted, and keepSkippedLine decides
// which reasons are kept. False comes from plotFinish alone, when the session lacks the platform
// asked for. request.session must point to a session.
bool plotSession(const PlotRequest& request, std::string* svg, PlotProblems* problems, std::string* error) {
    const SessionSpan& session = *request.session;
    PlotOptions options;
    options.sessionNumber = request.sessionNumber;
    options.platform = request.platform;
    options.title = request.title;
    options.length = session.length;
    SessionPlot plot;
    plotBegin(plot, session.header, options);
    std::string line;
    std::size_t number = 0;
    std::string problem;
    while (request.lines(&line, &number)) {
        if (plotFeed(plot, line, number, &problem)) continue;
        if (keepSkippedLine(&problems->count, &problem)) problems->first.push_back(problem);
    }
    return plotFinish(plot, svg, error);
}
