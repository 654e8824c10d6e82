// The HTML page: the verdict, the step table and the plot, drawn with the
// session viewer's SVG pieces. One file with its style inline: no network
// and no script are needed to read it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plan_report.h"
#include "plot_columns.h"
#include "plot_panel.h"
#include "svg_writer.h"
#include "text_escape.h"

namespace {

constexpr double kLeft = 80.0;
constexpr int kColumns = 1080;
constexpr double kPictureWidth = kLeft + kColumns + 40.0;

// Each measure in the plot's own palette.
const char* const kColours[kMeasureCount] = {
    kInkColour,          kAxisColours[0],        kAxisColours[1],        kAxisColours[2],
    kParametersColour,   kPoseColours[1],        kRumbleFrequencyColour, kRumbleIntensityColour,
    kPoseColours[0],     kCommandColour,         kRumbleModeColour};

// A panel of the plot and the measures drawn in it.
struct MeasurePanel {
    const char* title;
    std::vector<Measure> measures;
    double low;
    double high;
    double tick;
    double height;
};

const char* verdictColour(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass: return kPassColour;
        case Verdict::Skipped: return kSpanColour;
        default: return kFailColour;
    }
}

// Seconds since the driver started, on the plot's clock.
std::int64_t nanosecondsOf(double seconds) {
    return static_cast<std::int64_t>(std::llround(std::clamp(seconds, 0.0, 1.0e9) * 1.0e9));
}

bool anyRead(const RunResult& result, Measure measure) {
    for (const Reading& reading : result.readings) {
        if (reading.read & (1u << measure)) return true;
    }
    return false;
}

// Each step's span, shaded, red where it did not pass, with its number on top.
void stepSpans(std::string& svg, const RunResult& result, const TimeView& view, const Panel& panel) {
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        const StepResult& step = result.steps[i];
        if (step.verdict == Verdict::Skipped) continue;
        double x = viewXOfTime(view, nanosecondsOf(step.start));
        double width = std::max(1.0, viewXOfTime(view, nanosecondsOf(step.end)) - x);
        bool passed = step.verdict == Verdict::Pass;
        const char* fill = passed ? (i % 2 == 0 ? "#f3f6fa" : "#ffffff") : "#fde0e0";
        svgRect(svg, x, panel.top, width, panel.height,
                "class=\"step-span\" data-step=\"" + std::to_string(i + 1) + "\" fill=\"" + fill + "\"");
        svgText(svg, x + 2, panel.top - 4, std::to_string(i + 1),
                std::string("font-size=\"10\" fill=\"") + verdictColour(step.verdict) + "\"");
    }
}

// The limits of each step on the panel's measures, as bands over its span.
void limitBands(std::string& svg, const Plan& plan, const RunResult& result, const MeasurePanel& plotted,
                const TimeView& view, const Panel& panel) {
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        const StepResult& step = result.steps[i];
        if (step.verdict == Verdict::Skipped) continue;
        for (const Expectation& e : plan.steps[i].expect) {
            if (std::find(plotted.measures.begin(), plotted.measures.end(), e.measure) == plotted.measures.end()) {
                continue;
            }
            std::string style = std::string("class=\"limit\" data-measure=\"") + measureName(e.measure) +
                                "\" fill=\"" + kColours[e.measure] + "\" opacity=\"0.18\"";
            std::vector<std::pair<double, double>> bands;
            if (measureIsInteger(e.measure)) {
                for (int value : e.allowed) bands.emplace_back(value - 0.25, value + 0.25);
            } else {
                bands.emplace_back(e.low, e.high);
            }
            for (const auto& band : bands) {
                if (std::max(band.first, panel.low) > std::min(band.second, panel.high)) continue;
                timeBand(svg, view, panel, nanosecondsOf(step.start), nanosecondsOf(step.end), band.first,
                         band.second, style);
            }
        }
    }
}

void drawPanel(std::string& svg, const Plan& plan, const RunResult& result, const MeasurePanel& plotted,
               const TimeView& view, double top) {
    Panel panel = {top, plotted.height, plotted.low, plotted.high};
    svgText(svg, kLeft, top - 18, plotted.title, "font-size=\"13\" font-weight=\"bold\"");
    stepSpans(svg, result, view, panel);
    valueAxis(svg, view, panel, plotted.tick, "%g", false);
    limitBands(svg, plan, result, plotted, view, panel);
    double legendX = kLeft + 8.0 * static_cast<double>(std::string(plotted.title).size()) + 20.0;
    for (Measure measure : plotted.measures) {
        ColumnSeries series(kColumns);
        for (const Reading& reading : result.readings) {
            int column = 0;
            if ((reading.read & (1u << measure)) && timeColumn(view.columns, nanosecondsOf(reading.seconds), &column)) {
                seriesAdd(series, column, reading.value[measure]);
            }
        }
        std::string colour = kColours[measure];
        // Curves that lie on each other (the strokes of a pure heave) nest, widest below.
        const char* width = measure == kMeasureAxis1 ? "4.5" : measure == kMeasureAxis2 ? "2.5" : "1.2";
        seriesCurve(svg, series, view, panel, measureIsInteger(measure),
                    std::string("class=\"reading\" data-measure=\"") + measureName(measure) + "\" stroke=\"" +
                        colour + "\" stroke-width=\"" + width + "\"");
        legendEntry(svg, legendX, top - 18, measureName(measure), "stroke=\"" + colour + "\" stroke-width=\"2\"");
        legendX += 30.0 + 7.0 * static_cast<double>(std::string(measureName(measure)).size());
    }
    timeAxis(svg, view, panel, "time since the driver started (s)");
}

std::string plot(const Plan& plan, const RunResult& result) {
    TimeView view = {timeColumns(0, nanosecondsOf(std::max(result.seconds, 0.001)), kColumns), 0, kColumns - 1, kLeft,
                     static_cast<double>(kColumns)};
    std::vector<MeasurePanel> panels = {
        {"Actuator strokes", {kMeasureAxis1, kMeasureAxis2, kMeasureAxis3}, -0.05, 1.05, 0.25, 260.0},
        {"Status", {kMeasureStatus}, -1.5, 4.5, 1.0, 130.0}};
    MeasurePanel modes = {"Types and modes", {}, -1.5, 10.5, 2.0, 130.0};
    MeasurePanel fractions = {"Parameters and rumble", {}, -0.05, 1.05, 0.25, 130.0};
    for (Measure m : {kMeasureMotionType, kMeasureOptimization, kMeasureRumbleMode}) {
        if (anyRead(result, m)) modes.measures.push_back(m);
    }
    for (Measure m : {kMeasureSpeed, kMeasureCurve, kMeasureRumbleFrequency, kMeasureRumbleIntensity}) {
        if (anyRead(result, m)) fractions.measures.push_back(m);
    }
    if (!modes.measures.empty()) panels.push_back(modes);
    if (!fractions.measures.empty()) panels.push_back(fractions);
    double height = 20.0;
    for (const MeasurePanel& panel : panels) height += panel.height + 90.0;
    std::string svg;
    svgBegin(svg, kPictureWidth, height, false);
    double top = 50.0;
    for (const MeasurePanel& panel : panels) {
        drawPanel(svg, plan, result, panel, view, top);
        top += panel.height + 90.0;
    }
    svgEnd(svg);
    return svg;
}

std::string cell(const std::string& text, const char* style = nullptr) {
    std::string open = style != nullptr ? std::string("<td style=\"") + style + "\">" : "<td>";
    return open + markupText(text) + "</td>";
}

std::string stepTable(const Plan& plan, const RunResult& result) {
    std::string html = "<table>\n<tr><th>#</th><th>step</th><th>verdict</th><th>time (s)</th><th>what</th></tr>\n";
    if (result.startFailed) {
        html += "<tr>" + cell("") + cell("start") + cell("ERROR", (std::string("color:") + kFailColour + ";font-weight:bold").c_str()) + cell("") +
                cell(result.startError) + "</tr>\n";
    }
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        const StepResult& step = result.steps[i];
        std::string what = step.summary;
        for (const std::string& detail : step.details) what += "\n" + detail;
        std::string colour = std::string("color:") + verdictColour(step.verdict) + ";font-weight:bold";
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", step.end - step.start);
        html += "<tr>" + cell(std::to_string(i + 1)) + cell(plan.steps[i].name) +
                cell(verdictName(step.verdict), colour.c_str()) + cell(seconds) + cell(what) + "</tr>\n";
    }
    return html + "</table>\n";
}

}  // namespace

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
            markupText(context.timestamp) + " UTC, " + svgNumber(result.seconds, "%.3f") + " s</p>\n";
    html += stepTable(plan, result);
    html +=
        "<p>Every reading over time; each step's span is shaded (red where it did not pass) and its limits are "
        "drawn as bands in the colour of their measure.</p>\n";
    html += plot(plan, result);
    return html + "</body>\n</html>\n";
}
