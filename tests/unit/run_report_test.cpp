// A run's reports made from its record alone, with no plan run: the JUnit
// file read back as XML, and the page's table, spans and bands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_sample.h"
#include "run_phrases.h"
#include "run_report.h"
#include "xml_tree.h"

namespace {

// Returns a reference into root, so the caller must hold root in a variable for as long as it uses
// the suite. The static empty node outlives the call and stands in when there is no testsuite;
// asking it for an attribute with at() then throws, which fails the test.
const XmlNode& suiteOf(const XmlNode& root) {
    static const XmlNode none;
    std::vector<const XmlNode*> suites = root.named("testsuite");
    return suites.empty() ? none : *suites[0];
}

// The value of the named property among the element's properties, or "(none)".
std::string property(const XmlNode& element, const std::string& name) {
    for (const XmlNode* properties : element.named("properties")) {
        for (const XmlNode* p : properties->named("property")) {
            if (p->attributes.at("name") == name) return p->attributes.at("value");
        }
    }
    // Differs from the texts the tests expect, so a missing property shows plainly in the failure
    // and its absence can itself be tested.
    return "(none)";
}

// Reads the report back through an XML parser, so its structure and escaping are checked on the
// way. The check is EXPECT because ASSERT needs a function that returns void; after bad XML the
// test goes on with whatever root holds.
XmlNode junitOf(const RunRecord& record) {
    XmlNode root;
    std::string error;
    EXPECT_TRUE(parseXmlTree(junitReport(record), &root, &error)) << error;
    return root;
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(RunReportTest, TheJunitFileSaysWhatTheRecordHolds) {
    RunRecord record = sampleRunRecord();
    // Holds characters that need escaping in an XML attribute. The parser undoes the escapes, so
    // the name must come back exactly as set here.
    record.steps[0].name = "level <&\"> pose";
    const XmlNode root = junitOf(record);
    const XmlNode& suite = suiteOf(root);
    EXPECT_EQ(suite.attributes.at("tests"), "3");  // two steps and the park
    EXPECT_EQ(suite.attributes.at("failures"), "1");
    EXPECT_EQ(suite.attributes.at("errors"), "0");
    EXPECT_EQ(suite.attributes.at("time"), "65.250");
    EXPECT_EQ(suite.attributes.at("timestamp"), "2026-12-18T20:30:00");
    EXPECT_EQ(suite.attributes.at("hostname"), "station-4");
    EXPECT_EQ(property(suite, "program"), "zor3dof-plan 1.0.0");
    // Start texts are numbered from 1: SIM is the first, so start.2 is the text "1".
    EXPECT_EQ(property(suite, "start.2"), "1");
    EXPECT_EQ(property(suite, "overrides"), "platform 2, sample_ms 20");
    EXPECT_EQ(property(suite, "park"), "park: confirmed in 1.250 s");

    std::vector<const XmlNode*> cases = suite.named("testcase");
    ASSERT_EQ(cases.size(), 3u);
    const XmlNode& level = *cases[0];
    EXPECT_EQ(level.attributes.at("name"), "level <&\"> pose");
    EXPECT_EQ(property(level, "action"), "motion = { x = 0, y = 1.5, z = -2 }");
    EXPECT_EQ(property(level, "driver_text"), "OK");
    EXPECT_EQ(property(level, "operator"), "asked \"Is it level?\": yes after 3.5 s");
    // The margin fits the value and its nearer limit, 0.5 - 0.1 = 0.4; taken from the highest
    // reading, 0.15, it would be 0.35.
    EXPECT_EQ(property(level, "measurement.pitch_deg"),
              "pitch_deg = 0.1 deg, limits [-0.5, 0.5], marginal outside [-0.3, 0.3], margin 0.4, lowest 0.05, "
              "highest 0.15, held from 1.000 s");
    EXPECT_TRUE(level.named("failure").empty());

    // A repeated step takes the time of its iterations, not its span.
    const XmlNode& repeated = *cases[1];
    EXPECT_EQ(repeated.attributes.at("time"), "6.500");
    EXPECT_EQ(property(repeated, "iterations"), "2 of 5 iterations passed; the first to fail was iteration 3: axis1 = 250");
    // Without a value the phrase says "not read" and ends after the limits, with no margin or
    // range.
    EXPECT_EQ(property(repeated, "measurement.axis1"), "axis1 not read, limits [100, 200]");
    ASSERT_EQ(repeated.named("failure").size(), 1u);
    const XmlNode& failure = *repeated.named("failure")[0];
    EXPECT_EQ(failure.attributes.at("message"), "axis1 outside 100..200; iteration 3: axis1 = 250; gave up");
    EXPECT_EQ(failure.attributes.at("type"), "FAIL");
    EXPECT_EQ(cases[2]->attributes.at("name"), "park at the end");
    EXPECT_EQ(cases[2]->attributes.at("time"), "1.250");
}

TEST(RunReportTest, EachVerdictIsReportedInItsElement) {
    const struct {
        Verdict verdict;
        const char* element;  // "" for none
        const char* type;     // "" for none
    } cases[] = {
        {Verdict::Pass, "", ""},
        {Verdict::Marginal, "", ""},
        {Verdict::Fail, "failure", "FAIL"},
        {Verdict::Error, "error", "ERROR"},
        {Verdict::Aborted, "error", "ABORTED"},
        {Verdict::Skipped, "skipped", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(verdictName(c.verdict));
        RunRecord record = sampleRunRecord();
        // The second step keeps its failing verdict, so the checks below look at the first test
        // case and not at the suite's totals.
        record.steps[0].verdict = c.verdict;
        const XmlNode root = junitOf(record);
        // The vector from named() is gone after this line, but its pointers lead to nodes that
        // root owns, so the reference stays valid.
        const XmlNode& step = *suiteOf(root).named("testcase")[0];
        // All three elements are looked for in each case, so an extra one is caught as well as a
        // missing one: for Pass each must be found 0 times.
        for (const char* element : {"failure", "error", "skipped"}) {
            std::vector<const XmlNode*> found = step.named(element);
            ASSERT_EQ(found.size(), std::string(element) == c.element ? 1u : 0u) << element;
            if (!found.empty()) {
                auto type = found[0]->attributes.find("type");
                // An absent type counts as the empty text, which is what the table expects for a
                // skipped step.
                EXPECT_EQ(type == found[0]->attributes.end() ? "" : type->second, c.type);
            }
        }
        // A marginal step has none of the three elements, just as a passed one, so this property
        // is what tells them apart. Comparing two truth values demands it for Marginal and forbids
        // it for the other verdicts.
        EXPECT_EQ(property(step, "marginal") != "(none)", c.verdict == Verdict::Marginal);
    }
}

// A start that failed is a test case of its own, and no park is reported
// for a driver that never started.
TEST(RunReportTest, AStartThatFailedIsAnErrorAndTheParkIsLeftOut) {
    // The sample's park stays filled in, confirmed in 1.250 s, so leaving it out must follow from
    // the failed start and not from an empty park.
    RunRecord record = sampleRunRecord();
    record.verdict = Verdict::StationFault;
    record.startFailed = true;
    record.startError = "no platform";
    record.stationFault = "the driver did not start: no platform";
    for (RecordStep& step : record.steps) step.verdict = Verdict::Skipped;
    const XmlNode root = junitOf(record);
    const XmlNode& suite = suiteOf(root);
    EXPECT_EQ(suite.attributes.at("tests"), "3");  // the start and the two steps
    EXPECT_EQ(suite.attributes.at("errors"), "1");
    EXPECT_EQ(suite.attributes.at("skipped"), "2");
    std::vector<const XmlNode*> cases = suite.named("testcase");
    ASSERT_EQ(cases.size(), 3u);
    EXPECT_EQ(cases[0]->attributes.at("name"), "start");
    ASSERT_EQ(cases[0]->named("error").size(), 1u);
    // The message is the text of stationFault and not that of startError, which is just "no
    // platform".
    EXPECT_EQ(cases[0]->named("error")[0]->attributes.at("message"), "the driver did not start: no platform");

    const std::string page = htmlReport(record, ReportPlot());
    EXPECT_NE(page.find("<td>start</td><td style=\"color:#d73027;font-weight:bold\">ERROR</td>"), std::string::npos);
    EXPECT_NE(page.find("the station's fault, not the unit's: the driver did not start: no platform"),
              std::string::npos);
    EXPECT_EQ(count(page, "class=\"park\""), 0u);
    EXPECT_EQ(count(page, "class=\"park-span\""), 0u);
}

TEST(RunReportTest, ThePageShowsTheStepsTheirBlockAndTheirLimitsOnThePlot) {
    RunRecord record = sampleRunRecord();
    record.steps[0].name = "<b>level</b>";
    // The curve below holds a pointer to this series, so it must live until htmlReport has
    // returned.
    ColumnSeries pitch(kRunPlotColumns, ColumnValues());
    // Every tenth column gets the reading 0.1, which lies inside the step's limits of -0.5 to 0.5.
    for (int column = 0; column < kRunPlotColumns; column += 10) seriesAdd(pitch, column, 0.1);
    ReportPlot plot;
    plot.started = true;
    plot.columns = timeColumns(0, plotNanoseconds(record.seconds), kRunPlotColumns);
    // The curve's name must equal the step's measure for the limit band to be drawn. The second
    // step's axis1 has limits as well, but no curve here.
    plot.curves.push_back({"pitch_deg", "#e7298a", MeasurePanel::Pose, false, true, &pitch});
    const std::string page = htmlReport(record, plot);
    EXPECT_NE(page.find("<title>limits: FAIL</title>"), std::string::npos);
    EXPECT_NE(page.find("serial SN-0001, start SIM 1 -, platform 2, on station-4 at 2026-12-18T20:30:00 UTC, 65.250 s"),
              std::string::npos);
    // The park has a row class of its own and does not count as a step.
    EXPECT_EQ(count(page, "<tr class=\"step\">"), 2u);
    EXPECT_NE(page.find("&lt;b&gt;level&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(page.find("<b>level"), std::string::npos);
    EXPECT_NE(page.find("<td>6.500</td><td>command = { code = 3 }</td>"), std::string::npos);
    EXPECT_NE(page.find("class=\"park\""), std::string::npos);
    // The repeated step's block is one span named after it; the step with
    // a plotted measure has its band, the one without a curve none.
    EXPECT_GE(count(page, "class=\"block-span\" data-block=\"1\""), 1u);
    EXPECT_NE(page.find("2-2 travel"), std::string::npos);
    EXPECT_EQ(count(page, "class=\"limit\" data-measure=\"pitch_deg\""), 1u);
    EXPECT_EQ(count(page, "data-measure=\"axis1\""), 0u);
    EXPECT_NE(page.find("class=\"reading\" data-measure=\"pitch_deg\""), std::string::npos);
}

// The phrases every report shares, from the record's fields alone.
TEST(RunReportTest, ThePhrasesAreMadeFromTheRecordsFields) {
    // A measure named like this one gets a phrasing of its own: "axis2 moved" with a space, and
    // the limits 0 to 0.001 as "moves at most 0.001". The margin is the distance to the nearer
    // limit: 0.0004 from 0, against 0.0006 from 0.001. No time is set from which the limits held,
    // which gives "not held at the end".
    RecordMeasurement moved;
    moved.measure = "axis2_moved";
    moved.unit = "stroke";
    moved.low = 0;
    moved.high = 0.001;
    moved.samples = 4;
    moved.value = moved.lowest = moved.highest = 0.0004;
    moved.margin = 0.0004;
    RecordOperator prompt;
    prompt.kind = "prompt";
    prompt.text = "Fit the unit";
    prompt.answer = OperatorAnswer::Timeout;
    prompt.seconds = 60;
    RecordMeasurement status;
    status.measure = "status";
    status.integer = true;
    status.allowed = std::vector<long long>{1, 2};
    status.samples = 3;
    status.value = status.lowest = status.highest = 3;
    // Set here but absent from the expected phrase, which gives the allowed set {1, 2} and the
    // lowest and highest reading without a margin.
    status.margin = -1;
    // Numbers are written differently by place. An action keeps a whole number in full, as
    // 2147483647 shows, while a measured 1234567 is cut to six significant digits, 1.23457e+06. As
    // an integer measure, 2.5 is shown as 2. A default RecordPark stands for a park that was not
    // sent.
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {measurementText(moved),
         "axis2 moved = 0.0004 stroke, limits moves at most 0.001, margin 0.0004, lowest 0.0004, highest 0.0004, not "
         "held at the end"},
        {measurementText(status), "status = 3, limits {1, 2}, lowest 3, highest 3, not held at the end"},
        {actionText(RecordAction()), "no action"},
        {actionText({"command", {{"command", 4}}}), "command = 4"},
        {actionText({"effect", {{"number", 2}, {"modulation", 0.25}}}), "effect = { number = 2, modulation = 0.25 }"},
        {actionText({"parameters", {{"optimization", 2147483647}}}), "parameters = { optimization = 2147483647 }"},
        {parkText(RecordPark()), "park: not sent (park_at_end = false)"},
        {parkText({true, false, std::nullopt, 3, 9.0, 0.02, "platform 1 not parked within 0.02 s (status 3)"}),
         "park: NOT CONFIRMED: platform 1 not parked within 0.02 s (status 3)"},
        {answerText(prompt), "prompted \"Fit the unit\": timeout after 60.0 s"},
        {measuredNumber(2.5, true), "2"},
        {measuredNumber(1234567.0, false), "1.23457e+06"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
