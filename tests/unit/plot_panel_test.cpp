// Panels drawn from the reusable plot code as another program would use
// it: readings over time with a band per step, the band's span and limits
// placed where the time and value axes say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plot_columns.h"
#include "plot_panel.h"
#include "svg_check.h"
#include "svg_writer.h"

namespace {

// Draws one panel into an SVG string, parses that string back and compares element positions with
// ones worked out by hand. Readings first go into pixel columns; the axes, bands and curve then
// take the same view and panel, which is what makes their positions comparable. The drawing calls
// append to one string between svgBegin and svgEnd, and the bands and the curve are found again by
// their class.
constexpr std::int64_t kSecond = 1000000000;

std::string attribute(const XmlElement& element, const char* name) {
    auto found = element.attributes.find(name);
    return found == element.attributes.end() ? "" : found->second;
}

// A missing attribute reads as 0, since atof of an empty text is 0. The positions expected below
// are all nonzero, so an absent one still fails.
double number(const XmlElement& element, const char* name) { return std::atof(attribute(element, name).c_str()); }

struct Band {
    std::int64_t from;
    std::int64_t to;
    double low;
    double high;
};

TEST(PlotPanel, ReadingsWithABandPerStepLandWhereTheAxesSay) {
    TimeColumns columns = timeColumns(0, 10 * kSecond, 500);
    ColumnSeries readings(static_cast<std::size_t>(columns.count));
    for (std::int64_t at = 0; at <= 10 * kSecond; at += 10000000) {
        int column = 0;
        ASSERT_TRUE(timeColumn(columns, at, &column));
        seriesAdd(readings, column, 0.5 + 0.4 * std::sin(static_cast<double>(at) / 1e9));
    }
    TimeView view = {columns, 0, columns.count - 1, 60.0, 500.0};
    // Top 40, height 200, values 0 to 1: as y grows downwards, a value v lies at 40 + (1 - v) *
    // 200. The first band's upper limit of 0.8 is thus at y = 80, and its height is 0.2 * 200 =
    // 40.
    Panel panel = {40.0, 200.0, 0.0, 1.0};
    const Band bands[] = {{0, 4 * kSecond, 0.6, 0.8}, {4 * kSecond, 10 * kSecond, 0.3, 0.2}, {-kSecond, 20 * kSecond, -1, 2}};
    std::string svg;
    svgBegin(svg, 640, 300, false);  // as inside an HTML page
    valueAxis(svg, view, panel, 0.25, "%g", false);
    timeAxis(svg, view, panel, "time (s)");
    for (const Band& band : bands) timeBand(svg, view, panel, band.from, band.to, band.low, band.high, "class=\"band\"");
    seriesCurve(svg, readings, view, panel, false, "class=\"reading\" " + svgAttribute("data-name", "a <\"b\"> & c"));
    legendEntry(svg, 60, 20, "axis 1 \x01", "stroke=\"black\"");
    svgEnd(svg);

    std::vector<XmlElement> elements;
    std::string error;
    ASSERT_TRUE(parseXml(svg, &elements, &error)) << error;
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
    std::vector<const XmlElement*> found;
    const XmlElement* curve = nullptr;
    for (const XmlElement& element : elements) {
        if (attribute(element, "class") == "band") found.push_back(&element);
        if (attribute(element, "class") == "reading") curve = &element;
    }
    ASSERT_EQ(found.size(), 3u);
    EXPECT_NEAR(number(*found[0], "x"), 60.0, 0.1);
    // A column is 500 / 500 = 1 unit wide, so 1.1 leaves room for an edge that is off by one
    // column.
    EXPECT_NEAR(number(*found[0], "width"), 200.0, 1.1);
    EXPECT_NEAR(number(*found[0], "y"), 40.0 + 0.2 * 200, 0.1);
    EXPECT_NEAR(number(*found[0], "height"), 0.2 * 200, 0.1);
    EXPECT_NEAR(number(*found[1], "x"), 60.0 + 200.0, 1.1) << "the second step starts at 4 s of 10";
    EXPECT_NEAR(number(*found[1], "y"), 40.0 + 0.7 * 200, 0.1) << "limits given high to low";
    EXPECT_NEAR(number(*found[2], "x"), 60.0, 0.1) << "held to the panel";
    EXPECT_NEAR(number(*found[2], "width"), 500.0, 0.1);
    EXPECT_NEAR(number(*found[2], "height"), 200.0, 0.1);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(attribute(*curve, "data-name"), "a <\"b\"> & c");
    std::vector<std::pair<double, double>> points = pointsOf(attribute(*curve, "points"));
    EXPECT_LE(points.size(), 4u * 500u) << "a few points per column, not one per reading";
    for (const auto& point : points) {
        EXPECT_GE(point.first, 60.0);
        EXPECT_LE(point.first, 560.0);
        // The readings run from 0.1 to 0.9, so the curve must stay between y = 60 and y = 220,
        // with 0.1 left for rounding.
        EXPECT_GE(point.second, 40.0 + 0.1 * 200 - 0.1);
        EXPECT_LE(point.second, 40.0 + 0.9 * 200 + 0.1);
    }
    bool tenSeconds = false;
    bool legend = false;
    for (const XmlElement& element : elements) {
        tenSeconds = tenSeconds || (element.text == "10" && std::fabs(number(element, "x") - 560.0) < 0.1);
        legend = legend || element.text == "axis 1 ?";
    }
    EXPECT_TRUE(tenSeconds) << "the last tick at the right edge";
    EXPECT_TRUE(legend) << "control bytes shown as '?'";
}

}  // namespace
