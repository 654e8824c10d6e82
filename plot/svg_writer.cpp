/*
 * Appends SVG markup to a string the caller owns, so a picture is built in document order:
 * svgBegin, then elements and groups, then svgEnd. Coordinates go through appendFixed, which puts
 * 0 for a value that is not finite. A curve is collected in a string of its own with svgPoint and
 * then handed to svgPolyline. Text content and svgAttribute values pass through markupText, while
 * an element's attributes go in as given and so have to be well-formed markup already.
 */
#include "svg_writer.h"
#include "text_escape.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// N of a "%.Nf" format, -1 for any other format.
int fixedDecimals(const char* format) {
    // The checks run left to right and stop at the first mismatch, so a short format such as "%"
    // is not read past its NUL. "%.2f" gives 2; "%6.2f" and "%.10f" give -1.
    bool fixed = format[0] == '%' && format[1] == '.' && format[2] >= '0' && format[2] <= '9' && format[3] == 'f' &&
                 format[4] == '\0';
    return fixed ? format[2] - '0' : -1;
}

// The number as "%.Nf" writes it: std::to_chars gives the same digits, far
// faster than printf.
void appendFixed(std::string& out, double value, int decimals) {
    // The largest double has 309 digits before the point; with a sign, the point and at most 9
    // decimals that is 320 characters, so to_chars has room.
    char text[400];
    std::to_chars_result written =
        std::to_chars(text, text + sizeof text, std::isfinite(value) ? value : 0.0, std::chars_format::fixed, decimals);
    out.append(text, written.ptr);
}

void appendNumber(std::string& out, double value) { appendFixed(out, value, 1); }

// ` name="value"`, the value as a coordinate.
void appendGeometry(std::string& svg, const char* name, double value) {
    svg += ' ';
    svg += name;
    svg += "=\"";
    appendNumber(svg, value);
    svg += '"';
}

// The caller's attributes after the geometry, and the element's end.
void closeElement(std::string& svg, const std::string& attributes) {
    svg += ' ';
    svg += attributes;
    svg += "/>\n";
}

}  // namespace

std::string svgNumber(double value, const char* format) {
    std::string number;
    int decimals = fixedDecimals(format);
    if (decimals >= 0) {
        appendFixed(number, value, decimals);
        return number;
    }
    char text[48];
    std::snprintf(text, sizeof text, format, std::isfinite(value) ? value : 0.0);
    return number.assign(text);
}

void svgBegin(std::string& svg, double width, double height, bool prolog) {
    std::string w = svgNumber(width, "%.0f");
    std::string h = svgNumber(height, "%.0f");
    if (prolog) svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The same rounded size serves as width, height and viewBox, so one unit of a coordinate is
    // one pixel.
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
           " " + h + "\" font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

void svgEnd(std::string& svg) { svg += "</svg>\n"; }

void svgLine(std::string& svg, double x1, double y1, double x2, double y2, const std::string& attributes) {
    svg += "<line";
    appendGeometry(svg, "x1", x1);
    appendGeometry(svg, "y1", y1);
    appendGeometry(svg, "x2", x2);
    appendGeometry(svg, "y2", y2);
    closeElement(svg, attributes);
}

void svgRect(std::string& svg, double x, double y, double width, double height, const std::string& attributes) {
    svg += "<rect";
    appendGeometry(svg, "x", x);
    appendGeometry(svg, "y", y);
    // SVG does not allow a negative size. fmax also turns NaN into 0, and an infinite size becomes
    // 0 in appendFixed.
    appendGeometry(svg, "width", std::fmax(0.0, width));
    appendGeometry(svg, "height", std::fmax(0.0, height));
    closeElement(svg, attributes);
}

void svgText(std::string& svg, double x, double y, const std::string& content, const std::string& attributes) {
    svg += "<text";
    appendGeometry(svg, "x", x);
    appendGeometry(svg, "y", y);
    svg += ' ';
    svg += attributes;
    svg += '>';
    svg += markupText(content);
    svg += "</text>\n";
}

void svgPolyline(std::string& svg, const std::string& points, const std::string& attributes) {
    if (points.empty()) return;
    svg += "<polyline fill=\"none\" ";
    svg += attributes;
    svg += " points=\"";
    // svgPoint ends each point with a space; the last one is left off here, so "1.0,2.00 3.0,4.00
    // " loses its final blank.
    svg.append(points, 0, points.size() - 1);
    svg += "\"/>\n";
}

void svgPoint(std::string& points, double x, double y) {
    appendFixed(points, x, 1);
    points += ',';
    // y keeps two decimals where x keeps one: (12.34, 5.678) appends "12.3,5.68 ".
    appendFixed(points, y, 2);
    points += ' ';
}

void svgGroupBegin(std::string& svg, const std::string& attributes) { svg += "<g " + attributes + ">\n"; }

void svgGroupEnd(std::string& svg) { svg += "</g>\n"; }

std::string svgAttribute(const char* name, const std::string& value) {
    return std::string(name) + "=\"" + markupText(value) + "\"";
}
