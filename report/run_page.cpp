// The HTML page: the verdict, the step table and the plot, drawn with the
// session viewer's SVG pieces. One file with its style inline: no network
// and no script are needed to read it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "motion_page.h"
#include "plot_columns.h"
#include "plot_panel.h"
#include "report_page.h"
#include "run_phrases.h"
#include "run_report.h"
#include "svg_writer.h"
#include "text_escape.h"

namespace {

// The curves begin 80 pixels in and take one pixel per column; with 40 more on the right the
// picture is 80 + 1080 + 40 = 1200 wide.
constexpr double kLeft = 80.0;
constexpr int kColumns = 1080;
constexpr double kPictureWidth = kLeft + kColumns + 40.0;

// A panel of the plot and the measures drawn in it.
struct PanelLayout {
    MeasurePanel panel;
    const char* title;
    // The low and high ends of the value axis and the tick between its marks are in the panel's
    // own units, while the height is in pixels.
    double low;
    double high;
    double tick;
    double height;
    bool always;  // drawn even when none of its measures was read
};

// Panels are stacked in this order. The ranges reach a little past round values, so a stroke
// resting at 0 or 1 stays clear of the panel's edge. The four marked true keep the page's shape
// even when nothing was read.
const PanelLayout kPanels[] = {
    {MeasurePanel::Strokes, "Actuator strokes", -0.05, 1.05, 0.25, 260.0, true},
    {MeasurePanel::Pose, "Pitch and roll (deg)", -22.0, 22.0, 10.0, 160.0, true},
    {MeasurePanel::Heave, "Heave (mm)", -110.0, 110.0, 50.0, 130.0, true},
    {MeasurePanel::Status, "Status", -1.5, 4.5, 1.0, 130.0, true},
    {MeasurePanel::Modes, "Types and modes", -1.5, 10.5, 2.0, 130.0, false},
    {MeasurePanel::Fractions, "Parameters and rumble", -0.05, 1.05, 0.25, 130.0, false},
};

// The narrowest a step's span or a limit band is drawn, in pixels.
constexpr double kMinimumWidth = 3.0;
// Without these minimums a step that took no time, or a limit whose two ends are equal, would have
// no area and could not be seen.
constexpr double kMinimumBandHeight = 3.0;
// Step numbers closer than this to the last one shown are left out; every
// step is in the table.
constexpr double kNumberSpacing = 16.0;

// A dark amber, readable on white: passed, but close to a limit.
constexpr const char* kMarginalColour = "#a86a00";
// The bench's fault, not the unit's.
constexpr const char* kStationFaultColour = "#6a3d9a";

// Used for the step numbers, the table and the heading, so a verdict has one colour in all three.
// Fail, Error and Aborted share the default red, as would a verdict added later without a case
// here.
const char* verdictColour(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass: return kPassColour;
        case Verdict::Skipped: return kSpanColour;
        case Verdict::Marginal: return kMarginalColour;
        case Verdict::StationFault: return kStationFaultColour;
        default: return kFailColour;
    }
}

// The record keeps times in seconds, while viewXOfTime takes nanoseconds; every position this page
// derives from the record goes through here.
std::int64_t nanosecondsOf(double seconds) { return plotNanoseconds(seconds); }

// False for a step outside any block, so a neighbour can be tested without first looking whether
// it repeats.
bool inBlock(const RecordStep& step, int block) { return step.repeat && step.repeat->block == block; }

// Each step's span, shaded, red where it did not pass, with its number on
// top where it fits; then the park at the end.
void stepSpans(std::string& svg, const RunRecord& record, const TimeView& view, const Panel& panel) {
    // The right edge of what is already labelled. It starts far to the left so that the first
    // block name is not pushed aside.
    double lastNumber = -1e9;
    // Indices of the steps held back for the second pass below.
    std::vector<std::size_t> notPassed;
    std::vector<std::pair<double, std::size_t>> numbers;  // where each step's number goes
    const std::vector<RecordStep>& steps = record.steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const RecordStep& step = steps[i];
        // A skipped step gets neither span nor number here; its row in the table is the only trace
        // of it.
        if (step.verdict == Verdict::Skipped) continue;
        // A repeated block is one span, named; its steps, one after another, share it.
        if (step.repeat) {
            int block = step.repeat->block;
            // The block's first step has drawn the span for all of them.
            if (i > 0 && inBlock(steps[i - 1], block)) continue;
            std::size_t last = i;
            bool passed = true;
            // Walks on to the last neighbouring step of the same block. One step that did not pass
            // turns the whole span red. A block held by the third to fifth steps is labelled "3-5"
            // and its name.
            for (std::size_t k = i; k < steps.size() && inBlock(steps[k], block); ++k) {
                last = k;
                passed = passed && verdictPasses(steps[k].verdict);
            }
            double from = viewXOfTime(view, nanosecondsOf(step.startS));
            double to = viewXOfTime(view, nanosecondsOf(steps[last].endS));
            svgRect(svg, from, panel.top, std::max(kMinimumWidth, to - from), panel.height,
                    "class=\"block-span\" data-block=\"" + std::to_string(block) + "\" fill=\"" +
                        (passed ? "#eef3e8" : "#fde0e0") + "\"");
            // Its name is worth more than the step number before it: set after it.
            svgText(svg, std::max(from, lastNumber + kNumberSpacing) + 1, panel.top - 4,
                    std::to_string(i + 1) + "-" + std::to_string(last + 1) + " " + step.repeat->name,
                    std::string("class=\"step-number\" font-size=\"10\" fill=\"") +
                        (passed ? kPassColour : kFailColour) + "\"");
            // The block's right edge, not the start of its name, becomes the mark. If a block ends
            // at x = 300 and the next begins at 305, the next name is set at 300 + 16 + 1 = 317.
            lastNumber = to;
            continue;
        }
        double x = viewXOfTime(view, nanosecondsOf(step.startS));
        double width = std::max(kMinimumWidth, viewXOfTime(view, nanosecondsOf(step.endS)) - x);
        // A step that did not pass is drawn after the others, so that a
        // next step's span never covers one that took no time.
        if (!verdictPasses(step.verdict)) {
            notPassed.push_back(i);
            continue;
        }
        // Two shades alternate by the step's place in the record, so that plain steps standing
        // side by side can be told apart.
        const char* fill = i % 2 == 0 ? "#e6ecf3" : "#f7f9fb";
        svgRect(svg, x, panel.top, width, panel.height,
                "class=\"step-span\" data-step=\"" + std::to_string(i + 1) + "\" fill=\"" + fill + "\"");
        // The number is not drawn yet, because a failed step found later may need its place.
        numbers.push_back({x, i});
    }
    for (std::size_t i : notPassed) {
        double x = viewXOfTime(view, nanosecondsOf(steps[i].startS));
        double width = std::max(kMinimumWidth, viewXOfTime(view, nanosecondsOf(steps[i].endS)) - x);
        svgRect(svg, x, panel.top, width, panel.height,
                "class=\"step-span\" data-step=\"" + std::to_string(i + 1) + "\" fill=\"#f4a6a6\"");
        // These come after all the passed steps whatever their time, which is why the list has to
        // be sorted before the spacing is checked.
        numbers.push_back({x, i});
    }
    // The numbers in the order of their spans; one too close to the last
    // shown is left out, but never a step that did not pass, which is
    // shown in its own colour and pushes a passed one beside it out.
    std::sort(numbers.begin(), numbers.end());
    // Traced with a passed step at 100, a failed one at 110 and a passed one at 120: 100 is shown;
    // 110 is too close but failed, so it replaces 100; 120 is only 10 past 110 and is left out.
    std::vector<std::pair<double, std::size_t>> shown;
    for (const auto& number : numbers) {
        bool failed = !verdictPasses(steps[number.second].verdict);
        if (!shown.empty() && number.first - shown.back().first < kNumberSpacing) {
            if (!failed) continue;
            // A failed number pushes out only a passed one. Two failed steps close together both
            // stay, even if their numbers overlap.
            if (verdictPasses(steps[shown.back().second].verdict)) shown.pop_back();
        }
        shown.push_back(number);
    }
    for (const auto& [x, i] : shown) {
        // Takes the further right of the last block's edge and the last number shown, so that the
        // park's label below clears both.
        lastNumber = std::max(lastNumber, x);
        svgText(svg, x + 1, panel.top - 4, std::to_string(i + 1),
                std::string("class=\"step-number\" data-step=\"") + std::to_string(i + 1) +
                    "\" font-size=\"10\" fill=\"" + verdictColour(steps[i].verdict) + "\"");
    }
    // Nothing is shaded when the park was not sent or the driver did not start.
    if (!parkEndsTheRun(record)) return;
    double end = viewXOfTime(view, nanosecondsOf(record.seconds));
    // Held at or before the end of the run, so the width below cannot come out negative when the
    // sending time maps past it.
    double from = std::min(end, viewXOfTime(view, nanosecondsOf(record.end.park.sentAtS)));
    bool confirmed = record.end.park.confirmed;
    svgRect(svg, from, panel.top, std::max(kMinimumWidth, end - from), panel.height,
            std::string("class=\"park-span\" fill=\"") + (confirmed ? "#e5f5e0" : "#fee8c8") + "\"");
    svgText(
        svg, std::max(from, lastNumber + kNumberSpacing) + 1, panel.top - 4, confirmed ? "park" : "park not confirmed",
        std::string("class=\"step-number\" font-size=\"10\" fill=\"") + (confirmed ? kPassColour : kFailColour) + "\"");
}

// While the operator was asked nothing was read: the time is marked over
// the curves, not drawn as motion.
void operatorWaits(std::string& svg, const RunRecord& record, const TimeView& view, const Panel& panel) {
    for (std::size_t i = 0; i < record.steps.size(); ++i) {
        const RecordStep& step = record.steps[i];
        // An answer without the time it was asked cannot be placed on the time axis, so it gets no
        // frame here; the table still shows it.
        if (!step.operatorAnswer || !step.operatorAnswer->askedAtS) continue;
        const double asked = *step.operatorAnswer->askedAtS;
        const double took = step.operatorAnswer->seconds;
        double from = viewXOfTime(view, nanosecondsOf(asked));
        double to = viewXOfTime(view, nanosecondsOf(asked + took));
        // The fill is white and mostly opaque: the curves below fade but can still be made out.
        // This works only because drawPanel calls it after the curves.
        svgRect(svg, from, panel.top, std::max(kMinimumWidth, to - from), panel.height,
                "class=\"operator-wait\" data-step=\"" + std::to_string(i + 1) +
                    "\" fill=\"#ffffff\" fill-opacity=\"0.85\" stroke=\"#999999\" stroke-dasharray=\"3 3\"");
        // In a frame of 60 pixels or less the text would run over its edges, so the dashed frame
        // stands alone.
        if (to - from > 60.0) {
            svgText(svg, (from + to) / 2, panel.top + panel.height / 2, "operator " + svgNumber(took, "%.1f") + " s",
                    "font-size=\"10\" fill=\"#666666\" text-anchor=\"middle\"");
        }
    }
}

// Gives a pointer into plot.curves, or null when no curve has this key. The key is a std::string,
// so the comparison is of the text and not of two addresses.
const PlotCurve* curveOf(const ReportPlot& plot, const std::string& key) {
    for (const PlotCurve& curve : plot.curves) {
        if (key == curve.key) return &curve;
    }
    return nullptr;
}

// The limits of each step on the panel's measures, as bands over its span.
void limitBands(std::string& svg, const RunRecord& record, const ReportPlot& plot, const PanelLayout& plotted,
                const TimeView& view, const Panel& panel) {
    for (const RecordStep& step : record.steps) {
        // A skipped step has no span for its limits to lie over.
        if (step.verdict == Verdict::Skipped) continue;
        for (const RecordMeasurement& m : step.measurements) {
            // The lookup uses the full recorded name, so a limit on movement, whose name ends in
            // the suffix, gets a band only if a curve bears that very key.
            const PlotCurve* curve = curveOf(plot, m.measure);
            // Called once for each drawn panel, so a measure that belongs to another one is left
            // to that panel's call.
            if (curve == nullptr || curve->panel != plotted.panel) continue;
            std::string style = std::string("class=\"limit\" data-measure=\"") + curve->key + "\" fill=\"" +
                                curve->colour + "\" opacity=\"0.25\"";
            std::vector<std::pair<double, double>> bands;
            // An integer measure is limited by a list of values rather than a range. Each value
            // gets a band half a unit high, so 2 is drawn from 1.75 to 2.25, and allowed values
            // that are not next to each other stay separate bands.
            if (m.integer) {
                if (m.allowed) {
                    for (long long value : *m.allowed) {
                        bands.emplace_back(static_cast<double>(value) - 0.25, static_cast<double>(value) + 0.25);
                    }
                }
            } else if (m.low && m.high) {
                // A range with one end missing has no band, as there is nothing to draw it up to.
                bands.emplace_back(*m.low, *m.high);
            }
            for (const auto& band : bands) {
                // Drops a band that lies wholly outside the axis. On an axis from -22 to 22 a band
                // from 30 to 40 gives 30 > 22 and is left out; without this the clipping below
                // would turn it upside down.
                if (std::max(band.first, panel.low) > std::min(band.second, panel.high)) continue;
                double x = viewXOfTime(view, nanosecondsOf(step.startS));
                double width = std::max(kMinimumWidth, viewXOfTime(view, nanosecondsOf(step.endS)) - x);
                // SVG's y grows downwards, so the band's higher value gives its top. Both ends are
                // cut to the axis, which keeps a wide limit from being drawn over the neighbouring
                // panels.
                double top = panelY(panel, std::min(band.second, panel.high));
                double bottom = panelY(panel, std::max(band.first, panel.low));
                double height = bottom - top;
                if (height < kMinimumBandHeight) {
                    // A thin band grows equally both ways and so stays centred on its limit: one
                    // that is 1 pixel high moves up by 1 and becomes 3 high.
                    top -= (kMinimumBandHeight - height) / 2.0;
                    height = kMinimumBandHeight;
                }
                svgRect(svg, x, top, width, height, style);
            }
        }
    }
}

// The plot's columns, as the run left them, cut to the end of the run.
TimeView plotView(const RunRecord& record, const ReportPlot& plot) {
    // With no columns from the run, a substitute time range is used so that the panels and axes
    // can still be laid out.
    if (!plot.started) {
        return {timeColumns(0, 1000000, kRunPlotColumns), 0, kRunPlotColumns - 1, kLeft, static_cast<double>(kColumns)};
    }
    // Goes in as the final column and keeps that value unless timeColumn puts another in its
    // place.
    int last = kRunPlotColumns - 1;
    timeColumn(plot.columns, nanosecondsOf(record.seconds), &last);
    // Keeps at least two columns in the view, so that a run which ended within the first one still
    // has a time range to scale by.
    last = std::max(last, 1);
    return {plot.columns, 0, last, kLeft, static_cast<double>(kColumns)};
}

// The pointers refer into the plot, which has to outlive them. Their order is that of plot.curves,
// and drawPanel sets the line widths by it.
std::vector<const PlotCurve*> curvesOf(const ReportPlot& plot, MeasurePanel panel) {
    std::vector<const PlotCurve*> curves;
    for (const PlotCurve& curve : plot.curves) {
        if (curve.panel == panel && curve.read) curves.push_back(&curve);
    }
    return curves;
}

// SVG paints later shapes over earlier ones, so the order of the calls matters: the spans lie at
// the bottom, then the axis and the limit bands, then the curves, and the operator's waits on top.
void drawPanel(std::string& svg, const RunRecord& record, const ReportPlot& plot, const PanelLayout& plotted,
               const std::vector<const PlotCurve*>& curves, const TimeView& view, double top) {
    Panel panel = {top, plotted.height, plotted.low, plotted.high};
    svgText(svg, kLeft, top - 18, plotted.title, "font-size=\"13\" font-weight=\"bold\"");
    stepSpans(svg, record, view, panel);
    valueAxis(svg, view, panel, plotted.tick, "%g", false);
    limitBands(svg, record, plot, plotted, view, panel);
    // The width of the title is only estimated, at 8 pixels a character, since the text is not
    // measured here. "Status" has six, so its legend starts at 80 + 48 + 20 = 148.
    double legendX = kLeft + 8.0 * static_cast<double>(std::strlen(plotted.title)) + 20.0;
    for (std::size_t n = 0; n < curves.size(); ++n) {
        const PlotCurve& curve = *curves[n];
        // Curves that lie on each other (the strokes of a pure heave) nest, widest below.
        const char* width = n == 0 ? "4.5" : n == 1 ? "2.5" : "1.2";
        seriesCurve(svg, *curve.series, view, panel, curve.held,
                    std::string("class=\"reading\" data-measure=\"") + curve.key + "\" stroke=\"" + curve.colour +
                        "\" stroke-width=\"" + width + "\"");
        legendEntry(svg, legendX, top - 18, curve.key,
                    std::string("stroke=\"") + curve.colour + "\" stroke-width=\"2\"");
        // Moves on by the entry's estimated width: a key of five characters takes 30 + 35 = 65
        // pixels.
        legendX += 30.0 + 7.0 * static_cast<double>(std::strlen(curve.key));
    }
    operatorWaits(svg, record, view, panel);
    timeAxis(svg, view, panel, "time since the driver started (s)");
}

std::string plotSvg(const RunRecord& record, const ReportPlot& plot) {
    // One view serves all panels, so a moment has the same x in each of them.
    TimeView view = plotView(record, plot);
    std::vector<std::pair<const PanelLayout*, std::vector<const PlotCurve*>>> panels;
    for (const PanelLayout& layout : kPanels) {
        std::vector<const PlotCurve*> curves = curvesOf(plot, layout.panel);
        if (layout.always || !curves.empty()) panels.emplace_back(&layout, curves);
    }
    // The height has to be known before the picture is begun. Each panel takes 90 pixels besides
    // its own height for its title, labels and time axis. With just the four fixed panels that is
    // 20 + 680 + 360 = 1060.
    double height = 20.0;
    for (const auto& panel : panels) height += panel.first->height + 90.0;
    std::string svg;
    svgBegin(svg, kPictureWidth, height, false);
    double top = 50.0;
    for (const auto& panel : panels) {
        drawPanel(svg, record, plot, *panel.first, panel.second, view, top);
        // Has to move on by the same 90 pixels that the height above allowed for, or the last
        // panel would run out of the picture.
        top += panel.first->height + 90.0;
    }
    svgEnd(svg);
    return svg;
}

std::string verdictCell(Verdict verdict) {
    // Kept in a named string because the cell is handed a bare pointer into it.
    std::string colour = std::string("color:") + verdictColour(verdict) + ";font-weight:bold";
    return pageCell(verdictName(verdict), colour.c_str());
}

// Unlike the plot, the table has a row for every step, skipped and repeated ones too. Its numbers
// count from 1 in the record's order, as the plot's labels do, so a label can be looked up here.
std::string stepTable(const RunRecord& record) {
    std::string html =
        "<table>\n<tr><th>#</th><th>step</th><th>verdict</th><th>time (s)</th><th>action</th><th>driver</th>"
        "<th>measured</th><th>what</th></tr>\n";
    // This row has no number, so a failed start does not shift the numbering of the steps.
    if (record.startFailed) {
        html += "<tr>" + pageCell("") + pageCell("start") + verdictCell(Verdict::Error) + pageCell("") + pageCell("") +
                pageCell("") + pageCell("") + pageCell(record.startError) + "</tr>\n";
    }
    for (std::size_t i = 0; i < record.steps.size(); ++i) {
        const RecordStep& step = record.steps[i];
        std::string what = step.summary;
        for (const std::string& detail : step.details) what += "\n" + detail;
        std::string measured;
        // The parts are gathered in a fixed order, each ending in a newline: the operator's
        // answer, the iterations, then the measurements or the motion lines.
        if (step.operatorAnswer) measured = answerText(*step.operatorAnswer) + "\n";
        if (step.iterations) measured += iterationsText(*step.iterations) + "\n";
        for (const std::string& line : measurementLines(step)) measured += line + "\n";
        for (const std::string& line : motionLines(step)) measured += line + "\n";
        // Takes off the last newline, which would show as an empty line in the cell. The check is
        // needed because pop_back on an empty string is undefined.
        if (!measured.empty()) measured.pop_back();
        html += "<tr class=\"step\">" + pageCell(std::to_string(i + 1)) + pageCell(step.name) +
                verdictCell(step.verdict) + pageCell(secondsFixed(stepSeconds(step))) +
                pageCell(step.motion ? step.motion->test : actionText(step.action)) +
                pageCell(step.actionMade ? step.driverText : "") + pageCell(measured) + pageCell(what) + "</tr>\n";
    }
    if (parkEndsTheRun(record)) {
        // The time shown is how long the park was waited for, while its span in the plot runs from
        // the sending to the end of the run.
        const RecordPark& park = record.end.park;
        html += "<tr class=\"park\">" + pageCell("") + pageCell("park at the end") +
                verdictCell(park.confirmed ? Verdict::Pass : Verdict::Fail) +
                pageCell(svgNumber(park.waitedS, "%.3f")) +
                pageCell("command = " + std::to_string(ZOR3DOF_COMMAND_PARK)) + pageCell("") + pageCell("") +
                pageCell(parkText(park)) + "</tr>\n";
    }
    return html + "</table>\n";
}

// The cells need pre-wrap: the table puts details and measurements on separate lines with plain
// newlines, which HTML would otherwise fold into spaces.
const char kPageStyle[] =
    "body{font-family:sans-serif;margin:1.5em;color:#222}\n"
    "table{border-collapse:collapse;margin:1em 0}\n"
    "td,th{border:1px solid #ccc;padding:3px 8px;text-align:left;vertical-align:top;white-space:pre-wrap}\n"
    "th{background:#f0f0f0}\n.verdict{font-size:1.4em;font-weight:bold}\n";

}  // namespace

std::string htmlReport(const RunRecord& record, const ReportPlot& plot) {
    Verdict verdict = record.verdict;
    const std::optional<std::array<std::string, 3>>& texts = record.startTexts;
    // The three start texts in one line, or the plain start call when the record has none.
    std::string start = texts ? (*texts)[0] + " " + (*texts)[1] + " " + (*texts)[2] : "start_ZOR3DOF()";
    std::string html = pageHead(record.plan.name + ": " + verdictName(verdict), kPageStyle);
    html += "<h1>" + markupText(record.plan.name) +
            "</h1>\n<p class=\"verdict\" style=\"color:" + verdictColour(verdict) + "\">" + verdictName(verdict) +
            "</p>\n<p>plan " + markupText(record.plan.path) + ", serial " +
            markupText(record.serial.empty() ? "(none)" : record.serial) + ", start " + markupText(start) +
            ", platform " + std::to_string(record.platform) + ", on " + markupText(record.station) + " at " +
            markupText(record.startedUtc.substr(0, 19)) + " UTC, " + svgNumber(record.seconds, "%.3f") + " s</p>\n<p>" +
            markupText(parkText(record.end.park)) + "; " + markupText(record.program.name) + " " +
            markupText(record.program.version) + ", plan SHA-256 " + markupText(record.plan.sha256) +
            (record.operatorName.empty() ? "" : ", operator " + markupText(record.operatorName)) + "</p>\n";
    if (!record.overrides.empty()) {
        html += "<p class=\"overrides\">settings over the plan's: " + markupText(overridesText(record)) + "</p>\n";
    }
    // Shown near the top, before the steps, so that a reader does not take a fault of the bench
    // for one of the unit.
    if (!record.stationFault.empty()) {
        html += "<p class=\"station-fault\">the station's fault, not the unit's: " + markupText(record.stationFault) +
                "</p>\n";
    }
    html += stepTable(record);
    // This text explains the shading done by stepSpans, limitBands and operatorWaits; a change of
    // colour or meaning there has to be made here too.
    html +=
        "<p>Every reading over time; each step's span is shaded (red where it did not pass) and its limits are "
        "drawn as bands in the colour of their measure; the park at the end is shaded green when it was confirmed and "
        "orange when not; the time the operator took to answer, when nothing was read, is marked with a dashed frame."
        "</p>\n";
    html += plotSvg(record, plot);
    html += motionPlotsHtml(record);
    return html + pageEnd();
}
