// The HTML page: the verdict, the step table and the plot, drawn with the
// session viewer's SVG pieces. One file with its style inline: no network
// and no script are needed to read it.
#include <algorithm>
#include <cmath>

#include "plan_report.h"
#include "svg_writer.h"

namespace {

constexpr double kLeft = 80.0;
constexpr int kColumns = 1080;
constexpr double kPictureWidth = kLeft + kColumns + 40.0;

const char* const kColours[kMeasureCount] = {"#000000", "#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#17becf",
                                             "#e66101", "#5e3c99", "#8c564b", "#e377c2", "#888888"};

// A panel of the plot and the measures drawn in it.
struct PlotPanel {
    const char* title;
    std::vector<Measure> measures;
    double low;
    double high;
    double tick;
    double height;
};

const char* verdictColour(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass: return "#1a7f37";
        case Verdict::Skipped: return "#777777";
        default: return "#c62828";
    }
}

int columnOf(double seconds, double span) {
    return std::clamp(static_cast<int>(seconds / span * kColumns), 0, kColumns - 1);
}

double xOf(double seconds, double span) { return kLeft + std::clamp(seconds / span, 0.0, 1.0) * kColumns; }

bool anyRead(const RunResult& result, Measure measure) {
    for (const Reading& reading : result.readings) {
        if (reading.read & (1u << measure)) return true;
    }
    return false;
}

// Each step's span, shaded, red where it did not pass, with its number on top.
void stepSpans(std::string& svg, const RunResult& result, double span, double top, double bottom) {
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        const StepResult& step = result.steps[i];
        if (step.verdict == Verdict::Skipped) continue;
        double x = xOf(step.start, span);
        double width = std::max(1.0, xOf(step.end, span) - x);
        bool passed = step.verdict == Verdict::Pass;
        const char* fill = passed ? (i % 2 == 0 ? "#f3f6fa" : "#ffffff") : "#fde0e0";
        svgRect(svg, x, top, width, bottom - top,
                "class=\"step-span\" data-step=\"" + std::to_string(i + 1) + "\" fill=\"" + fill + "\"");
        svgText(svg, x + 2, top - 4, std::to_string(i + 1),
                std::string("font-size=\"10\" fill=\"") + verdictColour(step.verdict) + "\"");
    }
}

// The limits of each step on the panel's measures, as bands over its span.
void limitBands(std::string& svg, const Plan& plan, const RunResult& result, const PlotPanel& panel,
                const SvgPanel& area, double span) {
    for (std::size_t i = 0; i < result.steps.size(); ++i) {
        const StepResult& step = result.steps[i];
        if (step.verdict == Verdict::Skipped) continue;
        double x = xOf(step.start, span);
        double width = std::max(1.0, xOf(step.end, span) - x);
        for (const Expectation& e : plan.steps[i].expect) {
            if (std::find(panel.measures.begin(), panel.measures.end(), e.measure) == panel.measures.end()) continue;
            std::string style = std::string("class=\"limit\" data-measure=\"") + measureName(e.measure) + "\" fill=\"" +
                                kColours[e.measure] + "\" opacity=\"0.18\"";
            std::vector<std::pair<double, double>> bands;
            if (measureIsInteger(e.measure)) {
                for (int value : e.allowed) bands.emplace_back(value - 0.25, value + 0.25);
            } else {
                bands.emplace_back(e.low, e.high);
            }
            for (const auto& band : bands) {
                double high = std::min(band.second, area.high);
                double low = std::max(band.first, area.low);
                if (low > high) continue;
                double y = svgYOf(area, high);
                svgRect(svg, x, y, width, std::max(1.0, svgYOf(area, low) - y), style);
            }
        }
    }
}

void drawPanel(std::string& svg, const Plan& plan, const RunResult& result, const PlotPanel& panel, double top,
               double span) {
    SvgPanel area = {kLeft, top, static_cast<double>(kColumns), panel.height, panel.low, panel.high};
    svgText(svg, kLeft, top - 18, panel.title, "font-size=\"13\" font-weight=\"bold\"");
    stepSpans(svg, result, span, top, top + panel.height);
    svgValueAxis(svg, area, panel.tick, "%g");
    limitBands(svg, plan, result, panel, area, span);
    double legendX = kLeft + 8.0 * static_cast<double>(std::string(panel.title).size()) + 20.0;
    for (Measure measure : panel.measures) {
        SvgSeries series(kColumns);
        for (const Reading& reading : result.readings) {
            if (reading.read & (1u << measure))
                svgAddSample(series, columnOf(reading.seconds, span), reading.value[measure]);
        }
        std::string colour = kColours[measure];
        svgPolyline(svg, series, area, measureIsInteger(measure),
                    std::string("class=\"reading\" data-measure=\"") + measureName(measure) + "\" stroke=\"" + colour +
                        "\" stroke-width=\"1.5\"");
        svgLine(svg, legendX, top - 22, legendX + 20, top - 22, "stroke=\"" + colour + "\" stroke-width=\"2\"");
        svgText(svg, legendX + 24, top - 18, measureName(measure), "font-size=\"11\"");
        legendX += 30.0 + 7.0 * static_cast<double>(std::string(measureName(measure)).size());
    }
    svgTimeAxis(svg, area, span, "time since the driver started (s)");
}

std::string plot(const Plan& plan, const RunResult& result) {
    double span = std::max(result.seconds, 0.001);
    std::vector<PlotPanel> panels = {
        {"Actuator strokes", {kMeasureAxis1, kMeasureAxis2, kMeasureAxis3}, -0.05, 1.05, 0.25, 260.0},
        {"Status", {kMeasureStatus}, -1.5, 4.5, 1.0, 130.0}};
    PlotPanel modes = {"Types and modes", {}, -1.5, 10.5, 2.0, 130.0};
    PlotPanel fractions = {"Parameters and rumble", {}, -0.05, 1.05, 0.25, 130.0};
    for (Measure m : {kMeasureMotionType, kMeasureOptimization, kMeasureRumbleMode}) {
        if (anyRead(result, m)) modes.measures.push_back(m);
    }
    for (Measure m : {kMeasureSpeed, kMeasureCurve, kMeasureRumbleFrequency, kMeasureRumbleIntensity}) {
        if (anyRead(result, m)) fractions.measures.push_back(m);
    }
    if (!modes.measures.empty()) panels.push_back(modes);
    if (!fractions.measures.empty()) panels.push_back(fractions);
    double height = 20.0;
    for (const PlotPanel& panel : panels) height += panel.height + 90.0;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + svgNumber(kPictureWidth, "%.0f") +
                      "\" height=\"" + svgNumber(height, "%.0f") + "\" viewBox=\"0 0 " +
                      svgNumber(kPictureWidth, "%.0f") + " " + svgNumber(height, "%.0f") +
                      "\" font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    double top = 50.0;
    for (const PlotPanel& panel : panels) {
        drawPanel(svg, plan, result, panel, top, span);
        top += panel.height + 90.0;
    }
    return svg + "</svg>\n";
}

std::string cell(const std::string& text, const char* style = nullptr) {
    std::string open = style != nullptr ? std::string("<td style=\"") + style + "\">" : "<td>";
    return open + markupText(text) + "</td>";
}

std::string stepTable(const Plan& plan, const RunResult& result) {
    std::string html = "<table>\n<tr><th>#</th><th>step</th><th>verdict</th><th>time (s)</th><th>what</th></tr>\n";
    if (result.startFailed) {
        html += "<tr>" + cell("") + cell("start") + cell("ERROR", "color:#c62828;font-weight:bold") + cell("") +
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
