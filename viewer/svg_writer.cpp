#include "svg_writer.h"

#include <cmath>
#include <cstdio>

std::string xmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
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

std::string svgNumber(double value, const char* format) {
    char text[48];
    std::snprintf(text, sizeof text, format, std::isfinite(value) ? value : 0.0);
    return text;
}

void svgBegin(std::string& svg, double width, double height, bool prolog) {
    std::string w = svgNumber(width, "%.0f");
    std::string h = svgNumber(height, "%.0f");
    if (prolog) svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w +
           "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h +
           "\" font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
}

void svgEnd(std::string& svg) { svg += "</svg>\n"; }

void svgLine(std::string& svg, double x1, double y1, double x2, double y2, const std::string& attributes) {
    svg += "<line x1=\"" + svgNumber(x1) + "\" y1=\"" + svgNumber(y1) + "\" x2=\"" + svgNumber(x2) + "\" y2=\"" +
           svgNumber(y2) + "\" " + attributes + "/>\n";
}

void svgRect(std::string& svg, double x, double y, double width, double height, const std::string& attributes) {
    svg += "<rect x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(y) + "\" width=\"" + svgNumber(std::fmax(0.0, width)) +
           "\" height=\"" + svgNumber(std::fmax(0.0, height)) + "\" " + attributes + "/>\n";
}

void svgText(std::string& svg, double x, double y, const std::string& content, const std::string& attributes) {
    svg += "<text x=\"" + svgNumber(x) + "\" y=\"" + svgNumber(y) + "\" " + attributes + ">" + xmlText(content) +
           "</text>\n";
}

void svgPolyline(std::string& svg, const std::string& points, const std::string& attributes) {
    if (points.empty()) return;
    svg += "<polyline fill=\"none\" " + attributes + " points=\"" + points.substr(0, points.size() - 1) + "\"/>\n";
}

void svgPoint(std::string& points, double x, double y) {
    points += svgNumber(x) + "," + svgNumber(y, "%.2f") + " ";
}

void svgGroupBegin(std::string& svg, const std::string& attributes) { svg += "<g " + attributes + ">\n"; }

void svgGroupEnd(std::string& svg) { svg += "</g>\n"; }

std::string svgAttribute(const char* name, const std::string& value) {
    return std::string(name) + "=\"" + xmlText(value) + "\"";
}
