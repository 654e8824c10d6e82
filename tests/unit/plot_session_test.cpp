// The session plot in process, fed line by line: times a trace may hold
// however hostile, marks merged per column, what a recorder session shows,
// one rumble panel, the pose panel, curves that lie on each other, and the
// park after a close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kinematics.h"
#include "svg_check.h"
#include "svg_plot.h"

namespace {

// Feeds sessions written as trace lines to the plot and checks the finished SVG by parsing it
// back. plotLines does the run for every test: the header goes to plotBegin, the calls to plotFeed
// in order, then plotFinish gives the picture or an error. The other helpers pick out elements by
// class or text and read their coordinates. All runs share one static SessionPlot, so each depends
// on plotBegin clearing what the run before it left, and two runs must not overlap.
const char kSimulator[] = "#ZOR3DOF-TRACE 1 source=simulator started=2026-12-18T16:40:00.000000000Z";
const char kRecorder[] = "#ZOR3DOF-TRACE 1 source=recorder library=\"v.so\" started=2026-12-18T16:40:00.000000000Z";

// What one run leaves behind: elements stays empty unless done is true, and problems gets a text
// for each line the plot refused.
struct Plotted {
    bool done = false;
    std::string svg;
    std::string error;
    std::vector<std::string> problems;
    std::vector<XmlElement> elements;
};

// Header first, then the lines; `length` is what an index of the file would say.
Plotted plotLines(const std::vector<std::string>& lines, int platform = 0, std::int64_t length = -1) {
    Plotted out;
    TraceRecord header;
    std::string error;
    EXPECT_TRUE(parseTraceLine(lines.at(0), &header, &error)) << error;
    PlotOptions options;
    // With 0 every platform is drawn, as the test with eight of them shows. Another number asks
    // for that one platform, counted from 1.
    options.platform = platform;
    options.title = "trace.txt";
    options.length = length;
    // A negative length means none was given, so the time of the last line that parses is used.
    // That is the last time and not the highest: calls at 0, 3000 and 0 seconds give a length of
    // 0.
    if (length < 0) {
        TraceRecord record;
        options.length = 0;
        for (std::size_t at = 1; at < lines.size(); ++at) {
            if (parseTraceLine(lines[at], &record, &error)) options.length = record.nanoseconds;
        }
    }
    static SessionPlot plot;  // large: kept off the stack
    plotBegin(plot, header, options);
    std::string problem;
    for (std::size_t at = 1; at < lines.size(); ++at) {
        if (!plotFeed(plot, lines[at], at + 1, &problem)) out.problems.push_back(problem);
    }
    out.done = plotFinish(plot, &out.svg, &out.error);
    if (out.done) {
        EXPECT_TRUE(parseXml(out.svg, &out.elements, &error)) << error;
    }
    return out;
}

std::string attribute(const XmlElement& element, const char* name) {
    auto found = element.attributes.find(name);
    return found == element.attributes.end() ? "" : found->second;
}

// The class must match as a whole, so "mark" does not find "mark-label". The pointers lead into
// plotted.elements and hold only while that vector lives unchanged.
std::vector<const XmlElement*> ofClass(const Plotted& plotted, const std::string& name) {
    std::vector<const XmlElement*> found;
    for (const XmlElement& element : plotted.elements) {
        if (attribute(element, "class") == name) found.push_back(&element);
    }
    return found;
}

bool hasText(const Plotted& plotted, const std::string& text) {
    for (const XmlElement& element : plotted.elements) {
        if (element.text.find(text) != std::string::npos) return true;
    }
    return false;
}

// Every coordinate of every element lies in the picture.
void expectInsideThePicture(const Plotted& plotted, const char* name) {
    // The first element is the svg root, whose size bounds all the others.
    double width = std::atof(attribute(plotted.elements.at(0), "width").c_str());
    double height = std::atof(attribute(plotted.elements.at(0), "height").c_str());
    for (const XmlElement& element : plotted.elements) {
        for (const char* x : {"x", "x1", "x2"}) {
            std::string value = attribute(element, x);
            double at = std::atof(value.c_str());
            // An absent attribute would read as 0, so only those present are judged. These may
            // start at -1, while curve points may not go below 0.
            if (!value.empty()) {
                EXPECT_TRUE(at >= -1 && at <= width) << name << " " << value;
            }
        }
        for (const auto& point : pointsOf(attribute(element, "points"))) {
            EXPECT_TRUE(point.first >= 0 && point.first <= width && point.second >= 0 && point.second <= height)
                << name << " " << element.name << " " << point.first << "," << point.second;
        }
    }
}

struct TimesCase {
    const char* name;
    const char* header;
    std::vector<std::string> calls;
    const char* note;  // a text the plot must show, or ""
};

TEST(PlotSession, AnyTimeATraceHoldsGivesAPictureInsideItsBounds) {
    const TimesCase cases[] = {
        {"back in time", kSimulator,
         {"0.000000000 start_ZOR3DOF2(\"SIM\",\"1\",\"t\") -> 1", "3000.000000000 updateMotion_ZOR3DOF(1,0.5,0.5,0.5,1)",
          "0.000000000 getStatus_ZOR3DOF(1) -> 2"},
         "times go back at line 4"},
        {"to and fro", kSimulator,
         {"0.000000000 start_ZOR3DOF2(\"SIM\",\"2\",\"t\") -> 1", "1.000000000 updateMotion_ZOR3DOF(1,0.5,0.5,0.5,1)",
          "3000.000000000 getStatus_ZOR3DOF(1) -> 1", "0.500000000 getStatus_ZOR3DOF(1) -> 1",
          "2999.000000000 sendCommand_ZOR3DOF(1,2)", "0.100000000 close_ZOR3DOF()"},
         "times go back at line 5"},
        {"before the session began", kSimulator,
         {"-5.000000000 start_ZOR3DOF2(\"SIM\",\"1\",\"t\") -> 1", "-4.000000000 updateMotion_ZOR3DOF(0.5,0.5,0.5,0.5,1)",
          "-1.000000000 getAxisPosition_ZOR3DOF(1,1) -> 0.5"},
         ""},
        {"the limits of int64", kRecorder,
         {"0.000000000 start_ZOR3DOF() -> 1", "9223372036.854775807 getAxisPosition_ZOR3DOF(1,0) -> 0.25",
          "-9223372036.854775807 getAxisPosition_ZOR3DOF(1,0) -> 0.75", "9223372036.854775807 sendCommand_ZOR3DOF(1,0)",
          "-9223372036.854775807 updateMotion_ZOR3DOF(1,0.5,0.5,0.5,1)", "0.000000000 close_ZOR3DOF()"},
         "times go back at line 4"},
        {"the highest time only", kRecorder,
         {"9223372036.854775807 start_ZOR3DOF() -> 1", "9223372036.854775807 getAxisPosition_ZOR3DOF(1,0) -> 0.25"},
         ""},
        {"no call at all", kSimulator, {}, ""},
    };
    for (const TimesCase& c : cases) {
        std::vector<std::string> lines = {c.header};
        lines.insert(lines.end(), c.calls.begin(), c.calls.end());
        // With -1 plotLines works out the length itself; 0 claims a trace of no extent, so the
        // plot has to make room as later calls come.
        for (std::int64_t length : {std::int64_t{-1}, std::int64_t{0}}) {
            Plotted plotted = plotLines(lines, 0, length);
            ASSERT_TRUE(plotted.done) << c.name << ": " << plotted.error;
            // A gtest message is evaluated only when its check fails, so front() is never called
            // on an empty list.
            EXPECT_TRUE(plotted.problems.empty()) << c.name << ": " << plotted.problems.front();
            expectInsideThePicture(plotted, c.name);
            if (*c.note != '\0') {
                EXPECT_TRUE(hasText(plotted, c.note)) << c.name;
            }
        }
    }
}

TEST(PlotSession, ManyDistinctParameterChangesMergeIntoTheirPixelColumns) {
    std::vector<std::string> lines = {kSimulator, "0.000000000 start_ZOR3DOF2(\"SIM\",\"1\",\"t\") -> 1"};
    const int changes = 20000;
    char line[160];
    for (int at = 0; at < changes; ++at) {
        // One change each millisecond, from 0.001 s to 20 s: at = 999 gives 1000 / 1000 = 1 second
        // and 0 nanoseconds. The value rises by 0.00005 each time, which six decimals still tell
        // apart, so no two labels are alike.
        std::snprintf(line, sizeof line, "%d.%09d updateMotionParameters_ZOR3DOF(1,2,%.6f,1,0)", (at + 1) / 1000,
                      (at + 1) % 1000 * 1000000, at / 20000.0);
        lines.push_back(line);
    }
    Plotted plotted = plotLines(lines);
    ASSERT_TRUE(plotted.done);
    std::size_t marks = ofClass(plotted, "mark").size();
    EXPECT_GE(marks, 1u);
    EXPECT_LE(marks, 960u) << "at most one per pixel column";
    std::size_t counted = 0;
    for (const XmlElement* label : ofClass(plotted, "mark-label")) {
        std::size_t more = label->text.find(" and ");
        // A label ending in "and 20 more" stands for 21 changes, the named one and the others; + 5
        // steps over " and " to the number. A label for a single change adds nothing, so the total
        // below is reached only if every mark merges at least two. With 20000 changes over 960
        // columns, about 21 fall in each.
        if (more != std::string::npos) counted += 1 + std::strtoul(label->text.c_str() + more + 5, nullptr, 10);
    }
    EXPECT_EQ(counted, static_cast<std::size_t>(changes)) << "the labels count every change";
    EXPECT_LT(plotted.svg.size(), 200000u);
}

TEST(PlotSession, ARecorderSessionMarksEveryActionAndShowsNoTargetsItCannotKnow) {
    Plotted plotted = plotLines({kRecorder, "0.000000000 start_ZOR3DOF() -> 1",
                                 "0.100000000 getAxisPosition_ZOR3DOF(1,0) -> 0.25",
                                 "1.000000000 updateMotion_ZOR3DOF(0.75,0.5,0.5,0.5,1)",
                                 "2.000000000 updateRumble_ZOR3DOF(3,0.25,0.5)", "3.000000000 playRumble_ZOR3DOF(4,0.5)",
                                 "4.000000000 sendCommand_ZOR3DOF(1,0)",
                                 "5.000000000 updateMotionParameters_ZOR3DOF(1,2,0.5,0.25,0)",
                                 "6.000000000 getAxisPosition_ZOR3DOF(1,0) -> 0.5", "7.000000000 close_ZOR3DOF()"});
    ASSERT_TRUE(plotted.done);
    // One label for each action. The start and the position reads give none, so together with the
    // count of 6 below there is no room for an extra mark.
    for (const char* label : {"target 0.75 0.5 0.5 0.5 1", "rumble 3 0.25 0.5", "effect 4 0.5", "park",
                              "speed 0.5 curve 0.25 type 2 opt 1", "close"}) {
        bool found = false;
        for (const XmlElement* element : ofClass(plotted, "mark-label")) found = found || element->text == label;
        EXPECT_TRUE(found) << label;
    }
    EXPECT_EQ(ofClass(plotted, "mark").size(), 6u);
    // Searches for the plural, because the mark label "target 0.75 0.5 0.5 0.5 1" is in the
    // picture and would match the singular.
    EXPECT_FALSE(hasText(plotted, "targets")) << "no legend for targets a recorder cannot know";
    EXPECT_TRUE(hasText(plotted, "as last read"));
    EXPECT_TRUE(ofClass(plotted, "target").empty());
    EXPECT_TRUE(ofClass(plotted, "pose-pitch").empty()) << "no pose from strokes read at different times";
}

TEST(PlotSession, OneRumblePanelForEveryPlatform) {
    Plotted plotted = plotLines({kSimulator, "0.000000000 start_ZOR3DOF2(\"SIM\",\"8\",\"t\") -> 1",
                                 "1.000000000 updateRumble_ZOR3DOF(3,0.25,0.5)", "2.000000000 close_ZOR3DOF()"});
    ASSERT_TRUE(plotted.done);
    EXPECT_EQ(ofClass(plotted, "platform").size(), 8u);
    // Counted over the whole picture: a panel for each platform would give 8 here.
    EXPECT_EQ(ofClass(plotted, "rumble").size(), 1u);
    EXPECT_EQ(ofClass(plotted, "rumble-intensity").size(), 1u);
    EXPECT_EQ(ofClass(plotted, "rumble-mode").size(), 1u);
}

// The value a pose curve's last point stands for, read through its axis ticks.
double lastPoseValue(const Plotted& plotted, const char* curve) {
    // Starting from NAN, a missing tick gives NAN just as a missing curve does, and EXPECT_NEAR
    // fails on that whatever its tolerance.
    double y0 = NAN;
    double y10 = NAN;
    for (const XmlElement& element : plotted.elements) {
        // The tick's text is taken to sit 4 below its grid line, so y - 4 is the line itself.
        if (element.text == "0 deg") y0 = std::atof(attribute(element, "y").c_str()) - 4;
        if (element.text == "10 deg") y10 = std::atof(attribute(element, "y").c_str()) - 4;
    }
    std::vector<const XmlElement*> found = ofClass(plotted, curve);
    if (found.empty()) return NAN;
    auto points = pointsOf(attribute(*found.front(), "points"));
    // Linear between the two ticks, with y growing downwards. If 0 deg is at 200, 10 deg at 150
    // and the point at 170, the value is (200 - 170) / (200 - 150) * 10 = 6.
    return (y0 - points.back().second) / (y0 - y10) * 10.0;
}

TEST(PlotSession, ThePosePanelShowsPitchAndRollFromTheStrokesAndCurvesOnEachOtherStayVisible) {
    // Pure pitch, left open so that the pose stays where it went.
    Plotted plotted = plotLines({kSimulator, "0.000000000 start_ZOR3DOF2(\"SIM\",\"1\",\"t\") -> 1",
                                 "0.100000000 updateMotion_ZOR3DOF(0.9,0.5,0.5,0.5,0.5)",
                                 "5.000000000 getStatus_ZOR3DOF(1) -> 1"});
    ASSERT_TRUE(plotted.done);
    double strokes[kAxisCount];
    // The expected pose goes through the strokes and is not taken straight from the target, since
    // the curve is made from strokes too. The last call at 5 s leaves the motion 4.9 s to end
    // before the final point is compared.
    strokesForPose(poseFromTarget(0.9, 0.5, 0.5, 0.5, 0.5), strokes);
    Pose pose = poseFromStrokes(strokes);
    // Makes sure the target really tilts the platform, so that the comparison below cannot pass
    // with a curve that stayed level.
    EXPECT_GT(pose.pitchDeg, 5.0);
    EXPECT_NEAR(lastPoseValue(plotted, "pose-pitch"), pose.pitchDeg, 0.2);
    EXPECT_NEAR(lastPoseValue(plotted, "pose-roll"), 0.0, 0.2);
    EXPECT_FALSE(ofClass(plotted, "pose-heave").empty());

    // Axes 1 and 2 move as one in pure pitch: drawn alike, one would hide the other.
    std::vector<const XmlElement*> curves = ofClass(plotted, "stroke");
    std::vector<const XmlElement*> targets = ofClass(plotted, "target");
    ASSERT_EQ(curves.size(), 3u);
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(attribute(*curves[0], "points"), attribute(*curves[1], "points"));
    EXPECT_NE(attribute(*curves[0], "stroke-width"), attribute(*curves[1], "stroke-width"));
    // SVG paints later elements over earlier ones, so curve 0 lies under curve 1 on the very same
    // points and shows only where it is wider.
    EXPECT_GT(std::atof(attribute(*curves[0], "stroke-width").c_str()),
              std::atof(attribute(*curves[1], "stroke-width").c_str()))
        << "the one below is the wider";
    // Dashes that start at different offsets leave the lower target line visible in the gaps of
    // the upper one.
    EXPECT_NE(attribute(*targets[0], "stroke-dashoffset"), attribute(*targets[1], "stroke-dashoffset"));
}

// Millimetres on a grid of their own, below the angles: a parked heave
// never sits on a line of degrees. What a platform ignored says so.
TEST(PlotSession, HeaveHasAPanelOfItsOwnAndIgnoredActionsAreLabelledSo) {
    // Each ignored action has its cause earlier in the session: the target at 5 s finds the
    // platform parked since the command at 2 s, and the stop at 8 s blocks both the park at 8.5 s
    // and the target at 9 s.
    Plotted plotted = plotLines({kSimulator, "0.000000000 start_ZOR3DOF() -> 1",
                                 "0.100000000 updateMotion_ZOR3DOF(0.7,0.5,0.5,0.5,1)", "2.000000000 sendCommand_ZOR3DOF(1,1)",
                                 "5.000000000 updateMotion_ZOR3DOF(0.5,0.5,0.5,0.5,1)", "6.000000000 sendCommand_ZOR3DOF(2,1)",
                                 "8.000000000 sendCommand_ZOR3DOF(3,1)", "8.500000000 sendCommand_ZOR3DOF(1,1)",
                                 "9.000000000 updateMotion_ZOR3DOF(0.5,0.5,0.5,0.5,1)", "10.000000000 close_ZOR3DOF()"});
    ASSERT_TRUE(plotted.done);
    double lowestAngle = 0.0;
    for (const char* angle : {"pose-pitch", "pose-roll"}) {
        for (const auto& point : pointsOf(attribute(*ofClass(plotted, angle).at(0), "points"))) {
            // As y grows downwards, the largest y is the lowest point on the picture. Every heave
            // point must then lie more than 50 below it.
            lowestAngle = std::max(lowestAngle, point.second);
        }
    }
    std::vector<const XmlElement*> heave = ofClass(plotted, "pose-heave");
    ASSERT_EQ(heave.size(), 1u);
    for (const auto& point : pointsOf(attribute(*heave[0], "points"))) EXPECT_GT(point.second, lowestAngle + 50.0);
    EXPECT_TRUE(hasText(plotted, "heave (mm)"));
    std::vector<std::string> labels;
    for (const XmlElement* element : ofClass(plotted, "mark-label")) labels.push_back(element->text);
    for (const char* label : {"target ignored: parked", "target ignored: stopped", "park ignored: emergency stop"}) {
        EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
    }
    // Whole texts are compared, so "park ignored: emergency stop" does not count. Two parks were
    // sent, at 2 s and 8.5 s, and only the first took effect.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "park"), 1) << "only the park that was carried out";
}

TEST(PlotSession, AfterACloseThePlotFollowsTheParkToItsEnd) {
    Plotted plotted = plotLines({kSimulator, "0.000000000 start_ZOR3DOF2(\"SIM\",\"1\",\"t\") -> 1",
                                 "1.000000000 getAxisPosition_ZOR3DOF(1,1) -> 0.5", "1.000000000 close_ZOR3DOF()"});
    ASSERT_TRUE(plotted.done);
    EXPECT_TRUE(hasText(plotted, "after the close"));
    std::vector<const XmlElement*> curves = ofClass(plotted, "stroke");
    ASSERT_EQ(curves.size(), 3u);
    for (const XmlElement* curve : curves) {
        EXPECT_EQ(attribute(*curve, "data-end"), "0") << "parked";
        auto points = pointsOf(attribute(*curve, "points"));
        ASSERT_FALSE(points.empty());
        // The plot starts at x = 80 and has 960 columns of width 1, so 959.5 is the middle of the
        // last one; 0.6 allows either of its edges.
        EXPECT_NEAR(points.back().first, 80.0 + 959.5, 0.6) << "the park ends at the right edge";
    }
    // Where the close was, the actuators were still level: at about 1 s of
    // a time axis that goes on past it.
    bool pastTheClose = false;
    // A tick at 1.5 needs an axis that runs at least half a second past the close at 1 s.
    for (const XmlElement& element : plotted.elements) pastTheClose = pastTheClose || element.text == "1.5";
    EXPECT_TRUE(pastTheClose);
}

TEST(PlotSession, APlatformTheSessionDoesNotHaveIsRefused) {
    Plotted plotted = plotLines({kSimulator, "0.000000000 start_ZOR3DOF2(\"SIM\",\"2\",\"t\") -> 1"}, 3);
    // The refusal comes out of plotFinish, after the start call has told how many platforms there
    // are. No SVG is parsed in that case.
    EXPECT_FALSE(plotted.done);
    EXPECT_EQ(plotted.error, "the session has 2 platforms: there is no platform 3");
}

}  // namespace
