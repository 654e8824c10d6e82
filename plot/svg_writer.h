// Writing SVG text: the document, its elements and escaped text. Every
// number is written finite and every text well-formed whatever bytes it
// holds, so a picture made from a file anyone can send is always valid XML.
#ifndef ZOR3DOF_PLOT_SVG_WRITER_H
#define ZOR3DOF_PLOT_SVG_WRITER_H

#include <string>

// The number as printf formats it ("%.1f" by default); 0 for one that is
// not finite.
std::string svgNumber(double value, const char* format = "%.1f");

// The XML prolog (left out for an svg element inside an HTML page), the
// svg element of that size with a white background.
void svgBegin(std::string& svg, double width, double height, bool prolog = true);
void svgEnd(std::string& svg);

// Elements; `attributes` is written as given, after the geometry.
void svgLine(std::string& svg, double x1, double y1, double x2, double y2, const std::string& attributes);
void svgRect(std::string& svg, double x, double y, double width, double height, const std::string& attributes);
void svgText(std::string& svg, double x, double y, const std::string& content, const std::string& attributes);
// `points` as svgPoint appends them; nothing is written for none.
void svgPolyline(std::string& svg, const std::string& points, const std::string& attributes);
void svgPoint(std::string& points, double x, double y);
void svgGroupBegin(std::string& svg, const std::string& attributes);
void svgGroupEnd(std::string& svg);

// name="value", the value escaped.
std::string svgAttribute(const char* name, const std::string& value);

#endif
