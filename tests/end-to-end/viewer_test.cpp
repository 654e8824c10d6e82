// The session viewer on traces the stand-in driver writes with a clock
// stepped by hand, and on traces written line by line: the replay check,
// the plot read back as XML, bad input, and the live view in a
// pseudo-terminal while a trace grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ZOR3DOF_HOSTDRIVER.h"
#include "console_session.h"
#include "recorder_support.h"
#include "sim_clock.h"
#include "svg_check.h"
#include "trace_input.h"

namespace {

// Simulated time in nanoseconds for the driver that runs inside this process. The viewer is a
// separate program: it sees these times only through the trace, and its live view runs on real
// time.
std::int64_t gNow = 0;
std::int64_t handClock() { return gNow; }
void wait(double seconds) { gNow += std::llround(seconds * 1e9); }

// The status is the viewer's exit code, or -1 if it could not be run or was ended by a signal.
struct ViewerRun {
    int status;
    std::string output;  // standard output and error
};

// `redirect` sends standard output elsewhere (">/dev/full"); standard error stays in the run's output.
ViewerRun runViewer(const std::vector<std::string>& arguments, const std::string& redirect = "") {
    // Each argument goes to the shell in single quotes, so spaces pass unharmed but an argument
    // may not hold a single quote itself.
    std::string command = VIEWER_PROGRAM;
    for (const std::string& argument : arguments) command += " '" + argument + "'";
    // The order of the redirections matters: standard error is tied to the pipe first, and only
    // then may `redirect` send standard output elsewhere. The other way round, the error text
    // would go with it. Input comes from /dev/null so that the viewer can't read from the tester's
    // terminal.
    FILE* viewer = popen((command + " 2>&1 " + redirect + " </dev/null").c_str(), "r");
    ViewerRun run = {-1, ""};
    if (viewer == nullptr) return run;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, viewer)) > 0;) run.output.append(chunk, got);
    int status = pclose(viewer);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Creates the file if there is none and otherwise adds to its end, so a test that wants other
// contents removes the file first. Each call closes the file, which puts the text where a running
// live view can read it.
void appendFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const char kHeader[] = "#ZOR3DOF-TRACE 1 source=simulator started=2026-12-18T16:40:00.000000000Z\n";
// A short session that replays: status and position of a platform at rest.
const std::string kShortSession = std::string(kHeader) +
                                  "0.000000000 start_ZOR3DOF2(\"SIM\",\"2\",\"t\") -> 1\n"
                                  "0.100000000 getStatus_ZOR3DOF(1) -> 1\n"
                                  "0.200000000 getAxisPosition_ZOR3DOF(1,0) -> 0.5\n";

class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory = makeTempFolder("zor3dof-view-test");
        ASSERT_FALSE(directory.empty());
        tracePath = directory + "/trace.txt";
        svgPath = directory + "/plot.svg";
        // Any start will do, as the trace counts its times from the start call.
        gNow = 5000000000;
        simUseClock(handClock);
    }
    void TearDown() override {
        // Closed while the hand clock is still in use, and before the folder with the trace is
        // removed. Tests that never started the driver pass here too.
        close_ZOR3DOF();
        simUseClock(nullptr);
        removeFolder(directory);
    }

    // A session through the driver's entry points: parameters, a motion read
    // as it goes, a park, a clamped and a non-finite target, rumble, and at
    // the end a read of every axis. Returns those last reads.
    std::vector<float> writeSession(const char* platforms, const char* connection = "SIM") {
        // The highest id is also the platform that gets parked below, so with "2" platform 1 goes
        // on moving while platform 2 lies parked and refuses the later targets.
        int count = std::atoi(platforms);
        // An EXPECT, because gtest's ASSERT macros return without a value and so can't stand in a
        // function that returns one.
        EXPECT_EQ(start_ZOR3DOF2(connection, platforms, tracePath.c_str()), 1);
        updateMotionParameters_ZOR3DOF(1, 2, 1.0f, 1.0f, 0);
        wait(1.0);
        updateMotion_ZOR3DOF(0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
        readFor(1.0, 0.02, count);
        sendCommand_ZOR3DOF(1, count);
        readFor(1.0, 0.05, count);
        updateMotion_ZOR3DOF(1.0f, 0.5f, 0.5f, 0.5f, 1.0f);
        readFor(1.0, 0.05, count);
        updateMotion_ZOR3DOF(NAN, 0.5f, 0.5f, 0.5f, 0.5f);
        updateRumble_ZOR3DOF(3, 0.25f, 0.5f);
        readFor(1.0, 0.1, count);
        playRumble_ZOR3DOF(4, 0.5f);
        updateMotion_ZOR3DOF(0.2f, 0.7f, 0.5f, 0.5f, 0.5f);
        readFor(0.4, 0.1, count);
        // Ordered by platform and then axis: axis a of platform p is at (p - 1) * 3 + a - 1. The
        // waits so far add up to 1 + 1 + 1 + 1 + 1 + 0.4 = 5.4 s, the length the session list is
        // expected to show.
        std::vector<float> ends;
        for (int id = 1; id <= count; ++id) {
            for (int axis = 1; axis <= 3; ++axis) ends.push_back(getAxisPosition_ZOR3DOF(axis, id));
        }
        getLastCommError_ZOR3DOF();
        close_ZOR3DOF();
        return ends;
    }
    static void readFor(double seconds, double step, int count) {
        // The number of steps is rounded because a quotient such as 0.4 / 0.1 need not come out
        // whole. Each step reads one axis per platform, going round 1, 2, 3, so the trace holds
        // reads of every axis without three calls a step.
        for (long tick = 0; tick < std::lround(seconds / step); ++tick) {
            wait(step);
            for (int id = 1; id <= count; ++id) {
                getStatus_ZOR3DOF(id);
                getAxisPosition_ZOR3DOF(1 + static_cast<int>(tick % 3), id);
            }
        }
    }

    // Draws the trace with the given options and returns the picture's elements. Each call writes
    // svgPath anew, so a test that needs the file's size reads it before it plots again.
    std::vector<XmlElement> plot(const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments = {"--svg", svgPath};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(tracePath);
        ViewerRun run = runViewer(arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        std::vector<XmlElement> elements;
        std::string error;
        EXPECT_TRUE(parseXml(readFile(svgPath), &elements, &error)) << error;
        return elements;
    }

    std::string directory;
    std::string tracePath;
    std::string svgPath;
};

// The elements inside the platform's group.
std::vector<const XmlElement*> inPlatform(const std::vector<XmlElement>& elements, int platform) {
    // The pointers lead into `elements`, which therefore has to outlive the result. Calls on a
    // temporary, such as inPlatform(plot(), 3).empty(), ask nothing of the elements themselves.
    std::vector<const XmlElement*> found;
    for (const XmlElement& element : elements) {
        // Ancestors are indexes into the same list. The group element itself is not counted, only
        // what lies inside it.
        for (std::size_t ancestor : element.ancestors) {
            auto id = elements[ancestor].attributes.find("data-platform");
            if (id != elements[ancestor].attributes.end() && id->second == std::to_string(platform)) {
                found.push_back(&element);
            }
        }
    }
    return found;
}

// A missing attribute and an empty one both come back as "", which suits the comparisons below:
// they look for a value that is not empty.
std::string attribute(const XmlElement& element, const char* name) {
    auto found = element.attributes.find(name);
    return found == element.attributes.end() ? "" : found->second;
}

// The strokes the curves of the platform's axis pass through, read back
// through the y of the two travel-end lines.
std::vector<double> strokesOfCurve(const std::vector<const XmlElement*>& platform, int axis) {
    // NAN until the lines are found: without them each stroke is NAN too, and the comparisons made
    // with it fail instead of passing on a wrong scale.
    double y0 = NAN;
    double y1 = NAN;
    std::vector<double> strokes;
    // A pass of its own, so that the scale is known before the first curve is read, wherever the
    // lines stand in the file.
    for (const XmlElement* element : platform) {
        if (attribute(*element, "class") != "travel-end") continue;
        (attribute(*element, "data-stroke") == "0" ? y0 : y1) = std::atof(attribute(*element, "y1").c_str());
    }
    for (const XmlElement* element : platform) {
        if (element->name != "polyline" || attribute(*element, "class") != "stroke" ||
            attribute(*element, "data-axis") != std::to_string(axis)) {
            continue;
        }
        // In SVG y grows downwards, so y0 is the larger one. With y0 = 200 and y1 = 100, a point
        // at y = 130 is (200 - 130) / (200 - 100) = 0.7 of the travel. The points of several
        // polylines for one axis are joined in file order, which makes the last stroke the end of
        // the curve.
        for (const auto& point : pointsOf(attribute(*element, "points"))) strokes.push_back((y0 - point.second) / (y0 - y1));
    }
    return strokes;
}

std::string allText(const std::vector<const XmlElement*>& elements) {
    std::string text;
    // The line end after each text lets a test ask for a whole ending: "park\n" finds the label
    // "park" but not "target ignored: parked".
    for (const XmlElement* element : elements) text += element->text + "\n";
    return text;
}

TEST_F(ViewerTest, CheckAgreesWithTheDriverAndPointsAtTheFirstResultThatDiffers) {
    writeSession("2");
    ViewerRun run = runViewer({"--check", tracePath});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("all the same"), std::string::npos) << run.output;

    const std::string original = readFile(tracePath);
    // One entry point answers with a float and the other with a whole number, so both kinds of
    // comparison are put to the test.
    for (const char* entryPoint : {"getAxisPosition_ZOR3DOF(", "getStatus_ZOR3DOF("}) {
        std::vector<std::string> lines = linesOf(original);
        std::size_t changed = 0;
        for (std::size_t at = 0, seen = 0; at < lines.size() && changed == 0; ++at) {
            if (lines[at].find(entryPoint) != std::string::npos && ++seen == 30) changed = at;
        }
        ASSERT_NE(changed, 0u);
        std::string& line = lines[changed];
        // 3 is wrong for either call: a stroke lies between 0 and 1, and the park, which would
        // read as status 3, is sent only after a hundred status calls.
        line = line.substr(0, line.find(" -> ")) + " -> 3";
        std::string text;
        for (const std::string& each : lines) text += each + "\n";
        std::remove(tracePath.c_str());
        appendFile(tracePath, text);
        run = runViewer({"--check", tracePath});
        EXPECT_EQ(run.status, 1) << run.output;
        // The list counts from 0, the viewer's messages from 1.
        std::string number = std::to_string(changed + 1);
        EXPECT_NE(run.output.find("line " + number + " differs"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(number + ": " + line + "\n"), std::string::npos) << run.output;
    }
}

// A unit's profile is in the start line, so the replay moves as that unit
// moved: its delay, its loops, its play and its readings' noise.
TEST_F(ViewerTest, EveryUnitProfileReplaysToTheLastBit) {
    for (const char* connection :
         {"SIM:good", "SIM:slow-axis", "SIM:late", "SIM:backlash", "SIM:noisy:9", "SIM:uneven"}) {
        SCOPED_TRACE(connection);
        std::remove(tracePath.c_str());
        ASSERT_EQ(start_ZOR3DOF2(connection, "2", tracePath.c_str()), 1);
        updateMotionParameters_ZOR3DOF(0, 0, 1.0f, 1.0f, 0);
        // 1.5 s at 1 ms a step, with a new heave target at each one, so the platform is kept
        // chasing a moving target. The sine swings heave by 0.1, which is 0.04 of the travel, at
        // 1.5 Hz.
        for (int tick = 0; tick < 1500; ++tick) {
            wait(0.001);
            float heave = 0.5f + 0.1f * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 1.5 * tick / 1000.0));
            updateMotion_ZOR3DOF(0.5f, 0.5f, 0.5f, 0.5f, heave);
            for (int axis = 1; axis <= 3; ++axis) getAxisPosition_ZOR3DOF(axis, 2);
            getStatus_ZOR3DOF(1);
            // Platform 2, whose axes are the ones read, is stopped and 0.2 s later reset while
            // targets keep coming, so the replay has to get the halt and the restart right under
            // each profile.
            if (tick == 700) sendCommand_ZOR3DOF(3, 2);
            if (tick == 900) sendCommand_ZOR3DOF(4, 2);
        }
        close_ZOR3DOF();
        // Goes into the same trace as a second session, and the check covers both. It adds what
        // the loop above lacks: a park, a clamped target, one that is not finite, and rumble.
        writeSession("2", connection);
        ViewerRun run = runViewer({"--check", tracePath});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("all the same"), std::string::npos) << run.output;
    }
    // The same calls replayed as a unit without a profile differ.
    std::string trace = readFile(tracePath);
    // The trace left over is the last profile's. 12 is the length of "SIM:uneven" with its quotes,
    // and only the first start line is changed, so the first session alone is replayed with the
    // wrong unit while its recorded results stay.
    std::remove(tracePath.c_str());
    appendFile(tracePath, trace.replace(trace.find("\"SIM:uneven\""), 12, "\"SIM\""));
    EXPECT_EQ(runViewer({"--check", tracePath}).status, 1);
}

TEST_F(ViewerTest, PlotIsWellFormedAndItsCurvesEndAtTheReplayedPositions) {
    std::vector<float> ends = writeSession("2");
    std::vector<XmlElement> elements = plot();
    for (int id = 1; id <= 2; ++id) {
        std::vector<const XmlElement*> platform = inPlatform(elements, id);
        ASSERT_FALSE(platform.empty()) << "platform " << id;
        for (int axis = 1; axis <= 3; ++axis) {
            // The position writeSession() read last for this axis, at the index its order gives.
            float end = ends[static_cast<std::size_t>((id - 1) * 3 + axis - 1)];
            std::vector<double> strokes = strokesOfCurve(platform, axis);
            ASSERT_FALSE(strokes.empty());
            // The curve passes the positions read last, then follows the park after the close to its end.
            EXPECT_TRUE(std::any_of(strokes.begin(), strokes.end(),
                                    [&](double stroke) { return std::fabs(stroke - static_cast<double>(end)) < 1e-4; }))
                << "platform " << id << " axis " << axis;
            // Closing the driver sends the platforms to park, and the plot draws that on past the
            // last call, so each curve ends at stroke 0 and not at the position read last.
            EXPECT_NEAR(strokes.back(), 0.0, 1e-4) << "platform " << id << " axis " << axis;
            for (const XmlElement* element : platform) {
                if (attribute(*element, "class") == "stroke" && attribute(*element, "data-axis") == std::to_string(axis)) {
                    EXPECT_EQ(attribute(*element, "data-end"), floatDigits(0.0f));
                }
            }
        }
        std::string text = allText(platform);
        // Each of these is expected in both platform groups; what only the parked platform shows
        // is checked after the loop.
        for (const char* label : {"speed 1 curve 1 type 2 opt 1", "target clamped", "target ignored: not finite",
                                  "close", "time since the session began (s)", "200 mm"}) {
            EXPECT_NE(text.find(label), std::string::npos) << label << " on platform " << id;
        }
        // writeSession("2") parks the highest id, so the park and the target refused because of it
        // may appear on platform 2 and must be absent on platform 1.
        bool parked = id == 2;
        EXPECT_EQ(text.find("park\n") != std::string::npos, parked) << id;
        EXPECT_EQ(text.find("target ignored: parked") != std::string::npos, parked) << id;
        for (const XmlElement* element : platform) EXPECT_NE(attribute(*element, "class").rfind("rumble-", 0), 0u);
    }
    // The rumble has no platform id: one panel for all.
    int rumbleCurves = 0;
    bool modeAxis = false;
    for (const XmlElement& element : elements) {
        // The comparison counts as 1 or 0, so this tallies the elements whose class begins with
        // "rumble-" over the whole picture.
        rumbleCurves += attribute(element, "class").rfind("rumble-", 0) == 0;
        modeAxis = modeAxis || element.text == "mode 10";
    }
    EXPECT_EQ(rumbleCurves, 3);
    EXPECT_TRUE(modeAxis);
    EXPECT_TRUE(inPlatform(elements, 3).empty());
    elements = plot({"--platform", "2"});
    EXPECT_TRUE(inPlatform(elements, 1).empty());
    EXPECT_FALSE(inPlatform(elements, 2).empty());
}

TEST_F(ViewerTest, PlotCarriesTheMotionOnAcrossCallsThatReadNoClock) {
    ASSERT_EQ(start_ZOR3DOF2("SIM", "1", tracePath.c_str()), 1);
    updateMotion_ZOR3DOF(0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
    // The recorded calls are a second apart and ask for nothing but the error text, while the move
    // itself is over long before the position is read at 10 s. The curve has to be carried through
    // these lines to the settled stroke.
    for (int look = 0; look < 9; ++look) {
        wait(1.0);
        getLastCommError_ZOR3DOF();
    }
    wait(1.0);
    float end = getAxisPosition_ZOR3DOF(1, 1);
    // Left open: after a close the plot would follow the park.
    std::vector<XmlElement> elements = plot();
    std::vector<double> strokes = strokesOfCurve(inPlatform(elements, 1), 1);
    ASSERT_GT(strokes.size(), 4u);
    EXPECT_NEAR(strokes.back(), static_cast<double>(end), 1e-4);
    // The actuator only rises, to 0.7, and stays there.
    for (std::size_t at = 1; at < strokes.size(); ++at) {
        // The small allowance covers the digits a coordinate is written with. A real drop, such as
        // a return to the 0.5 it started from, is far larger.
        EXPECT_GE(strokes[at], strokes[at - 1] - 1e-4) << "the curve drops back at point " << at;
    }
    EXPECT_NEAR(strokes.back(), 0.7, 1e-4);
}

// A platform that sways a little all session long, read every `step`
// seconds, with one jolt of heave in the middle, briefer than a pixel
// column and higher than the sway. Returns the highest stroke read.
float writeSwayWithAJolt(const std::string& path, double step) {
    EXPECT_EQ(start_ZOR3DOF2("SIM", "1", path.c_str()), 1);
    updateMotionParameters_ZOR3DOF(0, 0, 1.0f, 1.0f, 0);
    float highest = 0.0f;
    // 100 s of session: 10000 steps at 0.01 s, 100000 at 0.001 s.
    long ticks = std::lround(100.0 / step);
    for (long tick = 0; tick < ticks; ++tick) {
        double t = static_cast<double>(tick) * step;
        wait(step);
        // A new sway target each 0.05 s whatever the step, which is every 5th tick at 0.01 s and
        // every 50th at 0.001 s. The motion stays alike in both traces, and what grows is the
        // number of reads.
        if (tick % std::lround(0.05 / step) == 0) {
            updateMotion_ZOR3DOF(static_cast<float>(0.5 + 0.005 * std::sin(t)), 0.5f, 0.5f, 0.5f, 0.5f);
        }
        // Full heave for 30 ms, then the sway target again for another 30 ms, read each
        // millisecond so that `highest` catches the top. This adds 60 ms to the session.
        if (tick == ticks / 2) {
            updateMotion_ZOR3DOF(0.5f, 0.5f, 0.5f, 0.5f, 1.0f);
            for (int ms = 0; ms < 60; ++ms) {
                if (ms == 30) updateMotion_ZOR3DOF(static_cast<float>(0.5 + 0.005 * std::sin(t)), 0.5f, 0.5f, 0.5f, 0.5f);
                wait(0.001);
                highest = std::max(highest, getAxisPosition_ZOR3DOF(3, 1));
            }
        }
        highest = std::max(highest, getAxisPosition_ZOR3DOF(3, 1));
    }
    close_ZOR3DOF();
    return highest;
}

TEST_F(ViewerTest, PlotKeepsEachPeakAndItsSizeFollowsThePictureNotTheCalls) {
    float highest = writeSwayWithAJolt(tracePath, 0.01);
    std::vector<XmlElement> elements = plot();
    std::vector<double> strokes = strokesOfCurve(inPlatform(elements, 1), 3);
    ASSERT_FALSE(strokes.empty());
    double top = *std::max_element(strokes.begin(), strokes.end());
    // The sway moves the first target value by 0.005, or 0.15 degrees of pitch, which shifts the
    // rear actuator by 1.75 * sin(0.15°) = 0.0046. Sway alone thus stays below 0.505, and anything
    // over 0.5075 has to come from the jolt.
    EXPECT_GT(static_cast<double>(highest), 0.5075) << "the jolt rises above the sway";
    EXPECT_NEAR(top, static_cast<double>(highest), 1e-4) << "the jolt's peak is kept";
    std::size_t fewCalls = readFile(svgPath).size();

    std::remove(tracePath.c_str());
    writeSwayWithAJolt(tracePath, 0.001);
    plot();
    std::size_t manyCalls = readFile(svgPath).size();
    // The limit of a fifth more bytes leaves room for small differences between the two motions,
    // yet fails at once if points are written per call.
    EXPECT_LT(static_cast<double>(manyCalls), 1.2 * static_cast<double>(fewCalls))
        << "ten times the calls: " << fewCalls << " and " << manyCalls << " bytes";
}

TEST_F(ViewerTest, SessionsAreListedAndPickedByNumber) {
    writeSession("2");
    writeSession("3");
    ViewerRun run = runViewer({"--list", tracePath});
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<std::string> lines = linesOf(run.output);
    // A heading and one line per session.
    ASSERT_EQ(lines.size(), 3u) << run.output;
    EXPECT_NE(lines[1].find("simulator  2 "), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("simulator  3 "), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(" 5.400 s"), std::string::npos) << lines[2];
    EXPECT_FALSE(inPlatform(plot(), 3).empty()) << "the last session by default";
    EXPECT_TRUE(inPlatform(plot({"--session", "1"}), 3).empty());
    run = runViewer({"--check", tracePath});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("session 1: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("session 2: "), std::string::npos) << run.output;
}

TEST_F(ViewerTest, ARecordedSessionShowsItsResultsAndHasNothingToCheck) {
    appendFile(tracePath,
               "#ZOR3DOF-TRACE 1 source=recorder library=\"/opt/vendor/lib ZOR3DOF.so\" "
               "started=2026-12-18T16:40:00.000000000Z\n"
               "0.000000000 start_ZOR3DOF() -> 1\n"
               "0.010000000 # \"getStatus_ZOR3DOF: entry point missing\"\n"
               "0.100000000 getAxisPosition_ZOR3DOF(1,0) -> 0.25\n"
               "0.100000000 getAxisPosition_ZOR3DOF(2,0) -> 0.5\n"
               "0.100000000 getAxisPosition_ZOR3DOF(3,0) -> 0.75\n"
               "1.000000000 getAxisPosition_ZOR3DOF(1,0) -> 0.300000012\n"
               "1.000000000 close_ZOR3DOF()\n");
    ViewerRun run = runViewer({"--check", tracePath});
    // Exit code 0 here means that nothing was found wrong, not that anything was compared; the
    // message is what tells the two apart.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("source=recorder has no motion model to replay: nothing checked"), std::string::npos)
        << run.output;
    std::vector<XmlElement> elements = plot();
    std::vector<const XmlElement*> platform = inPlatform(elements, 1);
    // Axes 2 and 3 are read once, at 0.1 s, and keep that value to the end; axis 1 is read again
    // at 1 s and ends there. The calls name platform 0, which counts as platform 1.
    const char* ends[] = {"0.300000012", "0.5", "0.75"};
    for (int axis = 1; axis <= 3; ++axis) {
        std::vector<double> strokes = strokesOfCurve(platform, axis);
        ASSERT_FALSE(strokes.empty()) << axis;
        EXPECT_NEAR(strokes.back(), std::atof(ends[axis - 1]), 1e-4) << axis;
    }
    run = runViewer({"--list", tracePath});
    EXPECT_NE(run.output.find("recorder"), std::string::npos) << run.output;
}

// One run of the viewer and what it must answer. Exit code 2 goes with a command line that can't
// be followed, including one that names a session or platform the trace does not have; 1 with a
// file that can't be used or written, or a check that fails or is incomplete; 0 with output that
// could still be made.
struct BadInput {
    const char* name;
    const char* trace;  // nullptr: no file at all
    std::vector<std::string> arguments;  // TRACE and OUT stand for the paths
    int status;
    const char* message;
};

TEST_F(ViewerTest, BadInputGetsAClearMessageAndTheRestIsStillUsed) {
    const std::string garbled = kShortSession + "not a trace line\n0.300000000 getStatus_ZOR3DOF(1) -> 1\n";
    const std::string wrongArguments = kShortSession + "0.300000000 getStatus_ZOR3DOF() -> 1\n";
    const std::string manyArguments = kShortSession + "0.300000000 getStatus_ZOR3DOF(1,1,1,1,1,1) -> 1\n";
    // No line end: this is taken as a line still being written, not as a bad one, so the check
    // passes on what comes before it.
    const std::string unfinished = kShortSession + "0.300000000 getStatus_ZOR3D";
    // An empty trace text still makes an empty file, unlike nullptr. The two largest session
    // numbers sit on either side of what 64 bits hold: the first is a valid number that names no
    // session, the second is refused as a number.
    const BadInput cases[] = {
        {"missing file, check", nullptr, {"--check", "TRACE"}, 1, "cannot open"},
        {"missing file, plot", nullptr, {"--svg", "OUT", "TRACE"}, 1, "cannot open"},
        {"missing file, list", nullptr, {"--list", "TRACE"}, 1, "cannot open"},
        {"a folder", "", {"--check", "/"}, 1, "cannot read /"},
        {"no session", "garbage\n", {"--svg", "OUT", "TRACE"}, 1, "no session in it"},
        {"bad line, list", garbled.c_str(), {"--list", "TRACE"}, 0, "simulator"},
        {"bad line, plot", garbled.c_str(), {"--svg", "OUT", "TRACE"}, 0, "line 5: no time at the start, skipped"},
        {"bad line, check", garbled.c_str(), {"--check", "TRACE"}, 1, "the check is incomplete"},
        {"more arguments than any call", manyArguments.c_str(), {"--check", "TRACE"}, 1, "line 5: more than 5 arguments"},
        {"wrong arguments", wrongArguments.c_str(), {"--check", "TRACE"}, 1, "line 5: getStatus_ZOR3DOF takes 1 arguments"},
        {"unfinished last line", unfinished.c_str(), {"--check", "TRACE"}, 0, "the last line is not complete yet"},
        {"no arguments", "", {}, 2, "no trace file named"},
        {"unknown option", "", {"--bogus", "TRACE"}, 2, "unknown option --bogus"},
        {"session 0", "", {"--session", "0", "TRACE"}, 2, "--session takes a number from 1"},
        {"session not a number", "", {"--session", "x", "TRACE"}, 2, "--session takes a number"},
        {"platform 9", "", {"--platform", "9", "TRACE"}, 2, "--platform takes a number from 1 to 8"},
        {"svg without a file", "", {"--svg"}, 2, "--svg needs a value"},
        {"two modes", "", {"--check", "--list", "TRACE"}, 2, "one at a time"},
        {"two traces", "", {"TRACE", "TRACE"}, 2, "one trace file at a time"},
        {"no such session", kShortSession.c_str(), {"--session", "5", "--check", "TRACE"}, 2, "there is no session 5"},
        {"no such platform", kShortSession.c_str(), {"--svg", "OUT", "--platform", "3", "TRACE"}, 2, "no platform 3"},
        {"unwritable plot", kShortSession.c_str(), {"--svg", "/nonexistent-folder/plot.svg", "TRACE"}, 1, "cannot write"},
        {"plot over its trace", kShortSession.c_str(), {"--svg", "TRACE", "TRACE"}, 2, "is the trace it is drawn from"},
        {"no session, list", "garbage\n", {"--list", "TRACE"}, 1, "no session in it"},
        {"a folder, list", "", {"--list", "DIR"}, 1, "it is a folder, not a trace file"},
        {"a folder, live", "", {"DIR"}, 1, "it is a folder, not a trace file"},
        {"a FIFO never written, list", "", {"--list", "FIFO"}, 1, "it is a FIFO, not a trace file"},
        {"a FIFO never written, check", "", {"--check", "FIFO"}, 1, "it is a FIFO, not a trace file"},
        {"a FIFO never written, live", "", {"FIFO"}, 1, "it is a FIFO, not a trace file"},
        {"a device, check", "", {"--check", "/dev/zero"}, 1, "it is a device, not a trace file"},
        {"a device, plot", "", {"--svg", "OUT", "/dev/zero"}, 1, "it is a device, not a trace file"},
        {"the largest session number", kShortSession.c_str(), {"--session", "18446744073709551615", "--check", "TRACE"},
         2, "there is no session 18446744073709551615"},
        {"a session number past the largest", "", {"--session", "18446744073709551616", "TRACE"}, 2,
         "--session takes a number from 1"},
        {"a negative session number", "", {"--session", "-1", "TRACE"}, 2, "--session takes a number from 1"},
    };
    const std::string fifoPath = directory + "/fifo";
    // Nobody ever writes to this FIFO. An ordinary open for reading would wait for a writer, and
    // /dev/zero never comes to an end, so the viewer has to tell what kind of file it has before
    // it reads; runViewer() waits until it exits.
    ASSERT_EQ(mkfifo(fifoPath.c_str(), 0600), 0);
    for (const BadInput& c : cases) {
        std::remove(tracePath.c_str());
        if (c.trace != nullptr) appendFile(tracePath, c.trace);
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) {
            // A placeholder is replaced only when it is the whole argument. The paths are known
            // only once the fixture has made its folder, which is why the table can't hold them.
            arguments.push_back(argument == "TRACE" ? tracePath
                                : argument == "OUT" ? svgPath
                                : argument == "DIR" ? directory
                                : argument == "FIFO" ? fifoPath
                                                     : argument);
        }
        ViewerRun run = runViewer(arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ": " << run.output;
    }
    std::remove(fifoPath.c_str());
}

// A file of bad lines costs the plot no more memory than a good one: the
// first few are reported, the rest counted.
// A line over the limit is reported once by every mode, as too long.
TEST_F(ViewerTest, ALineOverTheLimitIsReportedOnceAsTooLong) {
    // The digits alone reach the limit and the call around them takes the line past it. The good
    // line after it checks that reading picks up again at the next line end.
    appendFile(tracePath, kShortSession + "0.300000000 getStatus_ZOR3DOF(" + std::string(kReadLineLimit, '1') + ") -> 1\n" +
                              "0.400000000 getStatus_ZOR3DOF(1) -> 1\n");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--svg", svgPath, tracePath}, std::vector<std::string>{"--check", tracePath}}) {
        ViewerRun run = runViewer(arguments);
        const std::string report = "line 5: longer than the 4 MiB line limit, skipped";
        std::size_t first = run.output.find(report);
        EXPECT_NE(first, std::string::npos) << arguments[0] << ": " << run.output;
        // The skipped line must not come up a second time in another guise, for instance as a line
        // without a result.
        EXPECT_EQ(run.output.find("line 5:", first + 1), std::string::npos) << arguments[0] << ": " << run.output;
    }
}

TEST_F(ViewerTest, ManyBadLinesShowTheFirstFewAndCountTheRest) {
    std::string trace = kShortSession;
    for (int bad = 0; bad < 25; ++bad) trace += "not a trace line\n";
    appendFile(tracePath, trace);
    // The plot is drawn from the good lines; the check is incomplete.
    const struct {
        std::vector<std::string> arguments;
        int status;
    } modes[] = {{{"--svg", svgPath, tracePath}, 0}, {{"--check", tracePath}, 1}};
    for (const auto& mode : modes) {
        ViewerRun run = runViewer(mode.arguments);
        EXPECT_EQ(run.status, mode.status) << mode.arguments[0] << ": " << run.output;
        EXPECT_NE(run.output.find("line 5: no time at the start, skipped"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("line 14: no time at the start, skipped"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("line 15: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(": and 15 more lines skipped"), std::string::npos) << run.output;
    }
    EXPECT_FALSE(inPlatform(plot(), 2).empty()) << "the good lines are still plotted";
}

TEST_F(ViewerTest, OutputThatCannotBeWrittenEndsWithStatusOne) {
    appendFile(tracePath, kShortSession);
    for (const char* mode : {"--list", "--check", "--help"}) {
        // Writes to /dev/full fail as on a disk with no room left. runViewer() keeps standard
        // error on the pipe, so the complaint can still be read.
        ViewerRun run = runViewer({mode, tracePath}, ">/dev/full");
        if (std::string(mode) == "--help") run = runViewer({mode}, ">/dev/full");
        EXPECT_EQ(run.status, 1) << mode << ": " << run.output;
        EXPECT_NE(run.output.find("cannot write the output"), std::string::npos) << mode << ": " << run.output;
    }
}

// Whether the text holds a byte that could steer a terminal: a control
// byte other than the line end, or one outside ASCII.
bool holdsTerminalControl(const std::string& text) {
    for (char byte : text) {
        // char may be signed, and a byte such as 0x9B would then be negative and pass for a value
        // below 0x20. From 0x7F up everything counts: DEL, the 8-bit control codes, of which 0x9B
        // starts a sequence just as ESC [ does, and the bytes of any text outside ASCII.
        unsigned char b = static_cast<unsigned char>(byte);
        if ((b < 0x20 && b != '\n') || b >= 0x7F) return true;
    }
    return false;
}

// The literal below is split after \x9b because a C++ hex escape takes in each hex digit that
// follows it, and the 8 is one.
TEST_F(ViewerTest, TextsFromTheTraceReachTheTerminalEscaped) {
    // A header field takes any byte but a space; a quoted text decodes its escapes.
    appendFile(tracePath,
               "#ZOR3DOF-TRACE 1 source=sim\x1b[2J\x1b]0;title\x07 started=\x1b[?1049h\x9b" "8m\n"
               "0.000000000 start_ZOR3DOF2(\"SIM\",\"\\x1b[8m2\",\"t\") -> 1\n"
               "#ZOR3DOF-TRACE 1 source=simulator started=2026-12-18T16:40:00.000000000Z\n"
               "0.000000000 start_ZOR3DOF2(\"SIM\",\"1\",\"t\") -> 1\n"
               "0.100000000 getStatus_ZOR3DOF(1) -> 4\r\n"
               "0.200000000 \x1b[2Jnot a line\n");
    for (const char* mode : {"--list", "--check"}) {
        ViewerRun run = runViewer({mode, tracePath});
        // The list has two headers to show and ends with 0. The check ends with 1, for the last
        // line has no time and the recorded status 4 is not what a ready platform gives.
        EXPECT_EQ(run.status, std::string(mode) == "--list" ? 0 : 1) << mode << ": " << run.output;
        EXPECT_FALSE(holdsTerminalControl(run.output)) << mode << ": " << run.output;
        EXPECT_NE(run.output.find("\\x1B"), std::string::npos) << mode << ": " << run.output;
    }
    ViewerRun run = runViewer({"--list", tracePath});
    EXPECT_NE(run.output.find("sim\\x1B[2J\\x1B]0;title\\x07"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\\x1B[?1049h\\x9B8m"), std::string::npos) << run.output;
    // The trace spells this byte \x1b inside quotes, and it comes out as \x1B: the text was
    // decoded on reading and escaped anew on printing.
    EXPECT_NE(run.output.find("\\x1B[8m2"), std::string::npos) << run.output;
    run = runViewer({"--check", tracePath});
    // The carriage return before the line end belongs to the line as it was read, and it is shown
    // escaped like any other control byte.
    EXPECT_NE(run.output.find("5: 0.100000000 getStatus_ZOR3DOF(1) -> 4\\x0D\n"), std::string::npos) << run.output;
}

// The live view in a pseudo-terminal, against a trace this test writes.
class LiveViewTest : public ViewerTest {
protected:
    void TearDown() override {
        // Still running, if a test gave up half way: a pid is set and no exit has been collected.
        // The viewer is killed and waited for before the fixture removes the folder it reads from.
        if (session.pid > 0 && session.waitStatus == -1) {
            kill(session.pid, SIGKILL);
            waitForExit(session, 2000);
        }
        // Tests that close the terminal themselves set this to -1 so that it isn't closed twice.
        if (session.master >= 0) close(session.master);
        ViewerTest::TearDown();
    }
    void startView() { ASSERT_TRUE(startInTerminal(session, VIEWER_PROGRAM, {tracePath}, {})); }
    void resize(unsigned short columns, unsigned short rows) {
        // winsize takes the rows first. Setting it on the master side makes the kernel tell the
        // viewer with SIGWINCH, so no key or new trace line is needed for a redraw.
        winsize size = {rows, columns, 0, 0};
        ASSERT_EQ(ioctl(session.master, TIOCSWINSZ, &size), 0);
    }
    ::testing::AssertionResult see(const std::string& text, int timeoutMs = 5000) {
        if (waitForText(session, text, timeoutMs)) return ::testing::AssertionSuccess();
        // Shows what came in since the last mark, with the escape sequences made readable.
        return ::testing::AssertionFailure() << "no " << ::testing::PrintToString(text) << " after "
                                             << ::testing::PrintToString(session.output.substr(session.mark));
    }
    ConsoleSession session;
};

// Builds the row the view should draw, so that a test states only the width and two strokes. With
// 32 cells and 0.7 for both, 0.7 * 32 = 22.4 gives 22 '#' and the T in cell 22, just after them.
// The T is set last and so covers a '#' if the target lies behind the position. A target of 1
// would fall one past the end and is held to the last cell.
std::string barLine(int axis, const char* name, int cells, double position, double target) {
    std::string bar(static_cast<std::size_t>(cells), '.');
    for (long at = 0; at < std::lround(position * cells); ++at) bar[static_cast<std::size_t>(at)] = '#';
    bar[static_cast<std::size_t>(std::min<long>(cells - 1, static_cast<long>(target * cells)))] = 'T';
    char values[64];
    std::snprintf(values, sizeof values, "| 200 mm %.3f -> %.3f", position, target);
    return "  " + std::to_string(axis) + " " + name + " 0 mm |" + bar + values;
}

TEST_F(LiveViewTest, FollowsATraceAsItGrowsAndMovesTheActuatorsBetweenCalls) {
    startView();
    ASSERT_TRUE(see("waiting for the file to be written"));
    appendFile(tracePath, std::string(kHeader) + "0.000000000 start_ZOR3DOF2(\"SIM\",\"2\",\"t\") -> 1\n");
    ASSERT_TRUE(see("Platform 2: ready"));
    // 120 columns at first, then 80 by 24: the bars take the width there is.
    EXPECT_TRUE(see(barLine(1, "front left ", 72, 0.5, 0.5)));
    // Forty columns fewer, and the bar gives up all forty: 72 cells become 32, while the labels
    // and numbers keep their places.
    resize(80, 24);
    EXPECT_TRUE(see(barLine(1, "front left ", 32, 0.5, 0.5)));

    appendFile(tracePath, "0.100000000 updateMotion_ZOR3DOF(0.5,0.5,0.5,0.5,1)\n");
    EXPECT_TRUE(see("Platform 1: moving"));
    // No more calls come: the model carries the motion on to its end.
    EXPECT_TRUE(see("Platform 1: ready"));
    EXPECT_TRUE(see(barLine(3, "rear centre", 32, 0.7, 0.7)));

    appendFile(tracePath, "not a trace line\n1.000000000 sendCommand_ZOR3DOF(1,");
    EXPECT_TRUE(see("1 lines skipped, last line 4: no time at the start"));
    appendFile(tracePath, "1)\n");
    EXPECT_TRUE(see("Platform 1: parking")) << "a line is read once it is complete";
    EXPECT_TRUE(see("Platform 1: parked"));

    // A new header in the same file starts session 2, and the view moves on to it. In the problem
    // text the escaped quotes are decoded, while the byte 0xFF is shown escaped.
    appendFile(tracePath, std::string(kHeader) + "0.000000000 start_ZOR3DOF2(\"SIM\",\"1\",\"t\") -> 1\n" +
                              "0.000100000 getLastCommError_ZOR3DOF() -> \"objetivo \\\"raro\\\"\\xFF\"\n");
    EXPECT_TRUE(see("session 2/2"));
    EXPECT_TRUE(see("last problem: objetivo \"raro\"\\xFF"));

    // Keys arrive one by one only after the viewer has switched off line mode. A q typed earlier
    // would wait in the terminal for an Enter that never comes.
    ASSERT_TRUE(waitForLineMode(session, false));
    typeBytes(session, "q");
    int status = waitForExit(session);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    bool lineMode = false;
    bool echo = false;
    ASSERT_TRUE(terminalLineModeNow(session, &lineMode, &echo));
    EXPECT_TRUE(lineMode && echo) << "the terminal is given back as it was";
    // The two sequences show the cursor again and leave the alternate screen.
    EXPECT_NE(session.output.rfind("\x1b[?25h\x1b[?1049l"), std::string::npos) << "back to the screen it found";
}

TEST_F(LiveViewTest, ARecordedSessionShowsWhatItsCallsAnswered) {
    appendFile(tracePath,
               "#ZOR3DOF-TRACE 1 source=recorder library=\"/opt/vendor/lib.so\" started=2026-12-18T16:40:00.000000000Z\n"
               "0.000000000 start_ZOR3DOF2(\"COM3\",\"x\",\"-\") -> 1\n"
               "0.100000000 getAxisPosition_ZOR3DOF(1,2) -> 0.25\n"
               "0.100000000 getStatus_ZOR3DOF(2) -> 4\n"
               "0.200000000 updateRumble_ZOR3DOF(3,0.5,0.75)\n");
    ASSERT_TRUE(startInTerminal(session, VIEWER_PROGRAM, {"--platform", "2", tracePath}, {}));
    // Without a model nothing moves between calls, so the bars hold the last position read, and
    // the target, which no getter reports, is a dash.
    EXPECT_TRUE(see("recorded results only: no motion model for source=recorder; positions as last read"));
    EXPECT_TRUE(see("Platform 2: emergency stop"));
    // 0.25 of 72 cells is 18, and the other 54 stay empty. No T is drawn because the target isn't
    // known.
    EXPECT_TRUE(see("  1 front left  0 mm |" + std::string(18, '#') + std::string(54, '.') + "| 200 mm 0.250 -> -"));
    EXPECT_TRUE(see("rumble mode 3  freq 0.50  int 0.75"));
    EXPECT_EQ(session.output.find("Platform 1:"), std::string::npos) << "--platform 2 shows that one only";
    ASSERT_TRUE(waitForLineMode(session, false));
    typeBytes(session, "q");
    EXPECT_EQ(waitForExit(session), 0);
}

// Values far outside their range keep every field in its width, and a
// driver text longer than a row is shown whole on the rows below.
TEST_F(LiveViewTest, HugeValuesKeepTheirFieldsAndALongProblemIsShownWhole) {
    // 209 characters. An 80-column screen is filled to 79, and "last problem: " takes 14 of them,
    // so the text breaks after 65 characters, then after 79 more, and the last 65 go on a third
    // row.
    const std::string problem = std::string(100, 'a') + " " + std::string(100, 'b') + " the end";
    appendFile(tracePath, "#ZOR3DOF-TRACE 1 source=recorder started=2026-12-18T16:40:00.000000000Z\n"
                          "0.000000000 start_ZOR3DOF() -> 1\n"
                          "0.100000000 updateMotionParameters_ZOR3DOF(1,2,3.40282347e+38,-3.40282347e+38,1)\n"
                          "0.200000000 getLastCommError_ZOR3DOF() -> \"" + problem + "\"\n");
    startView();
    resize(80, 24);
    // The largest float would take 39 digits written out; one significant digit with an exponent
    // keeps the fields after it in place.
    EXPECT_TRUE(see("  speed 3e+38  curve -3e+38  type 2  opt 1   rumble mode -"));
    EXPECT_TRUE(see("last problem: " + problem.substr(0, 79 - 14) + "\x1b[K\r\r\n" + problem.substr(79 - 14, 79) + "\x1b[K\r\r\n" +
                    problem.substr(79 - 14 + 79) + "\x1b[K"));
    ASSERT_TRUE(waitForLineMode(session, false));
    typeBytes(session, "q");
    EXPECT_EQ(waitForExit(session), 0);
}

TEST_F(LiveViewTest, CtrlCAndTheEndOfTheTerminalLeaveCleanly) {
    appendFile(tracePath, kShortSession);
    for (bool hangUp : {false, true}) {
        // Each pass needs a new record, since the viewer of the one before has exited and its
        // terminal is closed.
        session = ConsoleSession();
        startView();
        ASSERT_TRUE(see("Platform 1: ready"));
        ASSERT_TRUE(waitForLineMode(session, false));
        if (hangUp) {
            // Closing the master side hangs up the terminal, which the kernel reports to the
            // viewer as SIGHUP. The terminal's settings can't be looked at after that, so they are
            // checked in the Ctrl+C pass only.
            close(session.master);
            session.master = -1;
        } else {
            typeBytes(session, "\x03");
        }
        int status = waitForExit(session);
        // A hang-up ends the view by its signal, so that whoever hung up sees it did.
        if (hangUp) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << "hang-up " << status;
        else EXPECT_TRUE(WIFEXITED(status)) << "Ctrl+C " << status;
        if (!hangUp) {
            bool lineMode = false;
            bool echo = false;
            ASSERT_TRUE(terminalLineModeNow(session, &lineMode, &echo));
            EXPECT_TRUE(lineMode && echo);
            close(session.master);
        }
    }
}

TEST_F(LiveViewTest, SigtermEndsTheViewByItsSignalWithTheTerminalRestored) {
    appendFile(tracePath, kShortSession);
    startView();
    ASSERT_TRUE(see("Platform 1: ready"));
    ASSERT_TRUE(waitForLineMode(session, false));
    // Sent only once line mode is off, for before that there would be no changed terminal to give
    // back. The viewer has to restore it first and then still die by the signal, so that its
    // parent sees SIGTERM and not a plain exit.
    kill(session.pid, SIGTERM);
    int status = waitForExit(session);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(terminalAsFound(session));
    EXPECT_NE(session.output.rfind("\x1b[?25h\x1b[?1049l"), std::string::npos);
}

TEST_F(LiveViewTest, AfterACloseThePlatformsParkToTheEndAndReadClosed) {
    startView();
    ASSERT_TRUE(see("waiting for the file to be written"));
    // The close comes 0.05 s after the target, while the platform is still rising, so the park has
    // to take over from a motion under way.
    appendFile(tracePath, std::string(kHeader) + "0.000000000 start_ZOR3DOF2(\"SIM\",\"1\",\"t\") -> 1\n" +
                              "0.100000000 updateMotion_ZOR3DOF(0.5,0.5,0.5,0.5,1)\n" + "0.150000000 close_ZOR3DOF()\n");
    EXPECT_TRUE(see("Platform 1: parking"));
    // The park goes on with no further line: the actuators come down.
    EXPECT_TRUE(see("Platform 1: closed"));
    // At stroke 0 there is no '#' at all, and the T stands alone in the first cell.
    EXPECT_TRUE(see(barLine(3, "rear centre", 72, 0.0, 0.0)));
    ASSERT_TRUE(waitForLineMode(session, false));
    typeBytes(session, "q");
    EXPECT_EQ(waitForExit(session), 0);
}

// The frame last drawn: what follows the last move to the top left.
std::string lastFrame(const ConsoleSession& session) {
    // ESC [ H moves the cursor to the top left, where each redraw begins. Before the first one the
    // result is empty.
    std::size_t top = session.output.rfind("\x1b[H");
    return top == std::string::npos ? "" : session.output.substr(top);
}

TEST_F(LiveViewTest, TheTopLineKeepsTheSessionsStateAndTheQuitKeyStaysInSight) {
    appendFile(tracePath, kShortSession + "0.300000000 close_ZOR3DOF()\n");
    startView();
    resize(80, 24);
    // The path is longer than the docs' example: its left gives way.
    const std::string tail = "  session 1/1  simulator  last call 0.300 s  closed";
    // An 80-column screen is filled to 79. The tail takes 51 of them and the dots 3, which leaves
    // the last 25 characters of the path. The program's name is gone as well at this width; it
    // comes back at 120 columns.
    std::string shortened = "..." + tracePath.substr(tracePath.size() - (79 - tail.size() - 3)) + tail;
    ASSERT_TRUE(see(shortened + "\x1b[K"));
    resize(120, 24);
    EXPECT_TRUE(see("zor3dof-view " + tracePath + tail + "\x1b[K"));
    resize(20, 5);
    // At 20 columns the path is gone too and the state itself is cut at 19 characters, but the
    // session number survives.
    ASSERT_TRUE(see("session 1/1  simula\x1b[K"));
    EXPECT_TRUE(see("q quits"));
    std::string frame = lastFrame(session);
    EXPECT_NE(frame.find("q quits"), std::string::npos) << frame;
    EXPECT_EQ(frame.find("\x1b[K\r\n", frame.find("q quits")), std::string::npos) << "the quit key on the last row";
    ASSERT_TRUE(waitForLineMode(session, false));
    typeBytes(session, "q");
    EXPECT_EQ(waitForExit(session), 0);
}

TEST_F(LiveViewTest, FollowsATraceThroughALinkInAFolderMadeLaterAndOneReplaced) {
    const std::string folder = directory + "/later";
    const std::string linked = folder + "/trace.txt";
    // Neither the link nor its folder exists yet, so the viewer can't rely on watching the folder
    // from the start.
    ASSERT_TRUE(startInTerminal(session, VIEWER_PROGRAM, {linked}, {}));
    ASSERT_TRUE(see("waiting for the file to be written"));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    appendFile(tracePath, kShortSession);
    // The trace is complete before the link appears, so the first sight of the file already holds
    // all four lines.
    ASSERT_EQ(symlink(tracePath.c_str(), linked.c_str()), 0);
    EXPECT_TRUE(see("last call 0.200 s"));
    appendFile(tracePath, "0.500000000 getStatus_ZOR3DOF(1) -> 1\n");
    EXPECT_TRUE(see("last call 0.500 s")) << "writes to the file the link names";
    // Written anew beside it and renamed over: another file, read from its start.
    const std::string fresh = directory + "/fresh.txt";
    appendFile(fresh, std::string(kHeader) + "0.000000000 start_ZOR3DOF2(\"SIM\",\"3\",\"t\") -> 1\n");
    // After the rename the same path leads to a different file. "session 1/1" shows that the old
    // sessions were dropped and not added to, and the third platform that the new file is the one
    // being read.
    ASSERT_EQ(std::rename(fresh.c_str(), tracePath.c_str()), 0);
    EXPECT_TRUE(see("session 1/1  simulator  last call 0.000 s"));
    EXPECT_TRUE(see("Platform 3: ready"));
    ASSERT_TRUE(waitForLineMode(session, false));
    typeBytes(session, "q");
    EXPECT_EQ(waitForExit(session), 0);
    std::remove(linked.c_str());
    rmdir(folder.c_str());
}

TEST_F(LiveViewTest, ALongTraceShowsItsLastSessionAndTheLinesBeforeItAreCounted) {
    std::string first = kShortSession;
    for (int line = 0; line < 60000; ++line) first += "0.300000000 getStatus_ZOR3DOF(1) -> 1\n";
    appendFile(tracePath, first + kShortSession + "not a trace line\n");
    std::size_t badLine = static_cast<std::size_t>(4 + 60000 + 4 + 1);
    startView();
    EXPECT_TRUE(see("session 2/2  simulator  last call 0.200 s"));
    EXPECT_TRUE(see("1 lines skipped, last line " + std::to_string(badLine) + ": no time at the start"));
    ASSERT_TRUE(waitForLineMode(session, false));
    typeBytes(session, "q");
    EXPECT_EQ(waitForExit(session), 0);
}

TEST_F(LiveViewTest, KeysAreAnsweredWhileAnEndlessLineIsRead) {
    // A sparse file: 6 GiB of zero bytes and no line end, past every 32-bit offset.
    FILE* file = std::fopen(tracePath.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The size is built as a 64-bit number because 6 << 30 does not fit a 32-bit int. ftruncate
    // extends the file without writing it, so next to no disk space is used.
    ASSERT_EQ(ftruncate(fileno(file), std::int64_t{6} << 30), 0);
    std::fclose(file);
    for (const char* key : {"q", "\x03"}) {
        session = ConsoleSession();
        startView();
        // The progress text shows that the viewer is in the middle of the file when the key is
        // typed.
        ASSERT_TRUE(see("reading the trace: "));
        ASSERT_TRUE(waitForLineMode(session, false));
        typeBytes(session, key);
        // Two seconds at most, so the key has to be taken up between two pieces of reading and
        // can't wait for a line end that never comes.
        int status = waitForExit(session, 2000);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(terminalAsFound(session));
        close(session.master);
        session.master = -1;
    }
}

}  // namespace
