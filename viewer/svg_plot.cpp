#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "session_play.h"

namespace {

constexpr int kColumns = 960;          // one per pixel of the time axis
constexpr double kLeft = 80.0;
constexpr double kWidth = 1120.0;
constexpr double kStrokeHeight = 260.0;
constexpr double kRumbleHeight = 130.0;
constexpr double kPlatformHeight = 560.0;
constexpr double kTop = 50.0;
const char* const kAxisColours[kAxisCount] = {"#1f77b4", "#d62728", "#2ca02c"};
const char* const kAxisNames[kAxisCount] = {"1 front left", "2 front right", "3 rear centre"};

// One pixel column of a curve: its first, lowest, highest and last value.
struct Column {
    bool used = false;
    float first, low, high, last;
};

using Series = std::vector<Column>;

void addSample(Series& series, int column, double value) {
    if (std::isnan(value)) return;
    Column& c = series[static_cast<std::size_t>(column)];
    float v = static_cast<float>(value);
    if (!c.used) {
        c = {true, v, v, v, v};
        return;
    }
    c.low = std::min(c.low, v);
    c.high = std::max(c.high, v);
    c.last = v;
}

enum Curve { kPosition0, kTarget0 = kPosition0 + kAxisCount, kIntensity = kTarget0 + kAxisCount, kFrequency, kMode, kCurveCount };

struct PlatformCurves {
    Series curves[kCurveCount];
    double endPosition[kAxisCount];
};

struct Plot {
    std::int64_t span;  // nanoseconds the time axis covers
    int first;          // platform indexes shown
    int last;
    std::vector<PlatformCurves> platforms;
};

int columnOf(const Plot& plot, std::int64_t time) {
    if (time <= 0) return 0;
    long double at = static_cast<long double>(time) * kColumns / static_cast<long double>(plot.span);
    return std::min(kColumns - 1, static_cast<int>(at));
}

std::int64_t timeOfColumn(const Plot& plot, int column) {
    return static_cast<std::int64_t>(static_cast<long double>(plot.span) * column / kColumns);
}

void sample(Plot& plot, int column, int index, const PlatformState& state) {
    PlatformCurves& p = plot.platforms[static_cast<std::size_t>(index - plot.first)];
    for (int axis = 0; axis < kAxisCount; ++axis) {
        addSample(p.curves[kPosition0 + axis], column, state.position[axis]);
        addSample(p.curves[kTarget0 + axis], column, state.target[axis]);
        if (!std::isnan(state.position[axis])) p.endPosition[axis] = state.position[axis];
    }
    addSample(p.curves[kIntensity], column, static_cast<double>(state.rumbleIntensity));
    addSample(p.curves[kFrequency], column, static_cast<double>(state.rumbleFrequency));
    addSample(p.curves[kMode], column, state.rumbleMode < 0 ? NAN : static_cast<double>(state.rumbleMode));
}

// The motion between two calls, one sample per pixel column it crosses, from
// a copy of the model so that the replay itself is not disturbed.
void sampleGap(Plot& plot, const Replay& replay, std::int64_t until) {
    if (!replay.modelled || !replay.started || replay.closed) return;
    int from = columnOf(plot, replay.now) + 1;
    int to = columnOf(plot, until);
    if (from >= to) return;
    bool moving = false;
    for (int index = plot.first; index <= plot.last; ++index) {
        moving = moving || stateMoving(replayState(replay, index));
    }
    if (!moving) return;
    PlatformModel copy = replay.model;
    for (int column = from; column < to && moving; ++column) {
        modelAdvance(copy, timeOfColumn(plot, column));
        moving = false;
        for (int index = plot.first; index <= plot.last; ++index) {
            PlatformState state = platformState(copy.platforms[index]);
            sample(plot, column, index, state);
            moving = moving || stateMoving(state);
        }
    }
}

// Text for XML: markup characters escaped, bytes outside printable ASCII
// shown as '?', so the file is well-formed whatever a path holds.
std::string xmlText(const std::string& text) {
    std::string out;
    for (char byte : text) {
        unsigned char b = static_cast<unsigned char>(byte);
        if (byte == '&') out += "&amp;";
        else if (byte == '<') out += "&lt;";
        else if (byte == '>') out += "&gt;";
        else if (byte == '"') out += "&quot;";
        else if (b < 0x20 || b >= 0x7F) out += '?';
        else out += byte;
    }
    return out;
}

std::string number(double value, const char* format = "%.1f") {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A step of 1, 2 or 5 times a power of ten giving at most about ten ticks.
double tickStep(double range) {
    double raw = range / 8.0;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= raw) return factor * power;
    }
    return 10.0 * power;
}

struct Panel {
    double top;
    double height;
    double low;   // value at the bottom
    double high;  // value at the top
};

double xOfColumn(int column) { return kLeft + column + 0.5; }
double yOf(const Panel& panel, double value) {
    return panel.top + (panel.high - value) / (panel.high - panel.low) * panel.height;
}

void line(std::string& svg, double x1, double y1, double x2, double y2, const char* style) {
    svg += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" +
           number(y2) + "\" " + style + "/>\n";
}

void text(std::string& svg, double x, double y, const std::string& content, const char* style) {
    svg += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" " + style + ">" + xmlText(content) + "</text>\n";
}

// A curve through its columns; a step curve holds its value until the next change.
void polyline(std::string& svg, const Series& series, const Panel& panel, bool steps, const std::string& attributes) {
    std::string points;
    bool any = false;
    float held = 0.0f;
    auto add = [&](int column, float value) {
        // Values beyond the panel's range (a rumble out of [0,1]) stay on its edge.
        double shown = std::min(panel.high, std::max(panel.low, static_cast<double>(value)));
        points += number(xOfColumn(column)) + "," + number(yOf(panel, shown), "%.2f") + " ";
    };
    for (int column = 0; column < kColumns; ++column) {
        const Column& c = series[static_cast<std::size_t>(column)];
        if (!c.used) continue;
        if (steps && any && held != c.first) add(column, held);
        add(column, c.first);
        if (c.low != c.first && c.low != c.last) add(column, c.low);
        if (c.high != c.first && c.high != c.last && c.high != c.low) add(column, c.high);
        if (c.last != c.first) add(column, c.last);
        held = c.last;
        any = true;
    }
    if (!any) return;
    if (steps) add(kColumns - 1, held);
    points.pop_back();
    svg += "<polyline fill=\"none\" " + attributes + " points=\"" + points + "\"/>\n";
}

void timeAxis(std::string& svg, const Plot& plot, const Panel& panel) {
    double seconds = static_cast<double>(plot.span) / 1e9;
    double step = tickStep(seconds);
    double bottom = panel.top + panel.height;
    line(svg, kLeft, bottom, kLeft + kColumns, bottom, "stroke=\"#333\"");
    for (double t = 0.0; t <= seconds * 1.0000001; t += step) {
        double x = kLeft + t / seconds * kColumns;
        line(svg, x, bottom, x, bottom + 5, "stroke=\"#333\"");
        line(svg, x, panel.top, x, bottom, "stroke=\"#eee\"");
        text(svg, x, bottom + 17, number(t, "%g"), "font-size=\"11\" text-anchor=\"middle\"");
    }
    text(svg, kLeft + kColumns / 2.0, bottom + 32, "time since the session began (s)",
         "font-size=\"11\" text-anchor=\"middle\"");
}

void valueAxis(std::string& svg, const Panel& panel, double step, const char* format, bool right,
               double scale = 1.0) {
    double x = right ? kLeft + kColumns : kLeft;
    line(svg, x, panel.top, x, panel.top + panel.height, "stroke=\"#333\"");
    for (double v = std::ceil(panel.low / step) * step; v <= panel.high + 1e-9; v += step) {
        double y = yOf(panel, v);
        line(svg, right ? x : x - 5, y, right ? x + 5 : x, y, "stroke=\"#333\"");
        if (!right) line(svg, kLeft, y, kLeft + kColumns, y, "stroke=\"#eee\"");
        double shown = std::fabs(v) < 1e-9 ? 0.0 : v * scale;  // no "-0"
        text(svg, right ? x + 8 : x - 8, y + 4, number(shown, format),
             right ? "font-size=\"11\"" : "font-size=\"11\" text-anchor=\"end\"");
    }
}

const char* markColour(MarkKind kind) {
    switch (kind) {
        case kMarkCommand: return "#7b3294";
        case kMarkParameters: return "#e66101";
        case kMarkClamped: return "#b2182b";
        case kMarkIgnored: return "#777777";
        default: return "#000000";
    }
}

// A run of marks of one kind and label that lie close together.
struct MarkRun {
    MarkKind kind;
    std::string label;
    int firstColumn;
    int lastColumn;
    std::size_t count;
};

// Marks of the platform, those of a kind and label within a few pixels of
// each other merged into one run.
std::vector<MarkRun> markRuns(const Plot& plot, const std::vector<ReplayMark>& all, int id) {
    std::vector<MarkRun> runs;
    std::vector<std::size_t> open;  // the latest run of each kind and label
    for (const ReplayMark& mark : all) {
        if (mark.platformId != 0 && mark.platformId != id) continue;
        int column = columnOf(plot, mark.time);
        bool merged = false;
        for (std::size_t at : open) {
            MarkRun& run = runs[at];
            if (run.kind == mark.kind && run.label == mark.label && column - run.lastColumn <= 3) {
                run.lastColumn = column;
                ++run.count;
                merged = true;
                break;
            }
        }
        if (merged) continue;
        open.erase(std::remove_if(open.begin(), open.end(),
                                  [&](std::size_t at) { return runs[at].kind == mark.kind && runs[at].label == mark.label; }),
                   open.end());
        open.push_back(runs.size());
        runs.push_back({mark.kind, mark.label, column, column, 1});
    }
    return runs;
}

bool labelFirst(MarkKind kind) { return kind == kMarkCommand || kind == kMarkParameters || kind == kMarkClose; }

// A dashed line per mark, a shaded band per run of them; labels go in three
// rows above the panel, commands and parameters before clamped and ignored
// targets, and are left out where they would overlap.
void marks(std::string& svg, const Plot& plot, const Panel& panel, const std::vector<ReplayMark>& all, int id) {
    std::vector<MarkRun> runs = markRuns(plot, all, id);
    for (const MarkRun& run : runs) {
        double x = xOfColumn(run.firstColumn);
        std::string colour = markColour(run.kind);
        if (run.lastColumn == run.firstColumn) {
            line(svg, x, panel.top, x, panel.top + panel.height,
                 ("class=\"mark\" stroke=\"" + colour + "\" stroke-dasharray=\"3,3\"").c_str());
        } else {
            svg += "<rect class=\"mark\" x=\"" + number(x - 0.5) + "\" y=\"" + number(panel.top) + "\" width=\"" +
                   number(run.lastColumn - run.firstColumn + 1.0) + "\" height=\"" + number(panel.height) +
                   "\" fill=\"" + colour + "\" opacity=\"0.15\"/>\n";
        }
    }
    std::vector<std::pair<double, double>> taken[3];  // label extents in each row
    for (bool first : {true, false}) {
        for (const MarkRun& run : runs) {
            if (labelFirst(run.kind) != first) continue;
            std::string label = run.count > 1 ? run.label + " (" + std::to_string(run.count) + ")" : run.label;
            double width = 5.5 * static_cast<double>(label.size()) + 6.0;
            double x = xOfColumn(run.firstColumn);
            // Near the right edge the label ends at its mark.
            double from = x + width > kWidth - 4 ? x - width : x;
            for (int row = 0; row < 3; ++row) {
                bool free = true;
                for (const auto& extent : taken[row]) free = free && (from + width <= extent.first || from >= extent.second);
                if (!free) continue;
                text(svg, from + 2, panel.top - 4 - 12.0 * (2 - row), label,
                     ("font-size=\"10\" fill=\"" + std::string(markColour(run.kind)) + "\"").c_str());
                taken[row].emplace_back(from, from + width);
                break;
            }
        }
    }
}

void legend(std::string& svg, double x, double y, const char* colour, const std::string& label, bool dashed) {
    std::string style = std::string("stroke=\"") + colour + "\" stroke-width=\"2\"" +
                        (dashed ? " stroke-dasharray=\"6,3\"" : "");
    line(svg, x, y - 4, x + 22, y - 4, style.c_str());
    text(svg, x + 26, y, label, "font-size=\"11\"");
}

void strokePanel(std::string& svg, const Plot& plot, const PlatformCurves& curves, const Panel& panel, int id,
                 const std::vector<ReplayMark>& all) {
    valueAxis(svg, panel, 0.25, "%g", false);
    valueAxis(svg, panel, 0.25, "%g mm", true, kStrokeMm);
    text(svg, 18, panel.top + panel.height / 2, "stroke (0 to 1)",
         ("font-size=\"11\" text-anchor=\"middle\" transform=\"rotate(-90 18 " + number(panel.top + panel.height / 2) +
          ")\"").c_str());
    for (int end = 0; end <= 1; ++end) {
        double y = yOf(panel, end);
        std::string style = std::string("class=\"travel-end\" data-stroke=\"") + (end ? "1" : "0") +
                            "\" stroke=\"#444\" stroke-width=\"1.5\"";
        line(svg, kLeft, y, kLeft + kColumns, y, style.c_str());
        text(svg, kLeft + kColumns - 4, y + (end ? -4 : 12), end ? "travel end (extended)" : "travel end (retracted)",
             "font-size=\"10\" fill=\"#444\" text-anchor=\"end\"");
    }
    marks(svg, plot, panel, all, id);
    for (int axis = 0; axis < kAxisCount; ++axis) {
        std::string colour = std::string("stroke=\"") + kAxisColours[axis] + "\"";
        polyline(svg, curves.curves[kTarget0 + axis], panel, true,
                 "class=\"target\" data-axis=\"" + std::to_string(axis + 1) + "\" " + colour +
                     " stroke-width=\"1\" stroke-dasharray=\"6,3\" opacity=\"0.8\"");
        std::string end;
        traceAppendFloat(end, static_cast<float>(curves.endPosition[axis]));
        polyline(svg, curves.curves[kPosition0 + axis], panel, false,
                 "class=\"stroke\" data-axis=\"" + std::to_string(axis + 1) + "\" data-end=\"" + end + "\" " + colour +
                     " stroke-width=\"1.5\"");
    }
    timeAxis(svg, plot, panel);
}

void rumblePanel(std::string& svg, const Plot& plot, const PlatformCurves& curves, const Panel& panel) {
    valueAxis(svg, panel, 0.25, "%g", false);
    Panel modes = {panel.top, panel.height, 0.0, 10.0};
    valueAxis(svg, modes, 2.0, "mode %g", true);
    text(svg, 18, panel.top + panel.height / 2, "rumble (0 to 1)",
         ("font-size=\"11\" text-anchor=\"middle\" transform=\"rotate(-90 18 " + number(panel.top + panel.height / 2) +
          ")\"").c_str());
    polyline(svg, curves.curves[kMode], modes, true, "class=\"rumble-mode\" stroke=\"#888\" stroke-width=\"1.5\"");
    polyline(svg, curves.curves[kFrequency], panel, true, "class=\"rumble-frequency\" stroke=\"#e66101\" stroke-width=\"1.5\"");
    polyline(svg, curves.curves[kIntensity], panel, true, "class=\"rumble-intensity\" stroke=\"#5e3c99\" stroke-width=\"1.5\"");
    timeAxis(svg, plot, panel);
}

std::string secondsText(std::int64_t nanoseconds) { return number(static_cast<double>(nanoseconds) / 1e9, "%.3f s"); }

}  // namespace

bool plotSession(const PlotRequest& request, std::string* out, std::vector<std::string>* problems,
                 std::string* error) {
    const SessionSpan& session = *request.session;
    Plot plot;
    plot.span = std::max<std::int64_t>(session.length, 1000000);
    Replay replay;
    std::vector<ReplayMark> allMarks;
    replay.marks = &allMarks;
    // The platforms are known once the start is played; curves for all eight
    // cost little and the unused ones are never drawn.
    plot.first = 0;
    plot.last = kMaxPlatforms - 1;
    plot.platforms.resize(kMaxPlatforms);
    for (PlatformCurves& p : plot.platforms) {
        for (Series& series : p.curves) series.resize(kColumns);
        for (double& end : p.endPosition) end = NAN;
    }
    playSession(request.lines, session.header, replay, problems,
                [&](const TraceRecord& record) { sampleGap(plot, replay, record.nanoseconds); },
                [&]() {
                    // A call that reads no clock leaves the model behind its time.
                    int column = columnOf(plot, replay.now);
                    for (int index = 0; index < replay.platformCount; ++index) {
                        sample(plot, column, index, replayStateAt(replay, index, replay.now));
                    }
                });
    if (request.platform > replay.platformCount) {
        *error = "the session has " + std::to_string(replay.platformCount) + " platforms: there is no platform " +
                 std::to_string(request.platform);
        return false;
    }
    int first = request.platform > 0 ? request.platform - 1 : 0;
    int last = request.platform > 0 ? request.platform - 1 : replay.platformCount - 1;
    int shown = std::max(0, last - first + 1);
    double height = kTop + kPlatformHeight * shown + 20;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      number(kWidth, "%.0f") + "\" height=\"" + number(height, "%.0f") + "\" viewBox=\"0 0 " +
                      number(kWidth, "%.0f") + " " + number(height, "%.0f") +
                      "\" font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    text(svg, kLeft, 24,
         request.title + " - session " + std::to_string(request.sessionNumber) + ", " + session.header.source +
             ", started " + session.header.started + ", " + secondsText(session.length) + ", " +
             std::to_string(replay.calls) + " calls",
         "font-size=\"14\" font-weight=\"bold\"");
    if (!replay.modelled) {
        text(svg, kLeft, 40, "no motion model for this source: the curves are the recorded results",
             "font-size=\"11\" fill=\"#b2182b\"");
    }
    for (int index = first; index <= last; ++index) {
        double top = kTop + kPlatformHeight * (index - first);
        const PlatformCurves& curves = plot.platforms[static_cast<std::size_t>(index)];
        svg += "<g class=\"platform\" data-platform=\"" + std::to_string(index + 1) + "\">\n";
        text(svg, kLeft, top + 20, "Platform " + std::to_string(index + 1) + ": actuator strokes (solid) and targets (dashed)",
             "font-size=\"13\" font-weight=\"bold\"");
        for (int axis = 0; axis < kAxisCount; ++axis) {
            legend(svg, kLeft + 470 + 150 * axis, top + 20, kAxisColours[axis], std::string("axis ") + kAxisNames[axis], false);
        }
        Panel strokes = {top + 70, kStrokeHeight, -0.05, 1.05};
        strokePanel(svg, plot, curves, strokes, index + 1, allMarks);
        double rumbleTop = strokes.top + kStrokeHeight + 70;
        text(svg, kLeft, rumbleTop - 12, "Rumble", "font-size=\"13\" font-weight=\"bold\"");
        legend(svg, kLeft + 70, rumbleTop - 12, "#5e3c99", "intensity", false);
        legend(svg, kLeft + 170, rumbleTop - 12, "#e66101", "frequency", false);
        legend(svg, kLeft + 275, rumbleTop - 12, "#888", "mode (right axis)", false);
        rumblePanel(svg, plot, curves, {rumbleTop, kRumbleHeight, 0.0, 1.0});
        svg += "</g>\n";
    }
    svg += "</svg>\n";
    *out = std::move(svg);
    return true;
}
