// The HTML page: the verdict, the step table and the plot, drawn with the
// session viewer's SVG pieces. One file with its style inline: no network
// and no script are needed to read it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "plan_motion_page.h"
#include "plan_record.h"
#include "plan_report.h"
#include "text_escape.h"
#include "plot_columns.h"
#include "plot_panel.h"
#include "svg_writer.h"

namespace {

// Widths are in SVG pixels: 80 to the left of the curves, 1080 for the time range and 40 to the
// right, so the picture is 1200 wide. The view and the legend start from the same kLeft, so a
// change here moves them together.
constexpr double kLeft = 80.0;
constexpr int kColumns = 1080;
constexpr double kPictureWidth = kLeft + kColumns + 40.0;

// A panel of the plot and the measures drawn in it.
struct PanelLayout {
    // Ties the layout to the measures: a row of kMeasures is drawn in the layout whose panel value
    // equals its own.
    MeasurePanel panel;
    const char* title;
    // The value range is fixed and does not follow the readings. Limit bands are cut to it, and
    // one wholly outside it is not drawn.
    double low;
    double high;
    double tick;
    double height;
    bool always;  // drawn even when none of its measures was read
};

// The order here is the order from top to bottom in the picture. The four layouts marked true keep
// their place even in a run that read nothing; the last two appear only when one of their measures
// was read.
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
// A limit whose two ends are equal has no height of its own and would not show without this.
constexpr double kMinimumBandHeight = 3.0;
// Step numbers closer than this to the last one shown are left out; every
// step is in the table.
constexpr double kNumberSpacing = 16.0;

// A dark amber, readable on white: passed, but close to a limit.
constexpr const char* kMarginalColour = "#a86a00";
// The bench's fault, not the unit's.
constexpr const char* kStationFaultColour = "#6a3d9a";

// The default takes in every verdict not named above it, so a verdict added later is drawn in the
// failure colour until it gets its own case.
const char* verdictColour(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass: return kPassColour;
        case Verdict::Skipped: return kSpanColour;
        case Verdict::Marginal: return kMarginalColour;
        case Verdict::StationFault: return kStationFaultColour;
        default: return kFailColour;
    }
}

// Results hold their times in seconds while the view's columns are looked up in nanoseconds. Every
// time drawn here goes through this one conversion, so spans, bands and waits line up.
std::int64_t nanosecondsOf(double seconds) { return plotNanoseconds(seconds); }

bool anyRead(const RunResult& result, int measure) { return result.plot.read[measure]; }

// Each step's span, shaded, red where it did not pass, with its number on
// top where it fits; then the park at the end.
void stepSpans(std::string& svg, const Plan& plan, const RunResult& result, const TimeView& view,
               const Panel& panel) {
    // Far enough left that the first label placed with std::max against it keeps its own position.
    double lastNumber = -1e9;
    std::vector<std::size_t> notPassed;
    std::vector<std::pair<double, std::size_t>> numbers;  // where each step's number goes
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        const StepResult& step = result.steps[i];
        // This comes before the block test, so a block whose first step was skipped gets no span.
        if (step.verdict == Verdict::Skipped) continue;
        // A repeated block is one span, named; its steps share it.
        int block = plan.steps[i].block;
        if (block >= 0) {
            const RepeatBlock& repeat = plan.blocks[static_cast<std::size_t>(block)];
            // The block's first step draws for all of them and the others stop here. With first =
            // 3 and count = 2, index 3 draws the span labelled "4-5" and index 4 draws nothing.
            // The end is read from the block's last step, so count must be at least 1 and that
            // step must have a result.
            if (repeat.first != static_cast<int>(i)) continue;
            double from = viewXOfTime(view, nanosecondsOf(step.start));
            double to = viewXOfTime(view, nanosecondsOf(result.steps[static_cast<std::size_t>(repeat.first + repeat.count - 1)].end));
            bool passed = true;
            // One step that did not pass is enough to colour the whole block as not passed.
            for (int k = 0; k < repeat.count; ++k) {
                passed = passed && verdictPasses(result.steps[static_cast<std::size_t>(repeat.first + k)].verdict);
            }
            svgRect(svg, from, panel.top, std::max(kMinimumWidth, to - from), panel.height,
                    "class=\"block-span\" data-block=\"" + std::to_string(block + 1) + "\" fill=\"" +
                        (passed ? "#eef3e8" : "#fde0e0") + "\"");
            // Its name is worth more than the step number before it: set after it.
            svgText(svg, std::max(from, lastNumber + kNumberSpacing) + 1, panel.top - 4,
                    std::to_string(repeat.first + 1) + "-" + std::to_string(repeat.first + repeat.count) + " " + repeat.name,
                    std::string("class=\"step-number\" font-size=\"10\" fill=\"") + (passed ? kPassColour : kFailColour) +
                        "\"");
            // Keeps the next block's name, or the park label, at least 16 pixels past the end of
            // this block.
            lastNumber = to;
            continue;
        }
        double x = viewXOfTime(view, nanosecondsOf(step.start));
        // A step that took no time would have zero width; it is drawn 3 pixels wide instead.
        double width = std::max(kMinimumWidth, viewXOfTime(view, nanosecondsOf(step.end)) - x);
        bool passed = verdictPasses(step.verdict);
        // A step that did not pass is drawn after the others, so that a
        // next step's span never covers one that took no time.
        if (!passed) {
            notPassed.push_back(i);
            continue;
        }
        // The shade alternates with the step's index, so that two passed steps next to each other
        // can be told apart.
        const char* fill = i % 2 == 0 ? "#e6ecf3" : "#f7f9fb";
        svgRect(svg, x, panel.top, width, panel.height,
                "class=\"step-span\" data-step=\"" + std::to_string(i + 1) + "\" fill=\"" + fill + "\"");
        // The position comes first in the pair because the sort below orders by it; steps at the
        // same position then follow by index.
        numbers.push_back({x, i});
    }
    for (std::size_t i : notPassed) {
        const StepResult& step = result.steps[i];
        double x = viewXOfTime(view, nanosecondsOf(step.start));
        double width = std::max(kMinimumWidth, viewXOfTime(view, nanosecondsOf(step.end)) - x);
        // SVG paints later shapes over earlier ones, which is why this second loop puts these
        // spans on top.
        svgRect(svg, x, panel.top, width, panel.height,
                "class=\"step-span\" data-step=\"" + std::to_string(i + 1) + "\" fill=\"#f4a6a6\"");
        numbers.push_back({x, i});
    }
    // The numbers in the order of their spans; one too close to the last
    // shown is left out, but never a step that did not pass, which is
    // shown in its own colour and pushes the passed one beside it out.
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::pair<double, std::size_t>> shown;
    // Passed at 100 and failed at 110: the first is removed and the second shown. Failed at 100
    // and passed at 110: the second is left out. Both failed: both are shown, even if they
    // overlap. Removing one number is enough, since a passed number was let in only when it stood
    // at least 16 pixels after the one before it.
    for (const auto& number : numbers) {
        bool failed = !verdictPasses(result.steps[number.second].verdict);
        if (!shown.empty() && number.first - shown.back().first < kNumberSpacing) {
            if (!failed) continue;
            if (verdictPasses(result.steps[shown.back().second].verdict)) shown.pop_back();
        }
        shown.push_back(number);
    }
    for (const auto& [x, i] : shown) {
        // Carries the rightmost number on to the park label, which is placed last.
        lastNumber = std::max(lastNumber, x);
        svgText(svg, x + 1, panel.top - 4, std::to_string(i + 1),
                std::string("class=\"step-number\" data-step=\"") + std::to_string(i + 1) +
                    "\" font-size=\"10\" fill=\"" + verdictColour(result.steps[i].verdict) + "\"");
    }
    if (!result.park.sent || result.startFailed) return;
    double end = viewXOfTime(view, nanosecondsOf(result.seconds));
    // Held to the end of the run so that the width cannot turn negative; a park sent right at the
    // end still gets the minimum width.
    double from = std::min(end, viewXOfTime(view, nanosecondsOf(result.park.sentAt)));
    bool confirmed = result.park.confirmed;
    svgRect(svg, from, panel.top, std::max(kMinimumWidth, end - from), panel.height,
            std::string("class=\"park-span\" fill=\"") + (confirmed ? "#e5f5e0" : "#fee8c8") + "\"");
    // With the park at 500 and the last number at 495, the label starts at 512, that is 495 + 16 +
    // 1, and so does not cover the number.
    svgText(svg, std::max(from, lastNumber + kNumberSpacing) + 1, panel.top - 4,
            confirmed ? "park" : "park not confirmed",
            std::string("class=\"step-number\" font-size=\"10\" fill=\"") + (confirmed ? kPassColour : kFailColour) + "\"");
}

// The limits of each step on the panel's measures, as bands over its span.
void limitBands(std::string& svg, const Plan& plan, const RunResult& result, const PanelLayout& plotted,
                const TimeView& view, const Panel& panel) {
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        const StepResult& step = result.steps[i];
        if (step.verdict == Verdict::Skipped) continue;
        // Results and plan steps are matched by index, so the plan passed in must be the one that
        // was run.
        for (const Expectation& e : plan.steps[i].expect) {
            const MeasureRow& row = kMeasures[e.measure];
            // A still limit is measured from where the value was before the action, so it has no
            // fixed range to draw as a band.
            if (row.panel != plotted.panel || e.still) continue;
            std::string style = std::string("class=\"limit\" data-measure=\"") + row.key + "\" fill=\"" + row.colour +
                                "\" opacity=\"0.25\"";
            std::vector<std::pair<double, double>> bands;
            if (row.integer) {
                // Each allowed value gets a band of its own: {1, 2} gives 0.75 to 1.25 and 1.75 to
                // 2.25. A quarter on each side leaves a gap between neighbouring values.
                for (int value : e.allowed) bands.emplace_back(value - 0.25, value + 0.25);
            } else {
                // Only the outer limits are drawn; the inner band for marginal values does not
                // appear in the plot.
                bands.emplace_back(e.low, e.high);
            }
            for (const auto& band : bands) {
                // True when band and panel do not meet. A heave limit of 120 to 130 on the panel
                // of -110 to 110 compares 120 with 110 and is left out; one of 100 to 130 goes on
                // and is cut at 110.
                if (std::max(band.first, panel.low) > std::min(band.second, panel.high)) continue;
                double x = viewXOfTime(view, nanosecondsOf(step.start));
                double width = std::max(kMinimumWidth, viewXOfTime(view, nanosecondsOf(step.end)) - x);
                // Vertical positions grow downwards in SVG, so the upper value gives the top edge
                // and the height comes out positive.
                double top = panelY(panel, std::min(band.second, panel.high));
                double bottom = panelY(panel, std::max(band.first, panel.low));
                double height = bottom - top;
                if (height < kMinimumBandHeight) {
                    // The band grows equally both ways, so it stays centred on its value: a height
                    // of 0 moves the top up by 1.5 and becomes 3.
                    top -= (kMinimumBandHeight - height) / 2.0;
                    height = kMinimumBandHeight;
                }
                svgRect(svg, x, top, width, height, style);
            }
        }
    }
}

// The plot's columns, as the run left them, cut to the end of the run.
TimeView plotView(const RunResult& result) {
    if (!result.plot.started) {
        return {timeColumns(0, 1000000, kRunPlotColumns), 0, kRunPlotColumns - 1, kLeft, static_cast<double>(kColumns)};
    }
    // Starts at the final column, which remains the end unless timeColumn puts the column of the
    // run's end in its place.
    int last = kRunPlotColumns - 1;
    timeColumn(result.plot.columns, nanosecondsOf(result.seconds), &last);
    // A run that ends in column 0 would leave a view of one column; this keeps at least two.
    last = std::max(last, 1);
    return {result.plot.columns, 0, last, kLeft, static_cast<double>(kColumns)};
}

// The measures come back in the order of kMeasures, which in turn decides the stroke widths and
// the order of the legend.
std::vector<int> measuresOf(const RunResult& result, MeasurePanel panel) {
    std::vector<int> measures;
    for (int m = 0; m < kMeasureCount; ++m) {
        if (kMeasures[m].panel == panel && anyRead(result, m)) measures.push_back(m);
    }
    return measures;
}

// While the operator was asked nothing was read: the time is marked over
// the curves, not drawn as motion.
void operatorWaits(std::string& svg, const RunResult& result, const TimeView& view, const Panel& panel) {
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        const StepResult& step = result.steps[i];
        // One askedAt and one answerSeconds can mark a single wait, so a step that ran in
        // iterations gets no frame.
        if (!step.asked || step.iterations > 0) continue;
        double from = viewXOfTime(view, nanosecondsOf(step.askedAt));
        double to = viewXOfTime(view, nanosecondsOf(step.askedAt + step.answerSeconds));
        // Mostly opaque white, so curves beneath it fade but can still be made out. It has to be
        // drawn after them to have this effect.
        svgRect(svg, from, panel.top, std::max(kMinimumWidth, to - from), panel.height,
                "class=\"operator-wait\" data-step=\"" + std::to_string(i + 1) +
                    "\" fill=\"#ffffff\" fill-opacity=\"0.85\" stroke=\"#999999\" stroke-dasharray=\"3 3\"");
        // A narrower frame has no room for the text; the frame is then drawn without it.
        if (to - from > 60.0) {
            svgText(svg, (from + to) / 2, panel.top + panel.height / 2, "operator " + svgNumber(step.answerSeconds, "%.1f") + " s",
                    "font-size=\"10\" fill=\"#666666\" text-anchor=\"middle\"");
        }
    }
}

void drawPanel(std::string& svg, const Plan& plan, const RunResult& result, const PanelLayout& plotted,
               const std::vector<int>& measures, const TimeView& view, double top) {
    // The top is that of the plotting area. The title and legend sit 18 pixels above it and the
    // step numbers 4 pixels above it, so the caller must leave that room.
    Panel panel = {top, plotted.height, plotted.low, plotted.high};
    svgText(svg, kLeft, top - 18, plotted.title, "font-size=\"13\" font-weight=\"bold\"");
    // The order of these calls is the order of the layers: spans at the back, then the value axis,
    // the limit bands and the curves, with the operator's waits over them. Moving the spans later
    // would hide what lies under them.
    stepSpans(svg, plan, result, view, panel);
    valueAxis(svg, view, panel, plotted.tick, "%g", false);
    limitBands(svg, plan, result, plotted, view, panel);
    // Text width is estimated, not measured: 8 pixels for each character of the title and, further
    // down, 7 for each character of a key. "Heave (mm)" has 10 characters, so its legend starts at
    // 80 + 80 + 20 = 180.
    double legendX = kLeft + 8.0 * static_cast<double>(std::string(plotted.title).size()) + 20.0;
    for (std::size_t n = 0; n < measures.size(); ++n) {
        int measure = measures[n];
        const MeasureRow& row = kMeasures[measure];
        // Series are found by the measure's index in kMeasures; n is only its place within this
        // panel.
        const ColumnSeries& series = result.plot.series[measure];
        // Curves that lie on each other (the strokes of a pure heave) nest, widest below.
        const char* width = n == 0 ? "4.5" : n == 1 ? "2.5" : "1.2";
        // A value read now and then is held until the next reading.
        bool held = row.integer || !row.everyReading;
        seriesCurve(svg, series, view, panel, held,
                    std::string("class=\"reading\" data-measure=\"") + row.key + "\" stroke=\"" + row.colour +
                        "\" stroke-width=\"" + width + "\"");
        legendEntry(svg, legendX, top - 18, row.key, std::string("stroke=\"") + row.colour + "\" stroke-width=\"2\"");
        legendX += 30.0 + 7.0 * static_cast<double>(std::string(row.key).size());
    }
    operatorWaits(svg, result, view, panel);
    timeAxis(svg, view, panel, "time since the driver started (s)");
}

std::string plot(const Plan& plan, const RunResult& result) {
    TimeView view = plotView(result);
    std::vector<std::pair<const PanelLayout*, std::vector<int>>> panels;
    for (const PanelLayout& layout : kPanels) {
        std::vector<int> measures = measuresOf(result, layout.panel);
        // The list may be empty for a layout that is always drawn; that panel then shows its axes,
        // spans and limits without curves.
        if (layout.always || !measures.empty()) panels.emplace_back(&layout, measures);
    }
    double height = 20.0;
    // The height must be known before svgBegin, so it is summed up first. The 90 pixels for each
    // panel must match the step in the drawing loop below. The four permanent panels alone give 20
    // + 680 + 360 = 1060; the last then ends at 1000, which leaves 60 for its time axis.
    for (const auto& panel : panels) height += panel.first->height + 90.0;
    std::string svg;
    svgBegin(svg, kPictureWidth, height, false);
    double top = 50.0;
    for (const auto& panel : panels) {
        drawPanel(svg, plan, result, *panel.first, panel.second, view, top);
        top += panel.first->height + 90.0;
    }
    svgEnd(svg);
    return svg;
}

// The text is escaped here but the style is put in as it stands, so callers must pass text that is
// already valid inside a quoted attribute.
std::string cell(const std::string& text, const char* style = nullptr) {
    std::string open = style != nullptr ? std::string("<td style=\"") + style + "\">" : "<td>";
    return open + markupText(text) + "</td>";
}

std::string stepTable(const Plan& plan, const RunResult& result) {
    std::string html =
        "<table>\n<tr><th>#</th><th>step</th><th>verdict</th><th>time (s)</th><th>action</th><th>driver</th>"
        "<th>measured</th><th>what</th></tr>\n";
    // A start that failed belongs to no step, so it gets a row of its own ahead of them. Like
    // every row it must fill the eight columns of the heading.
    if (result.startFailed) {
        std::string colour = std::string("color:") + kFailColour + ";font-weight:bold";
        html += "<tr>" + cell("") + cell("start") + cell("ERROR", colour.c_str()) + cell("") + cell("") + cell("") +
                cell("") + cell(result.startError) + "</tr>\n";
    }
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        const StepResult& step = result.steps[i];
        std::string what = step.summary;
        // Line breaks in a cell show on the page because the style sheet sets white-space to
        // pre-wrap.
        for (const std::string& detail : step.details) what += "\n" + detail;
        std::string colour = std::string("color:") + verdictColour(step.verdict) + ";font-weight:bold";
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", stepSeconds(step));
        std::string measured;
        if (step.asked) measured = answerText(plan.steps[i], step) + "\n";
        if (step.iterations > 0) measured += iterationsText(step) + "\n";
        // Expectations and measurements pair up by index. The loop stops at the shorter list, so a
        // step with fewer measurements than expectations is still listed.
        for (std::size_t k = 0; k < plan.steps[i].expect.size() && k < step.measurements.size(); ++k) {
            measured += measurementText(plan.steps[i].expect[k], step.measurements[k], step.start) + "\n";
        }
        // Each piece above ends in a line break, so the last one is taken off; the test keeps
        // pop_back from an empty string, where it is undefined.
        if (!measured.empty()) measured.pop_back();
        // The action column shows the motion test when the step has one, and otherwise the plain
        // action. The driver's text is shown only if the action was made.
        html += "<tr class=\"step\">" + cell(std::to_string(i + 1)) + cell(plan.steps[i].name) +
                cell(verdictName(step.verdict), colour.c_str()) + cell(seconds) + cell(plan.steps[i].motion.kind != MotionKind::None ? motionTestText(plan.steps[i].motion) : actionText(plan.steps[i].action)) +
                cell(step.actionMade ? step.driverText : "") + cell(measured) + cell(what) + "</tr>\n";
    }
    // The same condition as for the park's span, so that table and plot agree on whether there was
    // a park.
    if (result.park.sent && !result.startFailed) {
        Verdict park = result.park.confirmed ? Verdict::Pass : Verdict::Fail;
        std::string colour = std::string("color:") + verdictColour(park) + ";font-weight:bold";
        html += "<tr class=\"park\">" + cell("") + cell("park at the end") +
                cell(result.park.confirmed ? "PASS" : "FAIL", colour.c_str()) +
                cell(svgNumber(result.park.seconds, "%.3f")) + cell("command = " + std::to_string(ZOR3DOF_COMMAND_PARK)) +
                cell("") + cell("") + cell(parkText(result)) + "</tr>\n";
    }
    return html + "</table>\n";
}

}  // namespace

// Puts the page together from top to bottom: heading and verdict, the facts of the run, the step
// table, the plot and the motion plots. Text from the plan, the result and the context passes
// through markupText, so that characters with a meaning in HTML appear as written; text added here
// needs the same.
std::string htmlReport(const Plan& plan, const RunResult& result, const ReportContext& context) {
    Verdict verdict = runVerdict(result);
    std::string start = plan.hasStart ? plan.start[0] + " " + plan.start[1] + " " + plan.start[2] : "start_ZOR3DOF()";
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + markupText(plan.name) +
        ": " + verdictName(verdict) +
        "</title>\n<style>\nbody{font-family:sans-serif;margin:1.5em;color:#222}\n"
        "table{border-collapse:collapse;margin:1em 0}\n"
        "td,th{border:1px solid #ccc;padding:3px 8px;text-align:left;vertical-align:top;white-space:pre-wrap}\n"
        "th{background:#f0f0f0}\n.verdict{font-size:1.4em;font-weight:bold}\n</style>\n</head>\n<body>\n";
    html += "<h1>" + markupText(plan.name) + "</h1>\n<p class=\"verdict\" style=\"color:" + verdictColour(verdict) +
            "\">" + verdictName(verdict) + "</p>\n<p>plan " + markupText(plan.path) + ", serial " +
            markupText(context.serial.empty() ? "(none)" : context.serial) + ", start " + markupText(start) +
            ", platform " + std::to_string(plan.platform) + ", on " + markupText(context.hostname) + " at " +
            markupText(context.timestamp) + " UTC, " + svgNumber(result.seconds, "%.3f") + " s</p>\n<p>" +
            markupText(parkText(result)) + "; zor3dof-plan " + markupText(context.version) + ", plan SHA-256 " +
            markupText(plan.sha256) + (context.operatorName.empty() ? "" : ", operator " + markupText(context.operatorName)) +
            "</p>\n";
    if (!context.overrides.empty()) {
        html += "<p class=\"overrides\">settings over the plan's: " +
                markupText(overridesText(plan, context.overrides)) + "</p>\n";
    }
    if (!result.stationFault.empty()) {
        html += "<p class=\"station-fault\">the station's fault, not the unit's: " + markupText(result.stationFault) +
                "</p>\n";
    }
    html += stepTable(plan, result);
    // This wording describes the colours and the dashed frame set in stepSpans, limitBands and
    // operatorWaits, so a change there has to be repeated here.
    html +=
        "<p>Every reading over time; each step's span is shaded (red where it did not pass) and its limits are "
        "drawn as bands in the colour of their measure; the park at the end is shaded green when it was confirmed and orange when not; "
        "the time the operator took to answer, when nothing was read, is marked with a dashed frame.</p>\n";
    html += plot(plan, result);
    // The motion plots are drawn from a run record, built here from the same plan, result and
    // context.
    html += motionPlotsHtml(runRecordOf(plan, result, context));
    return html + "</body>\n</html>\n";
}
