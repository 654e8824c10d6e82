/*
 * Thins curves to pixel columns and appends SVG elements as text to a string the caller owns.
 * Samples go in through svgAddSample, which folds them into a series sized beforehand; svgPolyline
 * later turns that series into one path. The panel ties the pieces together: curves and axes place
 * values through svgYOf, so ticks line up with the curve. Elements land in call order, and SVG
 * paints later ones over earlier ones, so grid lines meant to lie behind a curve must be written
 * before it.
 */
#include "svg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Samples must come in time order, since first and last are taken from the order of the calls. The
// values 3, 7, 1, 5 in one column leave first 3, low 1, high 7, last 5. A column outside the
// series is dropped, because the series is never grown here.
void svgAddSample(SvgSeries& series, int column, double value) {
    if (std::isnan(value) || column < 0 || static_cast<std::size_t>(column) >= series.size()) return;
    SvgColumn& c = series[static_cast<std::size_t>(column)];
    float v = static_cast<float>(value);
    if (!c.used) {
        c = {true, v, v, v, v};
        return;
    }
    c.low = std::min(c.low, v);
    c.high = std::max(c.high, v);
    c.last = v;
}

// SVG's y grows downwards, so the high value lands on the top edge. With top 10, height 100 and
// values 0 to 50, 50 gives 10 and 0 gives 110. The panel's high and low must differ, as their
// difference is the divisor.
double svgYOf(const SvgPanel& panel, double value) {
    return panel.top + (panel.high - value) / (panel.high - panel.low) * panel.height;
}

// The half puts the point in the middle of its pixel column.
double svgXOfColumn(const SvgPanel& panel, int column) { return panel.left + column + 0.5; }

std::string svgNumber(double value, const char* format) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string svgXmlText(const std::string& text) {
    std::string out;
    for (char byte : text) {
        unsigned char b = static_cast<unsigned char>(byte);
        // Works byte by byte, so a character of two bytes in UTF-8 becomes two question marks, and
        // a tab or line feed becomes one.
        if (byte == '&') out += "&amp;";
        else if (byte == '<') out += "&lt;";
        else if (byte == '>') out += "&gt;";
        else if (byte == '"') out += "&quot;";
        else if (b < 0x20 || b >= 0x7F) out += '?';
        else out += byte;
    }
    return out;
}

// The range must be above zero for the logarithm. Aims at eight steps and rounds the step up: a
// range of 60 gives raw 7.5 and power 1, 5 is too small, so the step is 10 and there are six
// steps.
double svgTickStep(double range) {
    double raw = range / 8.0;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= raw) return factor * power;
    }
    // Reached only when rounding leaves ten times the power just below raw.
    return 10.0 * power;
}

void svgLine(std::string& svg, double x1, double y1, double x2, double y2, const std::string& attributes) {
    svg += "<line x1=\"" + svgNumber(x1) + "\" y1=\"" + svgNumber(y1) + "\" x2=\"" + svgNumber(x2) + "\" y2=\"" +
           svgNumber(y2) + "\" " + attributes + "/>\n";
}

void svgRect(std::string& svg, double x, double y, double width, double height, const std::string& attributes) {
    svg += "<rect x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(y) + "\" width=\"" + svgNumber(width) +
           "\" height=\"" + svgNumber(height) + "\" " + attributes + "/>\n";
}

// Only the content is escaped; the attributes go in as given and must already be valid markup.
void svgText(std::string& svg, double x, double y, const std::string& content, const std::string& attributes) {
    svg += "<text x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(y) + "\" " + attributes + ">" + svgXmlText(content) +
           "</text>\n";
}

void svgPolyline(std::string& svg, const SvgSeries& series, const SvgPanel& panel, bool steps,
                 const std::string& attributes) {
    std::string points;
    bool any = false;
    float held = 0.0f;
    auto add = [&](int column, float value) {
        double shown = std::min(panel.high, std::max(panel.low, static_cast<double>(value)));
        points += svgNumber(svgXOfColumn(panel, column)) + "," + svgNumber(svgYOf(panel, shown), "%.2f") + " ";
    };
    int columns = static_cast<int>(series.size());
    for (int column = 0; column < columns; ++column) {
        const SvgColumn& c = series[static_cast<std::size_t>(column)];
        if (!c.used) continue;
        // Draws the vertical edge of a step: with 2 held from column 10 and 4 first in column 15,
        // the points are (15, 2) and then (15, 4).
        if (steps && any && held != c.first) add(column, held);
        add(column, c.first);
        // At most four points a column, and one when its value never changed. The low goes before
        // the high whatever their real order, which is not stored.
        if (c.low != c.first && c.low != c.last) add(column, c.low);
        if (c.high != c.first && c.high != c.last && c.high != c.low) add(column, c.high);
        if (c.last != c.first) add(column, c.last);
        held = c.last;
        any = true;
    }
    if (!any) return;
    // Removes the space after the last point; the return above ensures there is one.
    points.pop_back();
    svg += "<polyline fill=\"none\" " + attributes + " points=\"" + points + "\"/>\n";
}

void svgValueAxis(std::string& svg, const SvgPanel& panel, double step, const char* format) {
    double x = panel.left;
    svgLine(svg, x, panel.top, x, panel.top + panel.height, "stroke=\"#333\"");
    // Starts at the first multiple of the step inside the panel: low -7 with step 5 gives -5. The
    // small allowance keeps the top tick when repeated adding overshoots by a rounding error. The
    // step must be positive or the loop does not advance.
    for (double v = std::ceil(panel.low / step) * step; v <= panel.high + 1e-9; v += step) {
        double y = svgYOf(panel, v);
        svgLine(svg, x - 5, y, x, y, "stroke=\"#333\"");
        svgLine(svg, panel.left, y, panel.left + panel.width, y, "stroke=\"#eee\"");
        double shown = std::fabs(v) < 1e-9 ? 0.0 : v;  // no "-0"
        svgText(svg, x - 8, y + 4, svgNumber(shown, format), "font-size=\"11\" text-anchor=\"end\"");
    }
}

void svgTimeAxis(std::string& svg, const SvgPanel& panel, double seconds, const std::string& caption) {
    double step = svgTickStep(seconds);
    double bottom = panel.top + panel.height;
    svgLine(svg, panel.left, bottom, panel.left + panel.width, bottom, "stroke=\"#333\"");
    // The allowance is relative here, so that the tick at the very end survives rounding for any
    // span.
    for (double t = 0.0; t <= seconds * 1.0000001; t += step) {
        double x = panel.left + t / seconds * panel.width;
        svgLine(svg, x, bottom, x, bottom + 5, "stroke=\"#333\"");
        svgText(svg, x, bottom + 17, svgNumber(t, "%g"), "font-size=\"11\" text-anchor=\"middle\"");
    }
    svgText(svg, panel.left + panel.width / 2.0, bottom + 32, caption, "font-size=\"11\" text-anchor=\"middle\"");
}
