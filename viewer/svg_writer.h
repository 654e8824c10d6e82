// The pieces a plot over time is drawn with: a curve thinned to one column
// per pixel (each column keeps its first, lowest, highest and last value,
// so no peak is lost and the size follows the picture), a panel that maps
// values to heights, and the SVG elements written as text.
#ifndef ZOR3DOF_VIEW_SVG_WRITER_H
#define ZOR3DOF_VIEW_SVG_WRITER_H

#include <string>
#include <vector>

struct SvgColumn {
    bool used = false;
    float first = 0.0f, low = 0.0f, high = 0.0f, last = 0.0f;
};

// One entry per pixel column of the panel it is drawn in.
using SvgSeries = std::vector<SvgColumn>;

// Adds a value to its column; a NaN is left out.
void svgAddSample(SvgSeries& series, int column, double value);

// A rectangle of the picture and the values at its bottom and top; one
// column per pixel of its width.
struct SvgPanel {
    double left;
    double top;
    double width;
    double height;
    double low;
    double high;
};

double svgYOf(const SvgPanel& panel, double value);
double svgXOfColumn(const SvgPanel& panel, int column);

// A number as printf formats it.
std::string svgNumber(double value, const char* format = "%.1f");

// Text for XML: markup characters escaped, bytes outside printable ASCII
// shown as '?', so the file is well-formed whatever the text holds.
std::string svgXmlText(const std::string& text);

// A step of 1, 2 or 5 times a power of ten giving at most about ten ticks.
double svgTickStep(double range);

void svgLine(std::string& svg, double x1, double y1, double x2, double y2, const std::string& attributes);
void svgRect(std::string& svg, double x, double y, double width, double height, const std::string& attributes);
void svgText(std::string& svg, double x, double y, const std::string& content, const std::string& attributes);

// The curve through its columns, values beyond the panel kept on its edge;
// a step curve holds its value until the next change. Writes nothing for a
// curve with no value.
void svgPolyline(std::string& svg, const SvgSeries& series, const SvgPanel& panel, bool steps,
                 const std::string& attributes);

// Value ticks and grid lines on the left edge of the panel.
void svgValueAxis(std::string& svg, const SvgPanel& panel, double step, const char* format);

// Time ticks under the panel, for a span of the seconds given.
void svgTimeAxis(std::string& svg, const SvgPanel& panel, double seconds, const std::string& caption);

#endif
