/*
 * Turns column series and mark runs into SVG text for panels that share one time axis. A TimeView
 * maps columns and times to x and a Panel maps values to y, so curves, bands, ticks and marks
 * given the same pair line up. A caller settles the view first, usually from the columns in use,
 * and then passes it with a panel to the drawing functions. These write into the caller's string
 * and keep nothing between calls; SVG paints in document order, so what is called later lies on
 * top.
 */
#include "plot_panel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "svg_writer.h"

namespace {

std::string stroke(const char* colour) { return std::string("stroke=\"") + colour + "\""; }

double seconds(std::int64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e9; }

}  // namespace

// Rounds the raw step up to the next 1, 2, 5 or 10 times a power of ten. A range of 37 in 8 steps
// gives 4.625: the power is 1, factors 1 and 2 are too small, and 5 is returned. The negated test
// also sends a NaN range to the fallback of 1.
double tickStep(double range, double stepsWanted) {
    double raw = range / stepsWanted;
    if (!(raw > 0.0)) return 1.0;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= raw) return factor * power;
    }
    return 10.0 * power;
}

TimeView timeViewOfUsed(const TimeColumns& columns, const std::vector<const ColumnSeries*>& series,
                        const std::vector<const ColumnMarks*>& marks, double left, double width) {
    // An inverted span marks "nothing found yet": the first used series or marks replace both
    // ends, and last stays -1 when there are none.
    int first = columns.count;
    int last = -1;
    int from = 0;
    int to = 0;
    for (const ColumnSeries* each : series) {
        if (!seriesUsed(*each, &from, &to)) continue;
        first = std::min(first, from);
        last = std::max(last, to);
    }
    for (const ColumnMarks* each : marks) {
        if (!marksUsed(*each, &from, &to)) continue;
        first = std::min(first, from);
        last = std::max(last, to);
    }
    if (last < 0) return {columns, 0, columns.count - 1, left, width};
    return {columns, first, last, left, width};
}

double columnWidth(const TimeView& view) { return view.width / (view.last - view.first + 1); }

// The half puts x at the column's centre. With left 70, width 100 and columns 10 to 19, column 10
// lies at 75 and column 19 at 165.
double viewX(const TimeView& view, int column) { return view.left + (column - view.first + 0.5) * columnWidth(view); }

double viewXOfTime(const TimeView& view, std::int64_t time) {
    long double start = static_cast<long double>(columnStart(view.columns, view.first));
    long double end = static_cast<long double>(columnEnd(view.columns, view.last));
    // Holding the time to the view before scaling puts an event outside it on the nearest edge.
    // The end is the right edge of the last column, so the whole width is used, not just the span
    // between column centres.
    long double at = std::min(end, std::max(start, static_cast<long double>(time)));
    return view.left + static_cast<double>((at - start) / (end - start)) * view.width;
}

double panelY(const Panel& panel, double value) {
    return panel.top + (panel.high - value) / (panel.high - panel.low) * panel.height;
}

void valueAxis(std::string& svg, const TimeView& view, const Panel& panel, double step, const char* format, bool right,
               double scale) {
    double x = right ? view.left + view.width : view.left;
    svgLine(svg, x, panel.top, x, panel.top + panel.height, stroke(kInkColour));
    // Ticks sit on multiples of step, not on the panel's lower bound: low -25 with step 10 starts
    // at -20. The small slack keeps the top tick when repeated addition lands just above high. The
    // step must be above zero for the loop to advance.
    for (double v = std::ceil(panel.low / step) * step; v <= panel.high + 1e-9; v += step) {
        double y = panelY(panel, v);
        svgLine(svg, right ? x : x - 5, y, right ? x + 5 : x, y, stroke(kInkColour));
        // Only the left axis draws the grid, so a panel with an axis on both sides gets one set of
        // lines.
        if (!right) svgLine(svg, view.left, y, view.left + view.width, y, stroke(kGridColour));
        double shown = std::fabs(v) < 1e-9 ? 0.0 : v * scale;  // no "-0"
        svgText(svg, right ? x + 8 : x - 8, y + 4, svgNumber(shown, format),
                right ? "font-size=\"11\"" : "font-size=\"11\" text-anchor=\"end\"");
    }
}

void timeAxis(std::string& svg, const TimeView& view, const Panel& panel, const std::string& title) {
    double start = seconds(columnStart(view.columns, view.first));
    double range = seconds(columnEnd(view.columns, view.last)) - start;
    double step = tickStep(range, 8.0);
    double bottom = panel.top + panel.height;
    svgLine(svg, view.left, bottom, view.left + view.width, bottom, stroke(kInkColour));
    double first = std::ceil(start / step);
    // Each tick is computed from its index, so rounding does not build up along the axis. The
    // slack on the range keeps a tick that falls on the right edge, and an empty range draws no
    // ticks.
    for (int tick = 0; tick <= 20; ++tick) {
        double t = (first + tick) * step;
        if (!(range > 0.0) || t > start + range * 1.0000001) break;
        double x = view.left + (t - start) / range * view.width;
        svgLine(svg, x, bottom, x, bottom + 5, stroke(kInkColour));
        svgLine(svg, x, panel.top, x, bottom, stroke(kGridColour));
        svgText(svg, x, bottom + 17, svgNumber(std::fabs(t) < step * 1e-9 ? 0.0 : t, "%g"),
                "font-size=\"11\" text-anchor=\"middle\"");
    }
    svgText(svg, view.left + view.width / 2.0, bottom + 32, title, "font-size=\"11\" text-anchor=\"middle\"");
}

void panelName(std::string& svg, const Panel& panel, const std::string& name) {
    // The rotation centre must equal the text's own position, or the name would swing away from
    // the panel's middle.
    std::string middle = svgNumber(panel.top + panel.height / 2);
    svgText(svg, 18, panel.top + panel.height / 2, name,
            "font-size=\"11\" text-anchor=\"middle\" transform=\"rotate(-90 18 " + middle + ")\"");
}

// Each used column adds up to four points at the same x, so a column holding many samples shows as
// a vertical stroke over its full extent. First 2, low 1, high 5, last 3 gives 2, 1, 5, 3; values
// equal to first or last are not repeated. Unused columns add nothing, so the line runs straight
// across them.
void seriesCurve(std::string& svg, const ColumnSeries& series, const TimeView& view, const Panel& panel, bool steps,
                 const std::string& attributes) {
    std::string points;
    bool any = false;
    float held = 0.0f;
    auto add = [&](int column, float value) {
        double shown = std::min(panel.high, std::max(panel.low, static_cast<double>(value)));
        svgPoint(points, viewX(view, column), panelY(panel, shown));
    };
    int end = std::min(view.last, static_cast<int>(series.size()) - 1);
    for (int column = view.first; column <= end; ++column) {
        const ColumnValues& c = series[static_cast<std::size_t>(column)];
        if (!c.used) continue;
        // Carrying the old value to this column first makes the step a level line and then a
        // vertical one, instead of a slope.
        if (steps && any && held != c.first) add(column, held);
        add(column, c.first);
        if (c.low != c.first && c.low != c.last) add(column, c.low);
        if (c.high != c.first && c.high != c.last && c.high != c.low) add(column, c.high);
        if (c.last != c.first) add(column, c.last);
        held = c.last;
        any = true;
    }
    // A step curve holds its last value to the end of the view, even past the last used column.
    if (any && steps) add(view.last, held);
    svgPolyline(svg, points, attributes);
}

void timeBand(std::string& svg, const TimeView& view, const Panel& panel, std::int64_t from, std::int64_t to,
              double low, double high, const std::string& attributes) {
    // Either order of times or values is accepted. An infinite low or high bound ends at the
    // panel's edge, and the one pixel minimum keeps a very short span visible.
    double x1 = viewXOfTime(view, std::min(from, to));
    double x2 = viewXOfTime(view, std::max(from, to));
    double top = panelY(panel, std::min(panel.high, std::max(low, high)));
    double bottom = panelY(panel, std::max(panel.low, std::min(low, high)));
    svgRect(svg, x1, top, std::max(1.0, x2 - x1), bottom - top, attributes);
}

void legendEntry(std::string& svg, double x, double y, const std::string& label, const std::string& lineAttributes) {
    svgLine(svg, x, y - 4, x + 22, y - 4, lineAttributes);
    svgText(svg, x + 26, y, label, "font-size=\"11\"");
}

// Shapes are drawn for all runs before any label, so no band covers a label. Each run's kind
// indexes styles directly, so the array must reach the highest kind in use.
void markRunsDraw(std::string& svg, const std::vector<MarkRun>& runs, const TimeView& view, const Panel& panel,
                  const MarkStyle* styles, double rightEdge) {
    double width = columnWidth(view);
    for (const MarkRun& run : runs) {
        std::string colour = styles[run.kind].colour;
        if (styles[run.kind].rug) {
            double x = viewX(view, run.firstColumn) - width / 2;
            // The minimum width keeps a rug tick visible when columns are narrower than 1.5
            // pixels.
            svgRect(svg, x, panel.top, std::max(1.5, (run.lastColumn - run.firstColumn + 1) * width), 8,
                    "class=\"mark\" fill=\"" + colour + "\" opacity=\"0.6\"");
        } else if (run.lastColumn == run.firstColumn && width < 3.0) {
            double x = viewX(view, run.firstColumn);
            svgLine(svg, x, panel.top, x, panel.top + panel.height,
                    "class=\"mark\" stroke=\"" + colour + "\" stroke-dasharray=\"3,3\"");
        } else {
            double x = viewX(view, run.firstColumn) - width / 2;
            svgRect(svg, x, panel.top, (run.lastColumn - run.firstColumn + 1) * width, panel.height,
                    "class=\"mark\" fill=\"" + colour + "\" opacity=\"0.15\"");
        }
    }
    // Both label passes share these extents, so labels placed first keep their room and later ones
    // must fit around them.
    std::vector<std::pair<double, double>> taken[3];  // label extents in each row
    for (bool first : {true, false}) {
        for (const MarkRun& run : runs) {
            if (styles[run.kind].labelFirst != first) continue;
            // An estimate of the text's width from its byte count: 10 bytes reserve 61 pixels.
            double extent = 5.5 * static_cast<double>(run.label.size()) + 6.0;
            double x = viewX(view, run.firstColumn);
            double from = x + extent > rightEdge - 4 ? x - extent : x;
            // Rows fill from the topmost down to the one nearest the panel. A label that fits in
            // none is dropped, while its shape stays.
            for (int row = 0; row < 3; ++row) {
                bool free = true;
                for (const auto& other : taken[row])
                    free = free && (from + extent <= other.first || from >= other.second);
                if (!free) continue;
                svgText(svg, from + 2, panel.top - 4 - 12.0 * (2 - row), run.label,
                        std::string("class=\"mark-label\" font-size=\"10\" fill=\"") + styles[run.kind].colour + "\"");
                taken[row].emplace_back(from, from + extent);
                break;
            }
        }
    }
}
