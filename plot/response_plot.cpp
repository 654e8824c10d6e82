/*
 * Builds two standalone SVG plots, a Bode plot with gain above phase and a step response, on a
 * fixed pixel layout. Both work in two passes: the finite values are first gathered into a
 * ResponseRange, which is then settled, and only after that are values turned into pixels. The
 * range and, for the Bode plot, the LogAxis are then handed to the tick, band and curve helpers,
 * so these agree on positions. Drawing order is layering: grid and bands come first and the
 * response lines over them.
 */
#include "response_plot.h"

#include <algorithm>
#include <cmath>

#include "plot_panel.h"
#include "svg_writer.h"

namespace {

constexpr double kResponseLeft = 70.0;
constexpr double kResponseWidth = 760.0;
constexpr double kResponsePanel = 200.0;
// Room between the two Bode panels for the upper one's frequency labels and the lower one's title.
constexpr double kResponseGap = 70.0;

// Starts inverted, so the first finite value taken sets both ends. Call settle once, after the
// last take and before any yOf: each further call would pad the range again.
struct ResponseRange {
    double low = 1e300;
    double high = -1e300;
    void take(double value) {
        if (!std::isfinite(value)) return;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // At least the span given, widened by a tenth each way.
    void settle(double atLeastLow, double atLeastHigh) {
        // Values from -12 to 0 settled with -1 and 1 give -12 to 1, then a pad of 1.3 each way:
        // -13.3 to 2.3. With nothing taken, the given span alone remains, here -1.2 to 1.2.
        low = std::min(low, atLeastLow);
        high = std::max(high, atLeastHigh);
        double pad = (high - low) * 0.1;
        low -= pad;
        high += pad;
    }
};

// Ends are powers of ten held as exponents, and highDecade must be above lowDecade because x
// divides by their difference. With -1 and 1, 1 Hz has a share of 0.5 and lands at 450. The
// frequency must be above zero for its logarithm to be finite.
struct LogAxis {
    double lowDecade;
    double highDecade;
    double x(double hz) const {
        double share = (std::log10(hz) - lowDecade) / (highDecade - lowDecade);
        return kResponseLeft + share * kResponseWidth;
    }
};

double yOf(double top, const ResponseRange& range, double value) {
    // Clamping keeps anything drawn through here inside the panel; the high end of the range maps
    // to top.
    double clamped = std::min(range.high, std::max(range.low, value));
    return top + (range.high - clamped) / (range.high - range.low) * kResponsePanel;
}

void valueTicks(std::string& svg, double top, const ResponseRange& range, const char* title) {
    double step = tickStep(range.high - range.low, 6.0);
    for (double v = std::ceil(range.low / step) * step; v <= range.high; v += step) {
        double y = yOf(top, range, v);
        svgLine(svg, kResponseLeft, y, kResponseLeft + kResponseWidth, y, "stroke=\"#e4e4e4\"");
        // Repeated addition can leave a tiny remainder where zero is meant, which %g would print
        // as something like 5e-17.
        svgText(svg, kResponseLeft - 6, y + 4, svgNumber(std::fabs(v) < step * 1e-6 ? 0.0 : v, "%g"),
                "font-size=\"11\" text-anchor=\"end\"");
    }
    // Drawn after the grid lines so that the frame covers their ends.
    svgRect(svg, kResponseLeft, top, kResponseWidth, kResponsePanel, "fill=\"none\" stroke=\"#888\"");
    svgText(svg, kResponseLeft, top - 6, title, "font-size=\"12\" font-weight=\"bold\"");
}

void frequencyTicks(std::string& svg, double top, const LogAxis& axis, bool labels) {
    for (double decade = axis.lowDecade; decade <= axis.highDecade; ++decade) {
        for (double m : {1.0, 2.0, 5.0}) {
            double hz = m * std::pow(10.0, decade);
            // Ends the last decade after its first tick, with slack for rounding in log10. Decades
            // -1 to 1 give 0.1, 0.2, 0.5, 1, 2, 5 and 10 Hz.
            if (std::log10(hz) > axis.highDecade + 1e-9) break;
            double x = axis.x(hz);
            svgLine(svg, x, top, x, top + kResponsePanel, m == 1.0 ? "stroke=\"#d0d0d0\"" : "stroke=\"#eeeeee\"");
            if (labels)
                svgText(svg, x, top + kResponsePanel + 14, svgNumber(hz, "%g"),
                        "font-size=\"11\" text-anchor=\"middle\"");
        }
    }
}

// Each frequency's band from halfway (on the log axis) to its neighbours.
void bands(std::string& svg, double top, const ResponseRange& range, const LogAxis& axis, const std::vector<double>& hz,
           const std::vector<double>& low, const std::vector<double>& high, const char* kind) {
    for (std::size_t i = 0; i < hz.size() && i < low.size() && i < high.size(); ++i) {
        // A band needs both bounds, so a NaN on either side leaves this frequency without one.
        if (!std::isfinite(low[i]) || !std::isfinite(high[i])) continue;
        double x = axis.x(hz[i]);
        // Halfway in pixels is the geometric mean in frequency: between 1 and 4 Hz the edge lies
        // at 2 Hz. Neighbours are taken by index even when they have no limit themselves, so a
        // missing limit leaves a gap instead of stretching the bands beside it. The outermost
        // bands reach 12 pixels outward, and hz must ascend for the widths to come out right.
        double from = i > 0 ? (axis.x(hz[i - 1]) + x) / 2.0 : x - 12.0;
        double to = i + 1 < hz.size() ? (axis.x(hz[i + 1]) + x) / 2.0 : x + 12.0;
        double y0 = yOf(top, range, high[i]);
        double y1 = yOf(top, range, low[i]);
        // The minimum height keeps a band visible where its low and high meet.
        svgRect(svg, from, y0, std::max(1.0, to - from), std::max(2.0, y1 - y0),
                std::string("class=\"limit-band\" data-figure=\"") + kind + "\" fill=\"#1a9850\" opacity=\"0.15\"");
    }
}

void curve(std::string& svg, double top, const ResponseRange& range, const LogAxis& axis, const ResponseCurve& c,
           const std::vector<double>& values, const char* kind) {
    std::string points;
    std::string marks;
    std::string style = "class=\"response\" data-figure=\"" + std::string(kind) + "\"" +
                        svgAttribute("data-label", c.label) + svgAttribute("stroke", c.colour) +
                        " fill=\"none\" stroke-width=\"" + svgNumber(c.width, "%.1f") + "\"" +
                        (c.dashed ? " stroke-dasharray=\"6 4\"" : "");
    // Ends the current piece of the line. The empty check matters when several unusable points
    // follow each other or the curve ends on one.
    auto flush = [&]() {
        if (!points.empty()) svgPolyline(svg, points, style);
        points.clear();
    };
    for (std::size_t i = 0; i < c.hz.size() && i < values.size(); ++i) {
        // An unusable point breaks the line here instead of being bridged, so a gap in the data
        // shows as a gap.
        if (!std::isfinite(values[i]) || !(c.hz[i] > 0.0)) {
            flush();
            continue;
        }
        double x = axis.x(c.hz[i]);
        double y = yOf(top, range, values[i]);
        svgPoint(points, x, y);
        // The squares mark the measured frequencies, and make a point visible that has unusable
        // neighbours on both sides and so no line through it.
        svgRect(svg, x - 2, y - 2, 4, 4, svgAttribute("fill", c.colour));
    }
    flush();
}

}  // namespace

std::string bodePlotSvg(const BodePlot& plot) {
    double lowHz = 1e300, highHz = 0.0;
    ResponseRange gain, phase;
    for (const ResponseCurve& c : plot.curves) {
        for (std::size_t i = 0; i < c.hz.size(); ++i) {
            // A frequency that has no place on a log axis is skipped together with its gain and
            // phase, so it does not widen the value ranges either.
            if (!(c.hz[i] > 0.0) || !std::isfinite(c.hz[i])) continue;
            lowHz = std::min(lowHz, c.hz[i]);
            highHz = std::max(highHz, c.hz[i]);
            if (i < c.gainDb.size()) gain.take(c.gainDb[i]);
            if (i < c.phaseDeg.size()) phase.take(c.phaseDeg[i]);
        }
    }
    const ResponseBand& b = plot.limits;
    // Limits count towards the value ranges, so a band fits its panel even where no curve comes
    // near it. The frequency axis follows the curves alone.
    for (std::size_t i = 0; i < b.hz.size(); ++i) {
        if (i < b.gainLow.size()) gain.take(b.gainLow[i]);
        if (i < b.gainHigh.size()) gain.take(b.gainHigh[i]);
        if (i < b.phaseLow.size()) phase.take(b.phaseLow[i]);
        if (i < b.phaseHigh.size()) phase.take(b.phaseHigh[i]);
    }
    // Without a usable frequency lowHz is still 1e300 and highHz 0, whose logarithm is not finite,
    // so a default span is used.
    if (highHz <= 0.0) {
        lowHz = 0.1;
        highHz = 10.0;
    }
    gain.settle(-1.0, 1.0);
    phase.settle(-10.0, 10.0);
    // Widened to whole decades: 0.3 to 20 Hz gives -1 and 2, an axis from 0.1 to 100 Hz. The small
    // term pushes a highest frequency of exactly 10 Hz up to 2 as well.
    LogAxis axis = {std::floor(std::log10(lowHz)), std::ceil(std::log10(highHz) + 1e-12)};
    if (axis.highDecade <= axis.lowDecade) axis.highDecade = axis.lowDecade + 1.0;
    // Comes to 570, which leaves room below the phase panel, ending at 530, for its tick labels
    // and the axis title at 564.
    double height = 40.0 + 2.0 * kResponsePanel + kResponseGap + 60.0;
    std::string svg;
    svgBegin(svg, kResponseLeft + kResponseWidth + 30.0, height, false);
    svgText(svg, kResponseLeft, 16, plot.title, "font-size=\"13\" font-weight=\"bold\"");
    double gainTop = 60.0;
    double phaseTop = gainTop + kResponsePanel + kResponseGap;
    valueTicks(svg, gainTop, gain, "gain (dB)");
    valueTicks(svg, phaseTop, phase, "phase (deg)");
    frequencyTicks(svg, gainTop, axis, true);
    frequencyTicks(svg, phaseTop, axis, true);
    svgText(svg, kResponseLeft + kResponseWidth / 2, phaseTop + kResponsePanel + 34, "frequency (Hz)",
            "font-size=\"11\" text-anchor=\"middle\"");
    // Bands go in before the curves, so the lines stay readable on top of them.
    bands(svg, gainTop, gain, axis, b.hz, b.gainLow, b.gainHigh, "gain");
    bands(svg, phaseTop, phase, axis, b.hz, b.phaseLow, b.phaseHigh, "phase");
    double legendX = kResponseLeft + 80.0;
    for (const ResponseCurve& c : plot.curves) {
        curve(svg, gainTop, gain, axis, c, c.gainDb, "gain");
        curve(svg, phaseTop, phase, axis, c, c.phaseDeg, "phase");
        // A curve without a label is drawn all the same but takes no room in the legend.
        if (c.label.empty()) continue;
        svgLine(
            svg, legendX, 28, legendX + 18, 28,
            svgAttribute("stroke", c.colour) + " stroke-width=\"2\"" + (c.dashed ? " stroke-dasharray=\"6 4\"" : ""));
        svgText(svg, legendX + 22, 32, c.label, "font-size=\"11\"");
        // Advances by an estimated text width: a label of 7 bytes moves the next entry 79.5 pixels
        // on.
        legendX += 34.0 + 6.5 * static_cast<double>(c.label.size());
    }
    svgEnd(svg);
    return svg;
}

std::string stepPlotSvg(const StepPlot& plot) {
    ResponseRange values;
    double lastSecond = 0.0;
    for (std::size_t i = 0; i < plot.seconds.size() && i < plot.values.size(); ++i) {
        values.take(plot.values[i]);
        lastSecond = std::max(lastSecond, plot.seconds[i]);
    }
    // Start and target are taken too, so both fit on the axis even when the samples stop short of
    // the target.
    values.take(plot.start);
    values.take(plot.target);
    values.settle(std::min(plot.start, plot.target), std::max(plot.start, plot.target));
    // Keeps the division in x valid when there are no samples or none after time zero.
    if (!(lastSecond > 0.0)) lastSecond = 1.0;
    // Times are held to the panel, so a mark beyond the last sample sits on the right edge.
    auto x = [&](double s) { return kResponseLeft + std::min(1.0, std::max(0.0, s / lastSecond)) * kResponseWidth; };
    const double top = 44.0;
    std::string svg;
    svgBegin(svg, kResponseLeft + kResponseWidth + 30.0, top + kResponsePanel + 60.0, false);
    svgText(svg, kResponseLeft, 16, plot.title, "font-size=\"13\" font-weight=\"bold\"");
    valueTicks(svg, top, values, plot.unit.c_str());
    double step = tickStep(lastSecond, 6.0);
    for (double s = 0.0; s <= lastSecond + 1e-12; s += step) {
        svgLine(svg, x(s), top, x(s), top + kResponsePanel, "stroke=\"#eeeeee\"");
        svgText(svg, x(s), top + kResponsePanel + 14, svgNumber(s, "%g"), "font-size=\"11\" text-anchor=\"middle\"");
    }
    svgText(svg, kResponseLeft + kResponseWidth / 2, top + kResponsePanel + 34, "seconds from the command",
            "font-size=\"11\" text-anchor=\"middle\"");
    // Signed, so a downward step is negative: the band uses its size, the peak search its
    // direction.
    double span = plot.target - plot.start;
    // The 2 % band about the target, and the target itself.
    double bandTop = yOf(top, values, plot.target + 0.02 * std::fabs(span));
    // For a step from 0 to 10 the band runs from 9.8 to 10.2.
    double bandBottom = yOf(top, values, plot.target - 0.02 * std::fabs(span));
    svgRect(svg, kResponseLeft, bandTop, kResponseWidth, std::max(1.0, bandBottom - bandTop),
            "class=\"settling-band\" fill=\"#1a9850\" opacity=\"0.15\"");
    svgLine(svg, kResponseLeft, yOf(top, values, plot.target), kResponseLeft + kResponseWidth,
            yOf(top, values, plot.target), "stroke=\"#1a9850\" stroke-dasharray=\"4 3\"");
    auto mark = [&](double seconds, const char* name, const std::string& text, const char* colour) {
        // A figure that is NaN or infinite leaves out both its line and its text.
        if (!std::isfinite(seconds)) return;
        svgLine(svg, x(seconds), top, x(seconds), top + kResponsePanel,
                std::string("class=\"mark\" data-mark=\"") + name + "\" stroke=\"" + colour +
                    "\" stroke-dasharray=\"3 3\"");
        svgText(svg, x(seconds) + 3, top + 12, text, std::string("font-size=\"10\" fill=\"") + colour + "\"");
    };
    mark(plot.delayS, "delay", "delay " + svgNumber(plot.delayS, "%.3g") + " s", "#7570b3");
    if (std::isfinite(plot.riseFromS) && std::isfinite(plot.riseS)) {
        // The right edge is mapped from the end time, not from a scaled duration, so a rise that
        // runs past the plot stops at its edge.
        svgRect(svg, x(plot.riseFromS), top, std::max(1.0, x(plot.riseFromS + plot.riseS) - x(plot.riseFromS)),
                kResponsePanel, "class=\"mark\" data-mark=\"rise\" fill=\"#e6ab02\" opacity=\"0.2\"");
        // Set 14 pixels below the other marks' text, because the rise often starts close to the
        // delay mark.
        svgText(svg, x(plot.riseFromS) + 3, top + 26, "rise " + svgNumber(plot.riseS, "%.3g") + " s",
                "font-size=\"10\" fill=\"#a6761d\"");
    }
    mark(plot.settlingS, "settling", "settled " + svgNumber(plot.settlingS, "%.3g") + " s", "#1a9850");
    std::string points;
    double peak = plot.start;
    double peakAt = 0.0;
    for (std::size_t i = 0; i < plot.seconds.size() && i < plot.values.size(); ++i) {
        // Bad samples are skipped and the line joins their neighbours, unlike in the Bode curves.
        if (!std::isfinite(plot.values[i])) continue;
        svgPoint(points, x(plot.seconds[i]), yOf(top, values, plot.values[i]));
        // The product is positive when the value lies further along the step than the peak so far,
        // whichever way the step goes. From 10 to 0, a value of -1 after 0 gives -1 times -10, so
        // it becomes the peak. Equal values do not replace it, so the earliest peak is marked.
        if ((plot.values[i] - peak) * span > 0.0) {
            peak = plot.values[i];
            peakAt = plot.seconds[i];
        }
    }
    svgPolyline(svg, points, "class=\"response\" fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\"");
    // The percentage is taken as given and only the marker's place comes from the samples. NaN
    // fails the comparison, so no marker is drawn for it.
    if (plot.overshootPct > 0.0) {
        svgRect(svg, x(peakAt) - 3, yOf(top, values, peak) - 3, 6, 6,
                "class=\"mark\" data-mark=\"overshoot\" fill=\"#d73027\"");
        svgText(svg, x(peakAt) + 5, yOf(top, values, peak) - 5,
                "overshoot " + svgNumber(plot.overshootPct, "%.3g") + " %", "font-size=\"10\" fill=\"#d73027\"");
    }
    svgEnd(svg);
    return svg;
}
